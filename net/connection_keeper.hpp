#pragma once
// What a finished connection tells whoever keeps the open connections (the
// ConnectionManager): let go of me. A connection knows no more of its keeper,
// so the keeper builds on the connection and never the other way round.

#include <memory>

namespace lumetra::net {

class ServerConnection;

class ConnectionKeeper {
 public:
  /// Forgets a finished connection. Any thread; called by the connection.
  virtual void Remove(const std::shared_ptr<ServerConnection>& connection) = 0;

 protected:
  ~ConnectionKeeper() = default;
};

}  // namespace lumetra::net
