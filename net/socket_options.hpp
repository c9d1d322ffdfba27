#pragma once
// Socket settings whose calls differ between the platforms.

#include <asio.hpp>

#include "net/native_socket.hpp"

namespace lumetra::net {

/// The program relaunches itself; no socket of ours may reach the fresh copy,
/// least of all the listening one. asio does not see to that.
void SetCloseOnExec(native::Descriptor descriptor);

/// Options the listening socket needs before its bind: a fresh copy must bind
/// the port while connections of the old one wait in TIME_WAIT, and a second
/// listener on the port is refused (Linux: SO_REUSEADDR; Windows: the default
/// bind, no option).
void SetListeningOptions(asio::ip::tcp::acceptor& acceptor, asio::error_code& error);

/// Whether the kernel hands the listening socket's new connections over only
/// once their first bytes have come (see AcceptDeferral for why and when).
/// Linux: TCP_DEFER_ACCEPT; Windows has no such option and accepts as
/// before. A failure changes nothing but the cost of a poll: best effort.
void DeferAccepts(asio::ip::tcp::acceptor& acceptor, bool on);

}  // namespace lumetra::net
