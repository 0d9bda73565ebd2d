#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::sandbox {

// A worker for each connection, reused once idle, up to a bound: httplib
// times out only a silent connection, so one that sends a byte a second
// holds its worker for as long as it likes, and a fixed pool of them would
// leave nobody to answer the others.
class TGrowingPool : public httplib::TaskQueue {
 public:
  explicit TGrowingPool(std::size_t Max) : max_(Max) {}

  void enqueue(std::function<void()> Job) override;
  void shutdown() override;

 private:
  void Work();

  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace corvane::sandbox
