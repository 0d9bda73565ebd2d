#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace corvane::testing {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

std::runtime_error SocketError(const std::string& what) {
  return std::runtime_error("loopback socket: " + what + ": " + std::strerror(errno));
}

}  // namespace

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) ::close(fd_);
}

LoopbackSocket LoopbackSocket::Bound(int backlog) {
  LoopbackSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd_ < 0) throw SocketError("socket");
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (::bind(socket.fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    throw SocketError("bind");
  }
  if (backlog >= 0 && ::listen(socket.fd_, backlog) != 0) throw SocketError("listen");
  if (::getsockname(socket.fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw SocketError("getsockname");
  }
  socket.port_ = ntohs(address.sin_port);
  return socket;
}

LoopbackSocket LoopbackSocket::Connected(int port) {
  LoopbackSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd_ < 0) throw SocketError("socket");
  const sockaddr_in address = Loopback(port);
  if (::connect(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw SocketError("connect to port " + std::to_string(port));
  }
  socket.port_ = port;
  return socket;
}

std::optional<LoopbackSocket> LoopbackSocket::Accept() {
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return LoopbackSocket(fd);
}

void LoopbackSocket::Send(const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the other side went; what it read is what the test sees
    sent += static_cast<std::size_t>(n);
  }
}

std::string LoopbackSocket::ReceiveAll() {
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::string SendAndReceive(int port, const std::string& request) {
  auto socket = LoopbackSocket::Connected(port);
  socket.Send(request);
  return socket.ReceiveAll();
}

void SendAndHangUp(int port, const std::string& request) {
  LoopbackSocket::Connected(port).Send(request);
}

}  // namespace corvane::testing
