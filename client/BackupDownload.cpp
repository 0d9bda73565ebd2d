/*
 * Downloads media files into a temporary file with resumable HTTP GETs, pacing and retrying each
 * try through a shared TMediaHost. TDownloader::Fetch opens the partial file, then for each try
 * waits on the host (a shared pause and hourly pacing), builds a TFileSink starting at the file's
 * current size, and hands it to the HTTP client, which calls Start with the response head and
 * Write for each body chunk. The sink feeds a running TFileMd5, so the finished file's digest
 * needs no reread, and CatchUp rehashes from disk only when digest and file disagree. A failed try
 * becomes a TTryFailure whose Retry-After or backoff is waited out before the next try; a 429
 * pause holds back every downloader on the host.
 */
#include "BackupDownload.h"

#include <corvane/MD5.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "BackupFiles.h"
#include "RetryRules.h"

namespace corvane::backup {

namespace {

using std::chrono::milliseconds;

// How often a wait looks at the stop flag.
constexpr milliseconds kStopCheck{100};

// The MD5 of the temporary file, fed with the bytes as they are written so
// that a finished download is not read back; it follows the file across
// tries, and reads only what it did not see (a partial file left by an
// earlier run, or bytes of a write that failed halfway).
class TFileMd5 {
 public:
  // EVP_MD_CTX_new gives null when it cannot allocate; Reset then starts an MD5 digest so Update
  // can be called at once.
  TFileMd5() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw Exception("Cannot compute MD5 digests");
    Reset();
  }

  void Update(const char* data, std::size_t size) {
    EVP_DigestUpdate(context_.get(), data, size);
    // hashed_ counts the bytes fed since the last Reset; CatchUp compares it with the file size to
    // tell whether the digest matches the file.
    hashed_ += size;
  }

  // Makes the digest cover exactly the file's first size bytes.
  void CatchUp(int fd, const fs::path& path, std::uint64_t size) {
    // When the counts differ the digest starts over, since bytes cannot be taken out of it: after
    // a truncate to 0 with hashed_ at 5000, Reset brings hashed_ to 0 and the loop reads nothing.
    if (hashed_ == size) return;
    Reset();
    std::vector<char> buffer(1 << 16);
    while (hashed_ < size) {
      const auto wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - hashed_));
      // pread reads at an offset without moving the file position, which Start has just set for
      // the writes that follow.
      const ssize_t n = ::pread(fd, buffer.data(), wanted, static_cast<off_t>(hashed_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) RaiseSystemError("read", path, errno);
      // A zero read before size bytes means the file ended early, so the digest could never reach
      // size.
      if (n == 0) throw Exception("The file " + path.string() + " shrank while it was read");
      Update(buffer.data(), static_cast<std::size_t>(n));
    }
  }

  std::string Hex() {
    TMd5Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
    // Finalizing uses up the context, so it is reset at once and hashed_ goes back to 0.
    Reset();
    return Md5Hex(digest);
  }

 private:
  void Reset() {
    if (EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1) {
      throw Exception("Cannot compute MD5 digests");
    }
    hashed_ = 0;
  }

  struct TDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, TDeleter> context_;
  std::uint64_t hashed_ = 0;
};

std::uint64_t FileSize(int fd, const fs::path& path) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) RaiseSystemError("read", path, errno);
  return static_cast<std::uint64_t>(end);
}

void Truncate(int fd, const fs::path& path) {
  if (::ftruncate(fd, 0) != 0) RaiseSystemError("truncate", path, errno);
}

// Appends a GET's body to the temporary file, or starts it afresh when the
// host sends the whole body instead of the range asked for.
class TFileSink : public THttpSink {
 public:
  // from is the file's size when the try begins, the first byte the Range request asks for.
  TFileSink(int fd, const fs::path& path, std::uint64_t from, TMediaHost& host, TFileMd5& md5)
      : fd_(fd), path_(path), from_(from), host_(host), md5_(md5) {}

