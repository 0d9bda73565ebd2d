#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace corvane::testing {

// An HTTP server on 127.0.0.1 that records every request and answers each
// service method with a canned text.
class RecordingServer {
 public:
  struct TRequest {
    std::string Method;  // HTTP method
    std::string Target;  // request target exactly as received
    std::string Version;
    std::multimap<std::string, std::string> Headers;
    std::string Body;
    std::string Param(const std::string& name) const;  // first query value, decoded
  };

  RecordingServer();
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  std::string Url(const std::string& path) const;
  // The answer to requests whose "method" parameter is method; "" for any other.
  void Answer(const std::string& method, const std::string& body);
  std::vector<TRequest> Requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<TRequest> requests_;
  std::map<std::string, std::string> answers_;
};

}  // namespace corvane::testing
