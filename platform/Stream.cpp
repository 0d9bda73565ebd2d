/*
 * Provides byte streams. TStream::ReadBuffer fills a whole request by calling the virtual Read
 * again and again. TMemoryStream reads and writes a growable byte vector. TFileStream is
 * read-only: it opens through OpenForReading, then reads with pread at a position it tracks
 * itself. Both kinds clamp a negative position to zero, and both return zero when a read starts at
 * or past the end; ReadBuffer turns that zero into an error.
 */
#include <corvane/Stream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

// Returns a descriptor only for a regular file. An empty path fails as ENOENT, a directory as
// EISDIR, and any other non-regular file such as a FIFO or device as EINVAL. Each failure throws
// EFOpenError with the system message.
int OpenForReading(const std::filesystem::path& path) {
  const auto fail = [&](int error) -> int {
    throw EFOpenError("Cannot open file \"" + path.string() + "\". " + std::strerror(error));
  };
  if (path.empty()) fail(ENOENT);
  // Non-blocking so that a FIFO without a writer fails here instead of hanging.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(errno);
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
  }
  // Closing the descriptor before the throw keeps a rejected file from leaking it.
  if (error != 0) {
    ::close(fd);
    fail(error);
  }
  return fd;
}

}  // namespace

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t got = Read(out + done, count - done);
    // A zero from Read means the data ran out before count bytes arrived: asking for 10 bytes with
    // 6 left reads the 6, then throws here.
    if (got == 0) throw EStreamError("Stream read error");
    done += got;
  }
}

void TMemoryStream::SetPosition(std::int64_t position) {
  position_ = std::max<std::int64_t>(0, position);
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  if (position_ >= Size()) return 0;
  const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(Size() - position_));
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return;
  const auto end = static_cast<std::size_t>(position_) + count;
  // Writing past the end grows the vector, and resize zero-fills any gap: with size 4 and position
  // 10, a 3-byte write gives size 13 with bytes 4 to 9 zero.
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = static_cast<std::int64_t>(end);
}

void TMemoryStream::Clear() {
  bytes_.clear();
  position_ = 0;
}

TFileStream::Descriptor::~Descriptor() {
  ::close(fd_);
}

TFileStream::TFileStream(const std::filesystem::path& path)
    : fd_(OpenForReading(path)), name_(path.string()) {
  struct stat info {};
  ::fstat(fd_.get(), &info);
  // The size is read once at open, so later changes to the file do not update it.
  size_ = info.st_size;
}

void TFileStream::SetPosition(std::int64_t position) {
  position_ = std::max<std::int64_t>(0, position);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  for (;;) {
    // pread reads at position_ without moving the descriptor's own offset. An EINTR retries the
    // read, and a short or zero count at the end is returned as it is.
    const ssize_t got = ::pread(fd_.get(), buffer, count, position_);
    if (got >= 0) {
      position_ += got;
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      throw EStreamError("Cannot read file \"" + name_ + "\". " + std::strerror(errno));
    }
  }
}

void TFileStream::Write(const void*, std::size_t) {
  throw EStreamError("Cannot write to read-only file \"" + name_ + "\"");
}

}  // namespace corvane
