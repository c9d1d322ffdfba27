#include "net/native_socket.hpp"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace lumetra::net::native {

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

size_t Receive(Descriptor descriptor, void* data, size_t size, asio::error_code& error) {
  ssize_t result;
  do result = ::recv(descriptor, data, size, MSG_DONTWAIT);
  while (result < 0 && errno == EINTR);
  return Result(result, error);
}

size_t Send(Descriptor descriptor, const void* data, size_t size, asio::error_code& error) {
  ssize_t result;
  do result = ::send(descriptor, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (result < 0 && errno == EINTR);
  return Result(result, error);
}

void Close(Descriptor descriptor) { ::close(descriptor); }

}  // namespace lumetra::net::native