  void Start(const THttpHead& head) override {
    // Only a 206 starting exactly at from continues the file; a 200, or a 206 for another offset,
    // carries bytes that do not follow what is on disk. For example, from 4096 and a 200 reply
    // truncates the file and writes from byte 0.
    const bool resumed = head.Status == 206 && head.RangeStart >= 0 &&
                         static_cast<std::uint64_t>(head.RangeStart) == from_;
    if (from_ > 0 && !resumed) {
      Truncate(fd_, path_);
      from_ = 0;
    }
    if (::lseek(fd_, static_cast<off_t>(from_), SEEK_SET) < 0)
      RaiseSystemError("seek", path_, errno);
    // Brings the digest in line with the bytes kept, whether they come from an earlier run, a
    // failed try, or are none after truncating.
    md5_.CatchUp(fd_, path_, from_);
  }
  void Write(const char* data, std::size_t size) override {
    // Checked before each chunk, so a stop ends the download mid-body with TStopped and leaves the
    // partial file to resume.
    host_.ThrowIfStopped();
    WriteAll(fd_, {data, size}, path_);
    md5_.Update(data, size);
    host_.Bytes += size;
  }
  void Poll() override { host_.ThrowIfStopped(); }

  // Read by Fetch before the GET, so the Range asked for matches the file's size; Start may later
  // drop it to 0.
  std::uint64_t From() const { return from_; }

 private:
  int fd_;
  const fs::path& path_;
  std::uint64_t from_;
  TMediaHost& host_;
  TFileMd5& md5_;
};

// Why a try failed, when another one may do better.
struct TTryFailure {
  std::string Why;
  // Empty means back off by the policy's schedule; zero means try again without waiting.
  std::optional<milliseconds> RetryAfter;
  bool Everyone = false;  // the host asked everyone to slow down
};

}  // namespace

TMediaHost::TMediaHost(TRetryPolicy policy, std::function<void(const std::string&)> notice)
    : policy_(std::move(policy)), notice_(std::move(notice)) {}

void TMediaHost::ThrowIfStopped() const {
  if (stopped_) throw TStopped{};
}

// Sleeps in slices of at most kStopCheck so a stop takes effect within one slice; 350 ms becomes
// 100, 100, 100 and 50.
void TMediaHost::Sleep(milliseconds time) {
  const auto until = TRetryClock::now() + time;
  for (auto now = TRetryClock::now(); now < until; now = TRetryClock::now()) {
    ThrowIfStopped();
    std::this_thread::sleep_for(std::min<TRetryClock::duration>(until - now, kStopCheck));
  }
  // Also catches a stop during the last slice, or with a zero wait that never entered the loop.
  ThrowIfStopped();
}

// The shared pause is read under the mutex, but waited out after the lock is released, so other
// downloaders are not blocked on it.
void TMediaHost::BeforeRequest() {
  ThrowIfStopped();
  milliseconds pause{0};
  {
    std::lock_guard lock(mutex_);
    const auto now = policy_.Now ? policy_.Now() : TRetryClock::now();
    // ceil rounds up so the wait never ends before pausedUntil_; 1.2 ms left becomes 2 ms.
    if (pausedUntil_ > now) pause = std::chrono::ceil<milliseconds>(pausedUntil_ - now);
  }
  // false keeps this wait from extending the shared pause it is honouring.
  if (pause > milliseconds::zero()) Wait(pause, "the media host asked to slow down", false);
  if (policy_.CallsPerHour > 0 && policy_.Pacer) {
    const auto now = policy_.Now ? policy_.Now() : TRetryClock::now();
    const milliseconds wait = policy_.Pacer->Book(policy_.CallsPerHour, now);
    if (wait > milliseconds::zero()) {
      Wait(wait, "at most " + std::to_string(policy_.CallsPerHour) + " media requests per hour",
           false);
    }
  }
}

