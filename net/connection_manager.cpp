#include "net/connection_manager.hpp"

#include <vector>

#include "net/server_connection.hpp"

namespace lumetra::net {

void ConnectionManager::Start(const std::shared_ptr<ServerConnection>& connection) {
  {
    std::scoped_lock lock(mutex_);
    connections_.insert(connection);
    open_count_.store(connections_.size(), std::memory_order_relaxed);
  }
  connection->Start();
}

void ConnectionManager::Remove(const std::shared_ptr<ServerConnection>& connection) {
  std::scoped_lock lock(mutex_);
  connections_.erase(connection);
  open_count_.store(connections_.size(), std::memory_order_relaxed);
}

void ConnectionManager::CloseAll() {
  // Close() may come back into Remove() at once, so it runs outside the lock.
  std::vector<std::shared_ptr<ServerConnection>> open;
  {
    std::scoped_lock lock(mutex_);
    open.assign(connections_.begin(), connections_.end());
  }
  for (const auto& connection : open) connection->Close();
}

void ConnectionManager::CloseOverdue(std::chrono::steady_clock::time_point lingering_since,
                                     std::chrono::steady_clock::time_point unfinished_since) {
  std::vector<std::shared_ptr<ServerConnection>> lingering;
  std::vector<std::shared_ptr<ServerConnection>> unfinished;
  {
    std::scoped_lock lock(mutex_);
    for (const auto& connection : connections_) {
      if (connection->LingeringSince(lingering_since)) lingering.push_back(connection);
      if (connection->UnfinishedSince(unfinished_since)) unfinished.push_back(connection);
    }
  }
  for (const auto& connection : lingering) connection->Close();
  // One whose request completes meanwhile is answered all the same.
  for (const auto& connection : unfinished) connection->CloseUnanswered();
}

}  // namespace lumetra::net
