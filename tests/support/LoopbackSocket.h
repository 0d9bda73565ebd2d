#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::testing {

// A TCP socket on 127.0.0.1, closed when the object goes.
class LoopbackSocket {
 public:
  // Bound to a port the system picks; listening unless backlog is negative,
  // which leaves a port that refuses every connection.
  static LoopbackSocket Bound(int backlog);
  static LoopbackSocket Connected(int port);
  // The next connection to this listening socket; none once it is shut down.
  std::optional<LoopbackSocket> Accept();

  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&&) = delete;
  ~LoopbackSocket();

  int Fd() const { return fd_; }
  int Port() const { return port_; }
  // The port of the other end of a connection.
  int RemotePort() const;

  // Whether every byte went out; false once the other side is gone.
  bool Send(std::string_view bytes);
  // The parts back to back, held until the last so that they leave together.
  bool Send(std::initializer_list<std::string_view> parts);

  // The bytes up to the blank line that ends an HTTP head, with whatever came
  // along with them; all there were if the other side closes first.
  std::string ReceiveHead();
  // Count more bytes; fewer only if the other side closes first.
  std::string Receive(std::size_t count);
  // Reads count more bytes and drops them: a body no one keeps.
  void Skip(std::size_t count);
  // Every byte until the other side closes.
  std::string ReceiveAll();

  // Ends every wait on the socket: Accept returns none, receiving returns.
  void Shutdown();

 private:
  explicit LoopbackSocket(int fd) : fd_(fd) {}
  // Hands each piece received to take until count bytes came, take returns
  // false or the other side closes.
  void Pump(std::size_t count, const std::function<bool(std::string_view)>& take);

  int fd_;
  int port_ = 0;
};

// Writes request to a new connection to port and returns every byte that comes
// back until the server closes it.
std::string SendAndReceive(int port, const std::string& request);
// Writes request to a new connection to port and closes it at once.
void SendAndHangUp(int port, const std::string& request);

}  // namespace corvane::testing
