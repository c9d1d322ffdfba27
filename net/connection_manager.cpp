#include "net/connection_manager.hpp"

#include <algorithm>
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
                                     std::chrono::steady_clock::time_point unfinished_since,
                                     std::chrono::steady_clock::time_point stalled_since) {
  std::vector<std::shared_ptr<ServerConnection>> lingering;
  std::vector<std::shared_ptr<ServerConnection>> unfinished;
  std::vector<std::shared_ptr<ServerConnection>> stalled;
  {
    std::scoped_lock lock(mutex_);
    for (const auto& connection : connections_) {
      if (connection->LingeringSince(lingering_since)) lingering.push_back(connection);
      if (connection->UnfinishedSince(unfinished_since)) unfinished.push_back(connection);
      if (connection->WriteStalledSince(stalled_since)) stalled.push_back(connection);
    }
  }
  for (const auto& connection : lingering) connection->Close();
  // One whose request completes meanwhile is answered all the same, and one
  // whose client takes a byte meanwhile goes on.
  for (const auto& connection : unfinished) connection->CloseUnanswered();
  for (const auto& connection : stalled) connection->CloseStalledWrite(stalled_since);
}

// Rare (only past the limit), so a sort of the waiting writes is no cost that
// matters. Several connections that pass the limit at once may each choose;
// they choose the same oldest ones first, and a second close of one is a
// no-op.
void ConnectionManager::CloseLongestStalled(size_t bytes) {
  struct Waiting {
    ServerConnection::Clock::time_point last_progress;
    size_t held_bytes;
    std::shared_ptr<ServerConnection> connection;
  };
  std::vector<Waiting> waiting;
  {
    std::scoped_lock lock(mutex_);
    for (const auto& connection : connections_) {
      if (const auto write = connection->WaitingWriteNow()) {
        waiting.push_back({write->last_progress, write->held_bytes, connection});
      }
    }
  }
  std::sort(waiting.begin(), waiting.end(),
            [](const Waiting& a, const Waiting& b) { return a.last_progress < b.last_progress; });
  size_t let_go = 0;
  for (const Waiting& write : waiting) {
    if (let_go >= bytes) break;
    let_go += write.held_bytes;
    write.connection->CloseStalledWrite(ServerConnection::Clock::time_point::max());
  }
}

}  // namespace lumetra::net
