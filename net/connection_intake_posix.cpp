#include "net/connection_intake.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "net/connection_manager.hpp"

namespace lumetra::net {

// accept4 hands over each connection already non-blocking and close-on-exec,
// which spares two system calls per poll; the connection starts on the bare
// descriptor (see ServerConnection).
std::shared_ptr<ServerConnection> ConnectionIntake::TakeWaiting(asio::error_code& error) {
  const int descriptor = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (descriptor < 0) {
    error.assign(errno, asio::error::get_system_category());
    if (error == asio::error::try_again) error = asio::error::would_block;
    return nullptr;
  }
  error.clear();
  return std::make_shared<ServerConnection>(asio::make_strand(io_), descriptor, handling_, manager_);
}

// A readiness wait: the connections are then taken with TakeWaiting.
void ConnectionIntake::AwaitArrival(ArrivalHandler handler) {
  acceptor_.async_wait(asio::socket_base::wait_read,
                       [handler = std::move(handler)](const asio::error_code& error) { handler(error, nullptr); });
}

}  // namespace lumetra::net
