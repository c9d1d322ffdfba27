#include "accepted_connection.hpp"

#include <utility>

namespace lumetra::testing {

// `accepted` is on `strand` already, as the server's accepted sockets are.
std::shared_ptr<net::ServerConnection> ConnectionFrom(asio::ip::tcp::socket accepted, net::ServerConnection::Strand,
                                                      const net::RequestHandling& handling,
                                                      net::ConnectionKeeper& keeper) {
  return std::make_shared<net::ServerConnection>(std::move(accepted), handling, keeper);
}

}  // namespace lumetra::testing
