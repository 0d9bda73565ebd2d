/*
 * Runs a raw HTTP server thread that takes connections one after another, reads each request head
 * and body, lets a handler pick the answer bytes and records what came in. mutex_ guards answers_,
 * requests_, connection_, clientClosed_ and stopping_, and handlers run with it held. changed_
 * signals both the end of each connection, for ClientClosed, and shutdown, for a stalled
 * connection. The destructor shuts the listener so Accept returns none, then shuts the connection
 * being served so a blocked read ends.
 */
#include "LoopbackServer.h"

#include <httplib.h>
#include <strings.h>

#include <chrono>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {

namespace {

// The header lines of raw, without the request line.
std::vector<std::string> HeaderLines(const std::string& raw) {
  // Each line starts after a CRLF and ends at the next one; the scan stops at the CRLF that begins
  // the blank line, so a head with no fields gives an empty list.
  std::vector<std::string> lines;
  const auto headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) return lines;
  for (auto at = raw.find("\r\n"); at < headEnd;) {
    const auto end = raw.find("\r\n", at + 2);
    lines.push_back(raw.substr(at + 2, end - at - 2));
    at = end;
  }
  return lines;
}

// Reads one request: the head, then as many body bytes as Content-Length says.
std::string ReadRequest(LoopbackSocket& connection) {
  std::string data = connection.ReceiveHead();
  const auto headEnd = data.find("\r\n\r\n");
  if (headEnd == std::string::npos) return data;
  TRawRequest head;
  head.Raw = data;
  const auto length = head.Header("Content-Length");
  // Example: a head whose blank line starts at 120 with Content-Length: 5 gives 120 + 4 + 5 = 129
  // bytes; without the field the body is taken as empty.
  const std::size_t expected = headEnd + 4 + (length ? std::stoul(*length) : 0);
  // ReceiveHead may already hold part or all of the body, so only the rest is read.
  if (data.size() < expected) data += connection.Receive(expected - data.size());
  return data;
}

TRawRequest Parse(std::string raw, int remotePort) {
  TRawRequest request;
  request.Raw = std::move(raw);
  request.RemotePort = remotePort;
  const auto headEnd = request.Raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) return request;
  // The request line is split on whitespace into method, target and version; without a complete
  // head these and Body stay empty.
  std::istringstream(request.Raw.substr(0, request.Raw.find("\r\n"))) >> request.Method >>
      request.Target >> request.Version;
  request.Body = request.Raw.substr(headEnd + 4);
  return request;
}

}  // namespace

std::optional<std::string> TRawRequest::Header(const std::string& name) const {
  std::optional<std::string> value;
  for (const auto& line : HeaderLines(Raw)) {
    const auto colon = line.find(':');
    // A name matches only when the colon sits right after as many characters as it has and they
    // agree ignoring case, so "Host" does not match "Hostname:".
    if (colon != name.size() || ::strncasecmp(line.c_str(), name.c_str(), colon) != 0) continue;
    const auto start = line.find_first_not_of(' ', colon + 1);
    const std::string field = start == std::string::npos ? std::string() : line.substr(start);
    value = value ? *value + ", " + field : field;
  }
  return value;
}

std::string TRawRequest::Param(const std::string& name) const {
  const auto query = Target.find('?');
  if (query == std::string::npos) return {};
  httplib::Params params;
  httplib::detail::parse_query_text(Target.substr(query + 1), params);
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::string HttpAnswer(const std::string& body, const std::string& fields,
                       const std::string& statusLine) {
  return statusLine + "\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

LoopbackServer::LoopbackServer()
    : LoopbackServer([this](const TRawRequest& request) {
        // Called with the lock held.
        const std::string method = request.Param("method");
        // An unknown method falls back to the answer stored under ""; with neither, the body is
        // empty.
        const auto answer = answers_.find(answers_.count(method) ? method : std::string());
        return HttpAnswer(answer == answers_.end() ? std::string() : answer->second);
      }) {}

LoopbackServer::LoopbackServer(THandler handler)
    : listener_(LoopbackSocket::Bound(8)), handler_(std::move(handler)) {
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::LoopbackServer(std::string rawAnswer, TAfter after)
    : listener_(LoopbackSocket::Bound(8)),
      handler_([rawAnswer = std::move(rawAnswer)](const TRawRequest&) { return rawAnswer; }),
      after_(after) {
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  // The listener goes first so the next Accept returns none; stopping_ then turns away a
  // connection accepted meanwhile, and shutting connection_ ends any read on the one being served.
  listener_.Shutdown();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (connection_) connection_->Shutdown();
  }
  changed_.notify_all();
  thread_.join();
}

std::string LoopbackServer::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + target;
}

void LoopbackServer::Answer(const std::string& method, const std::string& body) {
  std::lock_guard lock(mutex_);
  answers_[method] = body;
}

std::vector<TRawRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

TRawRequest LoopbackServer::Only() const {
  const auto all = Requests();
  if (all.size() != 1) throw std::runtime_error(std::to_string(all.size()) + " requests");
  return all.front();
}

bool LoopbackServer::ClientClosed() {
  std::unique_lock lock(mutex_);
  // clientClosed_ is reset at each accept, so this waits up to ten seconds for the latest
  // connection to end and returns false on timeout.
  return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return clientClosed_; });
}

void LoopbackServer::Serve() {
  while (auto connection = listener_.Accept()) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      connection_ = &*connection;
      clientClosed_ = false;
    }
    Handle(*connection);
    // Forgotten before the socket closes, so the destructor never shuts down one that is gone.
    std::lock_guard lock(mutex_);
    connection_ = nullptr;
    clientClosed_ = true;
    changed_.notify_all();
  }
}

void LoopbackServer::Handle(LoopbackSocket& connection) {
  std::string answer;
  // A stalled server answers without reading, so the handler sees an empty request and nothing is
  // recorded.
  if (after_ == TAfter::Stall) {
    std::lock_guard lock(mutex_);
    answer = handler_(TRawRequest{});
  } else {
    auto request = Parse(ReadRequest(connection), connection.RemotePort());
    std::lock_guard lock(mutex_);
    answer = handler_(request);
    // A connection that sent nothing leaves Raw empty and is not recorded.
    if (!request.Raw.empty()) requests_.push_back(std::move(request));
  }
  connection.Send(answer);
  if (after_ == TAfter::Hold) {
    connection.ReceiveAll();
  } else if (after_ == TAfter::Stall) {
    std::unique_lock lock(mutex_);
    // Held until the destructor sets stopping_; the wait releases mutex_, so the destructor can
    // take it.
    changed_.wait(lock, [this] { return stopping_; });
  }
}

}  // namespace corvane::testing
