#pragma once
// The set of open connections, so that switching the server off can close
// every one of them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "net/connection_keeper.hpp"

namespace lumetra::net {

/// Owns a reference to every open connection until it finishes.
class ConnectionManager final : public ConnectionKeeper {
 public:
  /// Registers a connection and starts it. Any thread.
  void Start(const std::shared_ptr<ServerConnection>& connection);
  /// Forgets a finished connection. Any thread; called by the connection.
  void Remove(const std::shared_ptr<ServerConnection>& connection) override;
  /// Asks every open connection to close; each does so on its own strand.
  /// Any thread.
  void CloseAll();
  /// Closes the connections that have been draining after their reply since
  /// before `lingering_since`, those whose request began before
  /// `unfinished_since` and is not complete yet, and those whose reply waits
  /// for a client that has taken nothing of it since before `stalled_since`.
  /// Any thread.
  void CloseOverdue(std::chrono::steady_clock::time_point lingering_since,
                    std::chrono::steady_clock::time_point unfinished_since,
                    std::chrono::steady_clock::time_point stalled_since);
  /// See ConnectionKeeper. Any thread.
  void CloseLongestStalled(size_t bytes) override;
  /// How many are open. Any thread; may be a moment behind.
  size_t OpenCount() const { return open_count_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::unordered_set<std::shared_ptr<ServerConnection>> connections_;  // guarded by mutex_
  std::atomic<size_t> open_count_{0};  // connections_.size(), readable without the lock
};

}  // namespace lumetra::net
