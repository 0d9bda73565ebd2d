#pragma once

#include <optional>
#include <string>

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
  void Send(const std::string& bytes);
  // Every byte until the other side closes.
  std::string ReceiveAll();

 private:
  explicit LoopbackSocket(int fd) : fd_(fd) {}

  int fd_;
  int port_ = 0;
};

// Writes request to a new connection to port and returns every byte that comes
// back until the server closes it.
std::string SendAndReceive(int port, const std::string& request);
// Writes request to a new connection to port and closes it at once.
void SendAndHangUp(int port, const std::string& request);

}  // namespace corvane::testing
