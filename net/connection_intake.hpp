#pragma once
// How the server takes its connections off the listening socket. The
// platforms' sockets report different things: Linux reports the listening
// socket ready and leaves the accept to us, Windows completes the accept
// itself. Either way the server empties the backlog with TakeWaiting.

#include <functional>
#include <memory>

#include <asio.hpp>

#include "net/server_connection.hpp"

namespace lumetra::net {

class ConnectionManager;

class ConnectionIntake {
 public:
  /// Called on the acceptor's executor (the server's accept strand) with what
  /// ended the wait and, where the platform completes accepts, the connection
  /// it accepted; null otherwise, and null on error.
  using ArrivalHandler = std::function<void(const asio::error_code&, std::shared_ptr<ServerConnection>)>;

  /// `acceptor` listens and is non-blocking. Each connection gets a strand of
  /// `io` of its own. All four must outlive the intake and its connections.
  ConnectionIntake(asio::ip::tcp::acceptor& acceptor, asio::io_context& io, const RequestHandling& handling,
                   ConnectionManager& manager)
      : acceptor_(acceptor), io_(io), handling_(handling), manager_(manager) {}

  /// Accepts one waiting connection without blocking, close-on-exec and
  /// non-blocking. Null with asio::error::would_block when the backlog is
  /// empty, null with the error when the accept failed.
  std::shared_ptr<ServerConnection> TakeWaiting(asio::error_code& error);
  /// Waits for the next connection; call again after each arrival.
  void AwaitArrival(ArrivalHandler handler);

 private:
  asio::ip::tcp::acceptor& acceptor_;
  asio::io_context& io_;
  const RequestHandling& handling_;
  ConnectionManager& manager_;
};

}  // namespace lumetra::net
