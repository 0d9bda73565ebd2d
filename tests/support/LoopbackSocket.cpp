#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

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
  // Appends the text for the current errno, so it must be built right after the failing call.
  return std::runtime_error("loopback socket: " + what + ": " + std::strerror(errno));
}

constexpr auto kUntilClosed = std::numeric_limits<std::size_t>::max();

}  // namespace

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : fd_(other.fd_), port_(other.port_) {
  // -1 keeps the moved-from destructor from closing the descriptor now held here.
  other.fd_ = -1;
}

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) ::close(fd_);
}

LoopbackSocket LoopbackSocket::Bound(int backlog) {
  LoopbackSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd_ < 0) throw SocketError("socket");
  // Port 0 lets the system pick a free port; getsockname then reads which one it was.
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
  // Here port_ is the server's port, not the local one.
  socket.port_ = port;
  return socket;
}

std::optional<LoopbackSocket> LoopbackSocket::Accept() {
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The accepted socket keeps port_ at 0; RemotePort asks for the peer's port instead.
  return LoopbackSocket(fd);
}

int LoopbackSocket::RemotePort() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // 0 when the socket has no peer.
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

bool LoopbackSocket::Send(std::string_view bytes) {
  return Send({bytes});
}

bool LoopbackSocket::Send(std::initializer_list<std::string_view> parts) {
  // An empty last part would leave the others held back.
  std::vector<std::string_view> given;
  std::copy_if(parts.begin(), parts.end(), std::back_inserter(given),
               [](std::string_view part) { return !part.empty(); });
  for (std::size_t i = 0; i < given.size(); ++i) {
    // MSG_MORE on all but the last part lets the kernel hold them back to leave together;
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE.
    const int flags = MSG_NOSIGNAL | (i + 1 < given.size() ? MSG_MORE : 0);
    // send may take fewer bytes than given, so each part loops until all of it is out.
    for (std::size_t sent = 0; sent < given[i].size();) {
      const ssize_t n = ::send(fd_, given[i].data() + sent, given[i].size() - sent, flags);
      if (n <= 0) return false;  // the other side went; what it read is what the test sees
      sent += static_cast<std::size_t>(n);
    }
  }
  return true;
}

void LoopbackSocket::Pump(std::size_t count, const std::function<bool(std::string_view)>& take) {
  char buffer[65536];
  while (count > 0) {
    // Never asks for more than count still allows, so a fixed-length read does not swallow bytes
    // that follow.
    const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count), 0);
    if (n <= 0) return;
    if (count != kUntilClosed) count -= static_cast<std::size_t>(n);
    if (!take(std::string_view(buffer, static_cast<std::size_t>(n)))) return;
  }
}

std::string LoopbackSocket::ReceiveHead() {
  std::string bytes;
  Pump(kUntilClosed, [&bytes](std::string_view piece) {
    // The blank line may straddle two pieces.
    const std::size_t from = bytes.size() < 3 ? 0 : bytes.size() - 3;
    bytes.append(piece);
    return bytes.find("\r\n\r\n", from) == std::string::npos;
  });
  return bytes;
}

std::string LoopbackSocket::Receive(std::size_t count) {
  std::string bytes;
  Pump(count, [&bytes](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  return bytes;
}

void LoopbackSocket::Skip(std::size_t count) {
  Pump(count, [](std::string_view) { return true; });
}

std::string LoopbackSocket::ReceiveAll() {
  return Receive(kUntilClosed);
}

void LoopbackSocket::Shutdown() {
  ::shutdown(fd_, SHUT_RDWR);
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
