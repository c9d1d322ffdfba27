#pragma once
// Non-blocking receive, send and close on a bare socket descriptor, for a
// connection the server answers before it ever hands it to asio's reactor
// (which would cost two epoll calls per connection).

#include <cstddef>

#include <asio.hpp>

namespace lumetra::net::native {

using Descriptor = asio::ip::tcp::socket::native_handle_type;
inline constexpr Descriptor kNoDescriptor = -1;

/// Takes what has arrived, up to `size` bytes. 0 without error: the peer
/// has closed. asio::error::would_block when nothing is there yet.
size_t Receive(Descriptor descriptor, void* data, size_t size, asio::error_code& error);
/// Sends what the kernel takes now, without a SIGPIPE.
size_t Send(Descriptor descriptor, const void* data, size_t size, asio::error_code& error);
void Close(Descriptor descriptor);

}  // namespace lumetra::net::native
