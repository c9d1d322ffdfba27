#include "net/socket_options.hpp"

#include <fcntl.h>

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

}  // namespace lumetra::net