void TMediaHost::Wait(milliseconds time, const std::string& why, bool everyone) {
  if (everyone) {
    std::lock_guard lock(mutex_);
    const auto now = policy_.Now ? policy_.Now() : TRetryClock::now();
    // max keeps the later of overlapping pauses, so a shorter Retry-After never cuts short a
    // longer one.
    pausedUntil_ = std::max(pausedUntil_, now + time);
  }
  if (notice_) notice_("waiting " + Seconds(time) + ": " + why);
  // A policy Wait hook replaces the real sleep; the stop flag is still checked once it returns.
  if (policy_.Wait) {
    policy_.Wait(time, why);
    ThrowIfStopped();
  } else {
    Sleep(time);
  }
}

TDownloader::TDownloader(TMediaHost& host, const TIdHTTP& settings,
                         std::chrono::milliseconds stallTimeout)
    : host_(host) {
  http_.CaFile = settings.CaFile;
  http_.ConnectTimeout = settings.ConnectTimeout;
  http_.StallTimeout = stallTimeout;
}

TDownloaded TDownloader::Fetch(const std::string& url, const fs::path& partial) {
  const TRetryPolicy& policy = host_.Policy();
  // Opened without truncation, so bytes left by an earlier run are resumed.
  const TFd fd = OpenFile(partial, O_RDWR | O_CREAT);
  TFileMd5 md5;
  // retry is the try's number from 1; a failure with retry above MaxRetries is rethrown, so at
  // most MaxRetries + 1 requests are made.
  for (int retry = 1;; ++retry) {
    host_.BeforeRequest();
    const bool triesLeft = retry <= policy.MaxRetries;
    // Rebuilt each try from the current size, which a failed try may have grown or truncated.
    TFileSink sink(fd.Get(), partial, FileSize(fd.Get(), partial), host_, md5);
    std::optional<TTryFailure> failure;
    try {
      const THttpHead head = http_.Get(url, sink, sink.From());
      const std::uint64_t size = FileSize(fd.Get(), partial);
      const bool lengthKnown = head.ContentLength >= 0;
      const bool shortBody = lengthKnown && http_.BodyBytesReceived() !=
                                                static_cast<std::uint64_t>(head.ContentLength);
      // For a 206 the announced complete length must equal the file on disk; otherwise the kept
      // and received bytes do not form the file, so it is truncated and the next try starts over.
      const bool wrongTotal = head.Status == 206 && head.CompleteLength >= 0 &&
                              size != static_cast<std::uint64_t>(head.CompleteLength);
      if (!shortBody && !wrongTotal) {
        SyncFile(fd.Get(), partial);
        // Synced before returning, so the caller can give it its final name with the bytes on
        // disk.
        return {size, md5.Hex(), head};
      }
      if (wrongTotal) Truncate(fd.Get(), partial);
      if (!triesLeft)
        throw EIdSocketError("The media host sent " + std::to_string(size) + " bytes of " +
                             url.substr(0, url.find('?')) + ", not the length it announced");
      // A short body keeps its bytes, so the next try resumes after them.
      failure = TTryFailure{"the media host sent fewer bytes than it announced", std::nullopt};
    } catch (const EIdSocketError& error) {
      if (!triesLeft) throw;
      failure = TTryFailure{error.what(), std::nullopt};
    } catch (const EIdHTTPProtocolException& error) {
      // The range asked for lies beyond the file: the partial file is stale.
      if (error.ErrorCode() == 416) {
        Truncate(fd.Get(), partial);
        if (!triesLeft) throw;
        // After the stale file is dropped, the next try starts at once from byte 0.
        failure = TTryFailure{StatusOf(error), milliseconds::zero()};
      } else {
        if (!triesLeft || !IsRetryableStatus(error.ErrorCode())) throw;
        failure = TTryFailure{StatusOf(error), ParseRetryAfter(error.RetryAfter()),
                              error.ErrorCode() == 429};
        // A Retry-After longer than MaxWait ends the download instead of being waited out.
        if (failure->RetryAfter && *failure->RetryAfter > policy.MaxWait) throw;
      }
    }
    const milliseconds wait = failure->RetryAfter.value_or(policy.BackoffBefore(retry));
    if (wait > milliseconds::zero()) host_.Wait(wait, failure->Why, failure->Everyone);
  }
}

}  // namespace corvane::backup
