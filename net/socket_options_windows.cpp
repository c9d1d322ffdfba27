#include "net/socket_options.hpp"

#include <winsock2.h>

namespace lumetra::net {

void SetCloseOnExec(native::Descriptor descriptor) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(descriptor), HANDLE_FLAG_INHERIT, 0);
}

// Windows binds a port in TIME_WAIT without being asked, while its
// SO_REUSEADDR would let another program bind our port beside us:
// SO_EXCLUSIVEADDRUSE keeps the port ours alone.
void SetListeningOptions(asio::ip::tcp::acceptor& acceptor, asio::error_code& error) {
  using ExclusiveAddressUse = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  acceptor.set_option(ExclusiveAddressUse(true), error);
}

}  // namespace lumetra::net
