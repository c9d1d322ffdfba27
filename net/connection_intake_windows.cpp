#include "net/connection_intake.hpp"

#include <utility>

#include "net/connection_manager.hpp"
#include "net/socket_options.hpp"

namespace lumetra::net {

namespace {

std::shared_ptr<ServerConnection> Connection(asio::ip::tcp::socket socket, const RequestHandling& handling,
                                             ConnectionManager& manager) {
  SetCloseOnExec(socket.native_handle());
  return std::make_shared<ServerConnection>(std::move(socket), handling, manager);
}

}  // namespace

// The listening socket is non-blocking: an empty backlog is would_block.
std::shared_ptr<ServerConnection> ConnectionIntake::TakeWaiting(asio::error_code& error) {
  asio::ip::tcp::socket socket(asio::make_strand(io_));
  acceptor_.accept(socket, error);
  if (error) {
    if (error == asio::error::try_again) error = asio::error::would_block;
    return nullptr;
  }
  return Connection(std::move(socket), handling_, manager_);
}

// Windows completes accepts, not readiness: the first connection arrives
// accepted.
void ConnectionIntake::AwaitArrival(ArrivalHandler handler) {
  auto on_accept = [this, handler = std::move(handler)](const asio::error_code& error, asio::ip::tcp::socket socket) {
    handler(error, error ? nullptr : Connection(std::move(socket), handling_, manager_));
  };
  acceptor_.async_accept(asio::make_strand(io_), asio::bind_executor(acceptor_.get_executor(), std::move(on_accept)));
}

}  // namespace lumetra::net
