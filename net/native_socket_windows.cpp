// Windows sockets take their blocking mode per socket, not per call: each
// call here switches the socket to non-blocking first (as asio is told once
// the connection is handed to it), so a descriptor never blocks the caller.
#include "net/native_socket.hpp"

#include <winsock2.h>

#include <climits>

namespace lumetra::net::native {

namespace {

int Chunk(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

bool MakeNonBlocking(Descriptor descriptor, asio::error_code& error) {
  u_long on = 1;
  if (::ioctlsocket(descriptor, FIONBIO, &on) == 0) return true;
  error.assign(::WSAGetLastError(), asio::error::get_system_category());
  return false;
}

size_t Result(int result, asio::error_code& error) {
  if (result != SOCKET_ERROR) {
    error.clear();
    return static_cast<size_t>(result);
  }
  error.assign(::WSAGetLastError(), asio::error::get_system_category());
  return 0;
}

}  // namespace

size_t Receive(Descriptor descriptor, void* data, size_t size, asio::error_code& error) {
  if (!MakeNonBlocking(descriptor, error)) return 0;
  return Result(::recv(descriptor, static_cast<char*>(data), Chunk(size), 0), error);
}

// Windows raises no signal for a send on a broken connection.
size_t Send(Descriptor descriptor, const void* data, size_t size, asio::error_code& error) {
  if (!MakeNonBlocking(descriptor, error)) return 0;
  return Result(::send(descriptor, static_cast<const char*>(data), Chunk(size), 0), error);
}

void Close(Descriptor descriptor) { ::closesocket(descriptor); }

}  // namespace lumetra::net::native
