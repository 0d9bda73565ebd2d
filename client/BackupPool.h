#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BackupDownload.h"

namespace corvane::backup {

// How one photo's download ended.
struct TPoolOutcome {
  std::string PhotoId;
  bool Video = false;
  std::string Error;  // empty: saved
  bool Stopped = false;
  std::string File;
  std::uint64_t Size = 0;
};

// The download workers of a run, each with its own downloader (its own HTTP
// client). Tasks run in the order added; their outcomes come back to the
// thread that added them, which alone reports progress.
class TWorkerPool {
 public:
  using TTask = std::function<void(TDownloader&, TPoolOutcome&)>;

  TWorkerPool(int size, std::function<std::unique_ptr<TDownloader>()> makeDownloader,
              TMediaHost& host);
  // Stops the host when tasks are left, then waits for every worker.
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  int Size() const { return static_cast<int>(threads_.size()); }
  // Tasks added whose outcome was not taken yet.
  std::size_t Pending() const;
  void Add(std::string photoId, bool video, TTask task);
  // The outcomes ready, after waiting up to wait for one. Rethrows what a
  // task threw that is neither an Exception (the photo's failure) nor
  // TStopped; stopped tasks leave no outcome.
  std::vector<TPoolOutcome> Outcomes(std::chrono::milliseconds wait);

 private:
  struct TQueued {
    TPoolOutcome Outcome;
    TTask Task;
  };
  void Work(const std::function<std::unique_ptr<TDownloader>()>& makeDownloader);

  TMediaHost& host_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<TQueued> queue_;
  std::vector<TPoolOutcome> outcomes_;
  std::size_t pending_ = 0;
  bool closing_ = false;
  std::exception_ptr fatal_;
  std::vector<std::thread> threads_;
};

}  // namespace corvane::backup
