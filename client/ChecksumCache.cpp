/*
 * Computes files' MD5 sums and remembers them in a text file, keyed by absolute path and checked
 * against size and modification time in nanoseconds. The constructor loads the file. Md5Of answers
 * from memory when the file's stat still matches, else reads the file and records the fresh sum.
 * Save rewrites the cache only when Md5Of added entries.
 */
#include "ChecksumCache.h"

#include <corvane/Exception.h>
#include <corvane/MD5.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "BackupFiles.h"

namespace corvane::upload {

namespace {

struct TStat {
  std::uint64_t Size = 0;
  std::int64_t ModifiedNs = 0;
};

TStat StatOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw Exception("Cannot read " + path.string() + ": " + std::strerror(errno));
  }
  return {static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

fs::path DefaultCacheFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // XDG_STATE_HOME is used only when it holds an absolute path; otherwise the cache goes under
  // HOME, or the current folder when HOME is unset.
  if (state && *state == '/') return fs::path(state) / "corvane" / "checksums";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : ".") / ".local" / "state" / "corvane" / "checksums";
}

std::string FileMd5(const fs::path& path) {
  const backup::TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw Exception("Cannot open " + path.string() + ": " + std::strerror(errno));
  TMd5 md5;
  // Reads in 1 MiB chunks so large media files never have to fit in memory.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      // A read interrupted by a signal is retried rather than reported as an error.
      if (errno == EINTR) continue;
      throw Exception("Cannot read " + path.string() + ": " + std::strerror(errno));
    }
    if (got == 0) break;
    md5.Update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  return Md5Hex(md5.Final());
}

// One line per file: MD5, size, modification time in nanoseconds and the
// absolute path, which runs to the line's end.
TChecksumCache::TChecksumCache(fs::path file) : file_(std::move(file)) {
  // A missing cache file just leaves the cache empty.
  std::ifstream in(file_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TEntry entry;
    std::string path;
    // A malformed line, or one whose MD5 is not 32 hex characters long, is skipped.
    if (!(fields >> entry.Md5 >> entry.Size >> entry.ModifiedNs) || entry.Md5.size() != 32) {
      continue;
    }
    // Skips the one separator after the time, so the path keeps any further leading spaces of its
    // own.
    fields.get();
    std::getline(fields, path);
    if (!path.empty()) entries_[path] = entry;
  }
}

std::string TChecksumCache::Md5Of(const fs::path& path) {
  // The key is absolute and normalized, so "a/../b" and "b" share one entry.
  const std::string key = fs::absolute(path).lexically_normal().string();
  const TStat before = StatOf(path);
  const auto found = entries_.find(key);
  // Both size and modification time must match; a change to either forces a fresh read.
  if (found != entries_.end() && found->second.Size == before.Size &&
      found->second.ModifiedNs == before.ModifiedNs) {
    return found->second.Md5;
  }
  const std::string md5 = FileMd5(path);
  // A file that changed while it was read is read again next time.
  const TStat after = StatOf(path);
  // A path containing a newline is never stored, since the one-line-per-entry format could not
  // read it back.
  if (key.find('\n') == std::string::npos && after.Size == before.Size &&
      after.ModifiedNs == before.ModifiedNs) {
    entries_[key] = {before.Size, before.ModifiedNs, md5};
    changed_ = true;
  }
  return md5;
}

void TChecksumCache::Save() {
  // Nothing is written when no entry was added in this run.
  if (!changed_) return;
  std::string text;
  for (const auto& [path, entry] : entries_) {
    text += entry.Md5 + ' ' + std::to_string(entry.Size) + ' ' + std::to_string(entry.ModifiedNs) +
            ' ' + path + '\n';
  }
  std::error_code error;
  fs::create_directories(file_.parent_path(), error);
  if (error) {
    throw Exception("Cannot create " + file_.parent_path().string() + ": " + error.message());
  }
  // Written atomically, so an interrupted save leaves the previous cache file in place.
  backup::WriteFileAtomically(file_, text, file_.parent_path(), nullptr);
  changed_ = false;
}

}  // namespace corvane::upload
