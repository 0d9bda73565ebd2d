#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackSocket.h"

namespace corvane::testing {

// One request as it reached a LoopbackServer.
struct TRawRequest {
  std::string Raw;  // every byte as received
  std::string Method;
  std::string Target;  // exactly as sent
  std::string Version;
  std::string Body;
  int RemotePort = 0;  // the client's end of the connection
  // The value of the header field name (in any case); repeated fields joined by ", ".
  std::optional<std::string> Header(const std::string& name) const;
  // The first value of a query parameter, decoded; empty when absent.
  std::string Param(const std::string& name) const;
};

// The bytes of a whole answer: statusLine, the header fields (each ending in
// CRLF), Content-Length and Connection: close, then body.
std::string HttpAnswer(const std::string& body,
                       const std::string& fields = "Content-Type: text/xml\r\n",
                       const std::string& statusLine = "HTTP/1.1 200 OK");

// An HTTP server on 127.0.0.1 that serves one connection at a time, records
// every request byte for byte and answers with bytes of the test's choosing.
class LoopbackServer {
 public:
  enum class TAfter {
    Close,  // read the request, answer, close
    Hold,   // read the request, answer, then read on until the client closes
    Stall   // answer without reading, then neither read nor close until the server goes
  };
  using THandler = std::function<std::string(const TRawRequest&)>;

  // Answers each request with 200 and the text/xml body Answer set for its method.
  LoopbackServer();
  // Answers each request with the bytes handler returns.
  explicit LoopbackServer(THandler handler);
  // Answers every connection with these bytes, exactly, then goes on as after says.
  explicit LoopbackServer(std::string rawAnswer, TAfter after = TAfter::Close);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return listener_.Port(); }
  std::string Url(const std::string& target) const;

  // The text/xml answer to requests whose "method" parameter is method; "" for any other.
  void Answer(const std::string& method, const std::string& body);

  std::vector<TRawRequest> Requests() const;
  // The one request received; throws unless there was exactly one.
  TRawRequest Only() const;
  // Whether the client let go of its last connection within a generous bound.
  bool ClientClosed();

 private:
  void Serve();
  void Handle(LoopbackSocket& connection);

  LoopbackSocket listener_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> answers_;
  THandler handler_;
  const TAfter after_ = TAfter::Close;
  std::vector<TRawRequest> requests_;
  LoopbackSocket* connection_ = nullptr;  // the one being served
  bool clientClosed_ = false;
  bool stopping_ = false;
};

}  // namespace corvane::testing
