/*
 * Runs the benchmark server's single serving thread. For each accepted connection it reads the
 * head, skips any body, lets the handler fill the answer and sends it behind a fixed 200 header.
 * The answer buffer is a member reused for every request, so the handler receives the previous
 * answer's text.
 */
#include "BenchServer.h"

#include <strings.h>

namespace corvane::bench {

TBenchServer::TBenchServer(THandler handler)
    : handler_(std::move(handler)), listener_(testing::LoopbackSocket::Bound(64)) {
  // The thread starts only after every member is built, so Serve never sees a half-built object.
  thread_ = std::thread([this] { Serve(); });
}

TBenchServer::~TBenchServer() {
  // Shutdown comes first: Serve leaves its loop only once Accept yields nothing, so joining first
  // would wait in Accept.
  listener_.Shutdown();
  thread_.join();
}

std::string TBenchServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(listener_.Port()) + std::string(path);
}

void TBenchServer::Serve() {
  while (auto connection = listener_.Accept()) Handle(*connection);
}

void TBenchServer::Handle(testing::LoopbackSocket& connection) {
  const std::string head = connection.ReceiveHead();
  const std::size_t headEnd = head.find("\r\n\r\n");
  if (headEnd == std::string::npos) return;
  std::size_t length = 0;
  for (auto at = head.find("\r\n"); at < headEnd;) {
    const auto end = head.find("\r\n", at + 2);
    constexpr std::string_view kLength = "content-length:";
    // Header names are matched case-insensitively just past each CRLF, so the request line is
    // never checked.
    if (::strncasecmp(head.c_str() + at + 2, kLength.data(), kLength.size()) == 0) {
      length = std::stoul(head.substr(at + 2 + kLength.size(), end - at - 2 - kLength.size()));
    }
    at = end;
  }
  // Body bytes read with the head count: Content-Length 100 with 30 bytes already read skips 70
  // more.
  const std::size_t received = head.size() - headEnd - 4;
  if (length > received) connection.Skip(length - received);

  // The target lies between the first two spaces: "GET /rest?a=1 HTTP/1.0" gives "/rest?a=1".
  const auto targetStart = head.find(' ') + 1;
  const std::string_view target(head.data() + targetStart,
                                head.find(' ', targetStart) - targetStart);
  handler_(target, answer_);
  const std::string status =
      "HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(answer_.size()) + "\r\nConnection: close\r\n\r\n";
  connection.Send({status, answer_});
}

std::string_view QueryValue(std::string_view target, std::string_view name) {
  for (auto at = target.find('?'); at != std::string_view::npos; at = target.find('&', at)) {
    ++at;
    // The name matches only right after '?' or '&' and before '=', so "age" misses "page=2". A
    // missing name gives an empty view.
    if (target.substr(at, name.size()) == name && target.substr(at + name.size(), 1) == "=") {
      const auto start = at + name.size() + 1;
      return target.substr(start, target.find('&', start) - start);
    }
  }
  return {};
}

}  // namespace corvane::bench
