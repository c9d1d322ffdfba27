// A connection starts as the bare descriptor accept4 handed over. A poll is
// nearly always answered and closed on it before asio's reactor ever sees it,
// which spares registering it there and removing it again: two system calls
// a poll. Only a connection that has to wait is adopted by socket_.
#include "net/server_connection.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lumetra::net {

namespace {

size_t Result(ssize_t result, asio::error_code& error) {
  if (result >= 0) {
    error.clear();
    return static_cast<size_t>(result);
  }
  error.assign(errno, asio::error::get_system_category());
  return 0;
}

}  // namespace

ServerConnection::ServerConnection(Strand strand, native::Descriptor descriptor, const RequestHandling& handling,
                                   ConnectionKeeper& keeper)
    : descriptor_(descriptor), socket_(std::move(strand)), handling_(handling), keeper_(keeper) {}

size_t ServerConnection::ReceiveNow(char* data, size_t size, asio::error_code& error) {
  if (descriptor_ == native::kNoDescriptor) return socket_.read_some(asio::buffer(data, size), error);
  ssize_t result;
  do result = ::recv(descriptor_, data, size, MSG_DONTWAIT);
  while (result < 0 && errno == EINTR);
  const size_t length = Result(result, error);
  if (!error && length == 0) error = asio::error::eof;  // as asio reports it
  return length;
}

// MSG_NOSIGNAL: a client gone away must not raise SIGPIPE.
size_t ServerConnection::SendNow(const char* data, size_t size, asio::error_code& error) {
  if (descriptor_ == native::kNoDescriptor) return socket_.write_some(asio::buffer(data, size), error);
  ssize_t result;
  do result = ::send(descriptor_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (result < 0 && errno == EINTR);
  return Result(result, error);
}

// Hands the bare descriptor to asio's reactor. Its own reads and writes must
// still never block, hence the non-blocking mode asio is told about.
bool ServerConnection::Adopt() {
  if (descriptor_ == native::kNoDescriptor) return true;
  asio::error_code error;
  socket_.assign(asio::ip::tcp::v4(), descriptor_, error);
  if (error) return false;  // the descriptor stays ours, and Finish closes it
  descriptor_ = native::kNoDescriptor;
  socket_.non_blocking(true, error);
  return !error;
}

void ServerConnection::CloseSocket() {
  if (descriptor_ != native::kNoDescriptor) {
    ::close(descriptor_);
    descriptor_ = native::kNoDescriptor;
  }
  asio::error_code ignored;
  socket_.close(ignored);
}

}  // namespace lumetra::net
