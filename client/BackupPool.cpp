/*
 * Runs photo download tasks on a fixed set of worker threads, which share one mutex-guarded queue.
 * Add queues a task with a blank outcome and raises pending_. Each worker takes tasks from the
 * front and runs them with its own downloader, created on its first task, then files the outcome.
 * Outcomes hands finished outcomes to the caller and lowers pending_ by that many. The destructor
 * stops the host if work is left, drops queued tasks and joins every worker after its current
 * task.
 */
#include "BackupPool.h"

#include <corvane/Exception.h>

namespace corvane::backup {

TWorkerPool::TWorkerPool(int size, std::function<std::unique_ptr<TDownloader>()> makeDownloader,
                         TMediaHost& host)
    : host_(host) {
  for (int i = 0; i < size; ++i) {
    // Each thread gets its own copy of makeDownloader, because the constructor's parameter dies
    // when the constructor returns.
    threads_.emplace_back([this, makeDownloader] { Work(makeDownloader); });
  }
}

TWorkerPool::~TWorkerPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // Stopping the host makes running tasks end early, so the joins below do not wait for
    // downloads nobody will collect.
    if (pending_ > 0) host_.Stop();
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::size_t TWorkerPool::Pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void TWorkerPool::Add(std::string photoId, bool video, TTask task) {
  {
    std::lock_guard lock(mutex_);
    TPoolOutcome outcome;
    outcome.PhotoId = std::move(photoId);
    outcome.Video = video;
    queue_.push_back({std::move(outcome), std::move(task)});
    ++pending_;
  }
  queued_.notify_one();
}

std::vector<TPoolOutcome> TWorkerPool::Outcomes(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // A stored fatal exception is rethrown ahead of any ready outcomes, which then stay in
  // outcomes_.
  finished_.wait_for(lock, wait, [this] { return !outcomes_.empty() || fatal_; });
  if (fatal_) std::rethrow_exception(fatal_);
  std::vector<TPoolOutcome> ready;
  ready.swap(outcomes_);
  // Stopped outcomes are counted off pending_ before being filtered out, so pending_ still falls
  // to zero once every task has reported.
  pending_ -= ready.size();
  std::erase_if(ready, [](const TPoolOutcome& outcome) { return outcome.Stopped; });
  return ready;
}

void TWorkerPool::Work(const std::function<std::unique_ptr<TDownloader>()>& makeDownloader) {
  std::unique_ptr<TDownloader> downloader;
  for (;;) {
    TQueued item;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      // Reached empty only when closing_ is set, so a worker drains the queue before it exits.
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    TPoolOutcome& outcome = item.Outcome;
    try {
      // The downloader is built lazily inside the try, so a failure to build it is caught like a
      // task's own failure.
      if (!downloader) downloader = makeDownloader();
      item.Task(*downloader, outcome);
    } catch (const Exception& error) {
      outcome.Error = error.what();
    } catch (const TStopped&) {
      outcome.Stopped = true;
    } catch (...) {
      outcome.Stopped = true;
      // An unexpected exception stops the host so the other workers' tasks end too; only the first
      // such exception is kept for Outcomes to rethrow.
      host_.Stop();
      std::lock_guard lock(mutex_);
      if (!fatal_) fatal_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      outcomes_.push_back(std::move(outcome));
    }
    finished_.notify_all();
  }
}

}  // namespace corvane::backup
