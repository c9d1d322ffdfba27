#pragma once
// Replies that wait for their clients. A reply taken from the buffer lives in
// its connection until the client has read it, and a client that reads
// slowly, or not at all, would keep it there for as long as it likes: the
// server counts what its connections hold this way against a limit, and once
// it is passed closes the connections whose writes have gone longest without
// progress (see ConnectionKeeper::CloseLongestStalled).

#include <atomic>
#include <cstddef>
#include <limits>

namespace lumetra::net {

class HeldReplies {
 public:
  /// `limit`: the most the connections may hold of replies their clients
  /// have not taken yet; the default stands for no limit.
  explicit HeldReplies(size_t limit = std::numeric_limits<size_t>::max()) : limit_(limit) {}
  HeldReplies(const HeldReplies&) = delete;
  HeldReplies& operator=(const HeldReplies&) = delete;

  /// A connection holds `bytes` of reply until its client has taken them.
  /// Returns how far the tally now is past the limit (0: within it). Any
  /// thread.
  size_t Add(size_t bytes) {
    const size_t held = held_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    return held > limit_ ? held - limit_ : 0;
  }
  /// The connection let them go (sent or closed). Any thread.
  void Remove(size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }
  /// What the connections hold now. Any thread; may be a moment behind.
  size_t Bytes() const { return held_.load(std::memory_order_relaxed); }

 private:
  const size_t limit_;
  std::atomic<size_t> held_{0};
};

}  // namespace lumetra::net
