#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "LoopbackSocket.h"

namespace corvane::testing {

// A server on 127.0.0.1 for one connection that reads the request head, then
// answers 200 with a body of Length bytes sent one byte every Interval: never
// idle for long, yet far too slow.
class DripServer {
 public:
  DripServer(std::size_t length, std::chrono::milliseconds interval);
  ~DripServer();
  DripServer(const DripServer&) = delete;
  DripServer& operator=(const DripServer&) = delete;

  std::string Url() const;
  std::string HostPort() const;

 private:
  void Serve(std::size_t length, std::chrono::milliseconds interval);

  LoopbackSocket listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
};

}  // namespace corvane::testing
