#include "accepted_connection.hpp"

#include <utility>

namespace lumetra::testing {

// The server's accept4 hands over a non-blocking descriptor, and so does this.
std::shared_ptr<net::ServerConnection> ConnectionFrom(asio::ip::tcp::socket accepted,
                                                      net::ServerConnection::Strand strand,
                                                      const net::RequestHandling& handling,
                                                      net::ConnectionKeeper& keeper) {
  accepted.non_blocking(true);
  const net::native::Descriptor descriptor = accepted.release();
  return std::make_shared<net::ServerConnection>(std::move(strand), descriptor, handling, keeper);
}

}  // namespace lumetra::testing
