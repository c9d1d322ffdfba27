#include "net/socket_options.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace lumetra::net {

void SetCloseOnExec(native::Descriptor descriptor) {
  ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);  // the only descriptor flag there is
}

// The server closes connections first, so TIME_WAIT stays on our port;
// without SO_REUSEADDR a fresh copy could not bind it. A second listener on
// the same port is refused all the same.
void SetListeningOptions(asio::ip::tcp::acceptor& acceptor, asio::error_code& error) {
  acceptor.set_option(asio::socket_base::reuse_address(true), error);
}

// The value is the time in seconds the kernel holds a connection that sends
// nothing; after it, the connection is handed over all the same (once the
// client has answered the kernel's repeated SYN-ACK) and waits like any other
// idle one. 0 hands every connection over when its handshake ends.
void DeferAccepts(asio::ip::tcp::acceptor& acceptor, bool on) {
  const int seconds = on ? 1 : 0;
  ::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}

}  // namespace lumetra::net
