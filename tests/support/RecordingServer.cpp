/*
 * Runs a cpp-httplib server on a background thread whose single handler, for GET and POST on any
 * path, copies each request into requests_ and answers with the canned text/xml body set for its
 * "method" query parameter. mutex_ guards both requests_ and answers_ between the server thread
 * and the test.
 */
#include "RecordingServer.h"

#include <httplib.h>

#include <stdexcept>

namespace corvane::testing {

std::string RecordingServer::TRequest::Param(const std::string& name) const {
  const auto query = Target.find('?');
  if (query == std::string::npos) return {};
  httplib::Params params;
  httplib::detail::parse_query_text(Target.substr(query + 1), params);
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

RecordingServer::RecordingServer() : server_(std::make_unique<httplib::Server>()) {
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    TRequest request{req.method, req.target, req.version, {}, req.body};
    for (const auto& [name, value] : req.headers) request.Headers.emplace(name, value);
    std::lock_guard lock(mutex_);
    const std::string method = request.Param("method");
    requests_.push_back(std::move(request));
    // An unknown method takes the answer stored under ""; with none, the body is empty.
    const auto answer = answers_.find(answers_.count(method) ? method : std::string());
    res.set_content(answer == answers_.end() ? std::string() : answer->second, "text/xml");
  };
  server_->Post(".*", handler);
  server_->Get(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  // The constructor then spins until the server reports running, so a test can send at once.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

RecordingServer::~RecordingServer() {
  // stop ends listen_after_bind, which lets the join return.
  server_->stop();
  thread_.join();
}

std::string RecordingServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RecordingServer::Answer(const std::string& method, const std::string& body) {
  std::lock_guard lock(mutex_);
  answers_[method] = body;
}

std::vector<RecordingServer::TRequest> RecordingServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace corvane::testing
