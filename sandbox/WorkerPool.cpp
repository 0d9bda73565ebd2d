/*
 * Runs httplib's connection jobs on threads started on demand. A new job starts a thread only
 * while queued jobs outnumber idle workers and the bound allows one more; otherwise it wakes one
 * waiting worker.
 */
#include "WorkerPool.h"

#include <utility>

namespace corvane::sandbox {

void TGrowingPool::enqueue(std::function<void()> Job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(Job));
  if (jobs_.size() > idle_ && workers_.size() < max_) {
    workers_.emplace_back([this] { Work(); });
  } else {
    ready_.notify_one();
  }
}

void TGrowingPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void TGrowingPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    // A worker woken with an empty queue is stopping, so queued jobs still run before shutdown's
    // joins return.
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace corvane::sandbox
