#pragma once
// Memory the connections leave behind. A connection's buffers grow with what
// its client sends (a head of up to 64 KiB) or what it is sent (a reply as
// long as the upstream's), and the allocator keeps freed blocks of that size
// for reuse instead of giving them back to the system: after a burst of
// connections that each filled such a buffer, the program would stay at the
// burst's size for good. So the server tallies the big buffers its
// connections free and, once enough has piled up, asks the allocator to give
// back what it holds free (the server checks once a second).

#include <atomic>
#include <cstddef>

namespace lumetra::net {

class FreedMemoryTally {
 public:
  /// Smaller buffers are left to the allocator's reuse: a poll's never get
  /// this big, so ordinary traffic never adds to the tally.
  static constexpr size_t kLargeBuffer = 16 * 1024;
  /// How much must be freed in large buffers before a release is worth its
  /// walk over the heap; also about what may stay behind after a burst.
  static constexpr size_t kReleaseAfter = 4 * 1024 * 1024;

  static bool IsLarge(size_t capacity) { return capacity >= kLargeBuffer; }
  /// A buffer of `capacity` bytes was freed; counted when it is large. Any thread.
  void Freed(size_t capacity) {
    if (IsLarge(capacity)) freed_.fetch_add(capacity, std::memory_order_relaxed);
  }
  /// True once kReleaseAfter bytes have been tallied since the last true;
  /// the tally then starts again from zero. Any thread.
  bool TakeReleaseDue() {
    size_t freed = freed_.load(std::memory_order_relaxed);
    while (freed >= kReleaseAfter) {
      if (freed_.compare_exchange_weak(freed, 0, std::memory_order_relaxed)) return true;
    }
    return false;
  }

 private:
  std::atomic<size_t> freed_{0};
};

/// Asks the allocator to give the memory it holds free back to the system,
/// as far as it can. Walks the heap: call it seldom, never on a poll's path.
void ReleaseFreeMemory();

}  // namespace lumetra::net
