#pragma once
// A ServerConnection made from a socket a test accepted, the way the
// platform's server makes them: on POSIX from the bare descriptor, on Windows
// from the asio socket.

#include <memory>

#include <asio.hpp>

#include "net/server_connection.hpp"

namespace lumetra::testing {

std::shared_ptr<net::ServerConnection> ConnectionFrom(asio::ip::tcp::socket accepted,
                                                      net::ServerConnection::Strand strand,
                                                      const net::RequestHandling& handling,
                                                      net::ConnectionKeeper& keeper);

}  // namespace lumetra::testing
