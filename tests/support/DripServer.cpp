#include "DripServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace corvane::testing {

DripServer::DripServer(std::size_t length, std::chrono::milliseconds interval)
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 1) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const std::string why = std::strerror(errno);
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("drip server: " + why);
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, length, interval] { Serve(length, interval); });
}

DripServer::~DripServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string DripServer::Url() const {
  return "http://" + HostPort() + "/services/rest/?method=flickr.test.echo";
}

std::string DripServer::HostPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

void DripServer::Serve(std::size_t length, std::chrono::milliseconds interval) {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string answer =
      "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  bool open = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) > 0;
  std::unique_lock lock(mutex_);
  for (std::size_t sent = 0; open && sent < length; ++sent) {
    if (stop_.wait_for(lock, interval, [this] { return stopping_; })) break;
    open = ::send(fd, "x", 1, MSG_NOSIGNAL) == 1;
  }
  ::close(fd);
}

}  // namespace corvane::testing
