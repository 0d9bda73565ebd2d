#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "LoopbackSocket.h"

namespace corvane::bench {

// A small HTTP/1.0 server on 127.0.0.1 for the benchmarks: one connection at a
// time, the request body read and dropped, the answer from a handler, then
// the connection closed. Both sides of a comparison talk to the same one.
class TBenchServer {
 public:
  // Fills answer for a request target.
  using THandler = std::function<void(std::string_view target, std::string& answer)>;

  explicit TBenchServer(THandler handler);
  ~TBenchServer();
  TBenchServer(const TBenchServer&) = delete;
  TBenchServer& operator=(const TBenchServer&) = delete;

  std::string Url(std::string_view path) const;

 private:
  void Serve();
  void Handle(testing::LoopbackSocket& connection);

  THandler handler_;
  testing::LoopbackSocket listener_;
  std::string answer_;
  std::thread thread_;
};

// The value of a query parameter in a request target, as sent.
std::string_view QueryValue(std::string_view target, std::string_view name);

}  // namespace corvane::bench
