/*
 * Plays a slow HTTP server: a thread accepts one connection, reads its request head, sends a 200
 * head promising length bytes, then sends one "x" per interval. The destructor sets stopping_
 * under mutex_, wakes the wait and shuts the listener, so Serve ends whether it is waiting to
 * accept or dripping.
 */
#include "DripServer.h"

namespace corvane::testing {

DripServer::DripServer(std::size_t length, std::chrono::milliseconds interval)
    : listener_(LoopbackSocket::Bound(1)) {
  thread_ = std::thread([this, length, interval] { Serve(length, interval); });
}

DripServer::~DripServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  listener_.Shutdown();
  thread_.join();
}

std::string DripServer::Url() const {
  return "http://" + HostPort() + "/services/rest/?method=flickr.test.echo";
}

std::string DripServer::HostPort() const {
  return "127.0.0.1:" + std::to_string(listener_.Port());
}

void DripServer::Serve(std::size_t length, std::chrono::milliseconds interval) {
  auto connection = listener_.Accept();
  if (!connection) return;
  connection->ReceiveHead();
  bool open =
      connection->Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
  std::unique_lock lock(mutex_);
  for (std::size_t sent = 0; open && sent < length; ++sent) {
    // True only once stopping_ is set; a timeout instead sends the next byte.
    if (stop_.wait_for(lock, interval, [this] { return stopping_; })) break;
    open = connection->Send("x");
  }
}

}  // namespace corvane::testing
