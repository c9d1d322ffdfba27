// Windows completes accepts itself, so a connection is asio's socket from the
// start: there is no bare descriptor to answer on first.
#include "net/server_connection.hpp"

#include <utility>

namespace lumetra::net {

ServerConnection::ServerConnection(asio::ip::tcp::socket socket, const RequestHandling& handling,
                                   ConnectionKeeper& keeper)
    : socket_(std::move(socket)), handling_(handling), keeper_(keeper) {
  // Reads and writes never block: they take what is there.
  asio::error_code error;
  socket_.non_blocking(true, error);
  if (error) Finish();
}

size_t ServerConnection::ReceiveNow(char* data, size_t size, asio::error_code& error) {
  return socket_.read_some(asio::buffer(data, size), error);
}

size_t ServerConnection::SendNow(const char* data, size_t size, asio::error_code& error) {
  return socket_.write_some(asio::buffer(data, size), error);
}

// The socket waits with asio already.
bool ServerConnection::Adopt() { return true; }

void ServerConnection::CloseSocket() {
  asio::error_code ignored;
  socket_.close(ignored);
}

}  // namespace lumetra::net
