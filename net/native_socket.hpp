#pragma once
// The system's own socket handle, for the calls asio does not make for us.

#include <asio.hpp>

namespace lumetra::net::native {

// An int on POSIX, a SOCKET on Windows (where asio's native handle is a class
// that converts to it).
using Descriptor = asio::detail::socket_type;
inline constexpr Descriptor kNoDescriptor = asio::detail::invalid_socket;

}  // namespace lumetra::net::native
