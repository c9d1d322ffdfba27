/*
 * Runs one exchange on a client that lives only for the call, returning what arrived even when the
 * send was cut short.
 */
#include "support/raw_socket_client.hpp"

namespace lumetra::testing {

Received SendAndReadAll(uint16_t port, std::string_view request, std::chrono::milliseconds deadline) {
  RawSocketClient client(port);
  client.Send(request);
  return client.ReadUntilClose(deadline);
}

}  // namespace lumetra::testing
