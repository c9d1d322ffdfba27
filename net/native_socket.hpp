#pragma once
// Non-blocking receive, send and close on a bare socket descriptor, for a
// connection the server answers before it ever hands it to asio's reactor
// (where registering and removing it would cost two more system calls per
// connection).

#include <cstddef>

#include <asio.hpp>

namespace lumetra::net::native {

// The system's own socket handle: an int on POSIX, a SOCKET on Windows (where
// asio's native handle is a class that converts to it).
using Descriptor = asio::detail::socket_type;
inline constexpr Descriptor kNoDescriptor = asio::detail::invalid_socket;

/// Takes what has arrived, up to `size` bytes. 0 without error: the peer
/// has closed. asio::error::would_block when nothing is there yet.
size_t Receive(Descriptor descriptor, void* data, size_t size, asio::error_code& error);
/// Sends what the kernel takes now, without a SIGPIPE.
size_t Send(Descriptor descriptor, const void* data, size_t size, asio::error_code& error);
void Close(Descriptor descriptor);

}  // namespace lumetra::net::native
