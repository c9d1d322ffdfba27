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

/// Whether the kernel can hold the listening socket's new connections until
/// their first bytes have come without losing any (see AcceptDeferral for why
/// the server asks it to): never on Windows, which has no such option, nor on
/// Linux where SYN cookies are off (see the source).
bool DeferralPossible();

/// Asks the kernel to hand new connections over only once their first bytes
/// have come, or to stop; called to change the state. Returns whether it now
/// defers: where the kernel refuses, still !on. A failure changes nothing but
/// the cost of a poll.
bool DeferAccepts(asio::ip::tcp::acceptor& acceptor, bool on);

}  // namespace lumetra::net
