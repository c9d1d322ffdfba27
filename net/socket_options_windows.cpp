#include "net/socket_options.hpp"

#include <winsock2.h>

namespace lumetra::net {

void SetCloseOnExec(native::Descriptor descriptor) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(descriptor), HANDLE_FLAG_INHERIT, 0);
}

// Windows' default bind is the one the relay needs: it refuses a second
// listener on the port, and it binds a port whose old connections wait in
// TIME_WAIT. SO_EXCLUSIVEADDRUSE would not: after an exclusive listener that
// accepted connections closes, the port stays refused while those
// connections linger, and every poll's connection does (we close first), so
// the fresh copy after a failed download could not bind. SO_REUSEADDR would
// let another program's listener in beside ours.
void SetListeningOptions(asio::ip::tcp::acceptor&, asio::error_code& error) { error.clear(); }

// Winsock has no option to hold a connection until its first bytes (AcceptEx
// could wait for them, but asio's accept asks for none): every connection is
// handed over when its handshake ends.
bool DeferralPossible() { return false; }

bool DeferAccepts(asio::ip::tcp::acceptor&, bool) { return false; }

}  // namespace lumetra::net
