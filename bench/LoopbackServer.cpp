/*
 * Runs a one-thread HTTP/1.0 server on the loopback interface for benchmarks to call. The
 * constructor binds a kernel-chosen port and starts a thread whose Serve loop takes one connection
 * at a time. Handle reads the request head, drains any body, passes the request target to the
 * handler and sends the handler's answer back as a 200 text/xml reply. answer_ is reused across
 * requests and is used only by that thread.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::bench {

TLoopbackServer::TLoopbackServer(THandler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at zero, so bind picks a free one, which getsockname then
  // reads back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot listen on a loopback port");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

TLoopbackServer::~TLoopbackServer() {
  ::shutdown(listener_, SHUT_RDWR);
  // shutdown makes the blocked accept4 fail, so Serve returns and join can finish.
  thread_.join();
  ::close(listener_);
}

std::string TLoopbackServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TLoopbackServer::Serve() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    Handle(connection);
    ::close(connection);
  }
}

void TLoopbackServer::Handle(int connection) {
  char buffer[65536];
  std::string head;
  std::size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
    headEnd = head.find("\r\n\r\n");
  }
  std::size_t length = 0;
  // Each header line starts two bytes past the previous CRLF. The scan stops at headEnd, which is
  // itself a CRLF, and if Content-Length appears twice the last one wins.
  for (auto at = head.find("\r\n"); at < headEnd;) {
    const auto end = head.find("\r\n", at + 2);
    constexpr std::string_view kLength = "content-length:";
    if (::strncasecmp(head.c_str() + at + 2, kLength.data(), kLength.size()) == 0) {
      length = std::stoul(head.substr(at + 2 + kLength.size(), end - at - 2 - kLength.size()));
    }
    at = end;
  }
  // This counts the body bytes still to read. With Content-Length 100 and 30 bytes already past
  // the blank line, 70 more are read and dropped.
  for (std::size_t left = length - (head.size() - headEnd - 4); left > 0;) {
    const ssize_t got = ::recv(connection, buffer, std::min(sizeof buffer, left), 0);
    if (got <= 0) return;
    left -= static_cast<std::size_t>(got);
  }

  const auto targetStart = head.find(' ') + 1;
  const std::string_view target(head.data() + targetStart,
                                head.find(' ', targetStart) - targetStart);
  handler_(target, answer_);
  const std::string status =
      "HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(answer_.size()) + "\r\nConnection: close\r\n\r\n";
  iovec parts[] = {{const_cast<char*>(status.data()), status.size()},
                   {answer_.data(), answer_.size()}};
  std::size_t left = status.size() + answer_.size();
  for (iovec* part = parts; left > 0;) {
    const ssize_t sent = ::writev(connection, part, static_cast<int>(parts + 2 - part));
    if (sent <= 0) return;
    left -= static_cast<std::size_t>(sent);
    // Moves past what writev sent. With a 100-byte head and a 500-byte answer, sending 150 bytes
    // empties the first iovec and leaves the second at offset 50 with length 450.
    for (auto done = static_cast<std::size_t>(sent); done > 0;) {
      const std::size_t step = std::min(done, part->iov_len);
      part->iov_base = static_cast<char*>(part->iov_base) + step;
      part->iov_len -= step;
      done -= step;
      if (part->iov_len == 0) ++part;
    }
  }
}

std::string_view QueryValue(std::string_view target, std::string_view name) {
  // Only a name right after '?' or '&' and followed by '=' matches. The value runs to the next '&'
  // or the end, and an absent name gives an empty view.
  for (auto at = target.find('?'); at != std::string_view::npos; at = target.find('&', at)) {
    ++at;
    if (target.substr(at, name.size()) == name && target.substr(at + name.size(), 1) == "=") {
      const auto start = at + name.size() + 1;
      return target.substr(start, target.find('&', start) - start);
    }
  }
  return {};
}

}  // namespace corvane::bench
