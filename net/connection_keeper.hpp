#pragma once
// What a connection tells whoever keeps the open connections (the
// ConnectionManager): let go of me, once finished; and, when the replies the
// connections hold for their clients pass the server's limit, make room. A connection knows no more of its keeper,
// so the keeper builds on the connection and never the other way round.

#include <cstddef>
#include <memory>

namespace lumetra::net {

class ServerConnection;

class ConnectionKeeper {
 public:
  /// Forgets a finished connection. Any thread; called by the connection.
  virtual void Remove(const std::shared_ptr<ServerConnection>& connection) = 0;
  /// Closes the connections whose replies have waited longest without their
  /// client taking a byte, until they let go of at least `bytes`. Any
  /// thread; called by a connection whose reply took the tally past the limit.
  virtual void CloseLongestStalled(size_t bytes) = 0;

 protected:
  ~ConnectionKeeper() = default;
};

}  // namespace lumetra::net
