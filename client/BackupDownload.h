#pragma once

#include <corvane/Http.h>
#include <corvane/Retry.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

// Fetching media: each file into a temporary file that a later try, or a
// later run, resumes with a Range request; tries paced and spaced apart from
// the API calls.
namespace corvane::backup {

// Thrown where a run stops because its caller asked; never an Exception, so
// that no handler of failures takes it for one.
struct TStopped {};

// What every download of a run shares: the stop flag, the media host's
// pacing and the pause that a 429 imposes on all of them.
class TMediaHost {
 public:
  TMediaHost(TRetryPolicy policy, std::function<void(const std::string&)> notice);

  const TRetryPolicy& Policy() const { return policy_; }
  void Stop() { stopped_ = true; }
  bool Stopped() const { return stopped_; }
  void ThrowIfStopped() const;

  // Waits for the pacing and any pause, then books the start of a request.
  void BeforeRequest();
  // Waits time (for why); a wait of the host, after a 429, holds back every
  // download until it has passed.
  void Wait(std::chrono::milliseconds time, const std::string& why, bool everyone);

  std::atomic<std::uint64_t> Bytes{0};

 private:
  void Sleep(std::chrono::milliseconds time);

  TRetryPolicy policy_;
  std::function<void(const std::string&)> notice_;
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  TRetryClock::time_point pausedUntil_{};
};

struct TDownloaded {
  std::uint64_t Size = 0;
  std::string Md5;
  THttpHead Head;
};

// One download worker: its own HTTP client, one file at a time.
class TDownloader {
 public:
  TDownloader(TMediaHost& host, const TIdHTTP& settings, std::chrono::milliseconds stallTimeout);

  // Fetches url into partial, resuming what partial holds; returns with the
  // file complete, checked against the announced length and synced, and
  // raises once the tries are spent. Partial stays for a later run.
  TDownloaded Fetch(const std::string& url, const std::filesystem::path& partial);

 private:
  TMediaHost& host_;
  TIdHTTP http_;
};

}  // namespace corvane::backup
