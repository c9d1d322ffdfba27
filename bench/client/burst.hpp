#pragma once
// Polls that all start at one instant, as indicators on many charts poll
// when a new bar opens.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::bench {

struct Burst {
  uint16_t port = 800;
  std::string path;  ///< the document path; poll n asks for path?k<n>#<n>
  int first_key = 0;
  int polls = 0;
  /// A poll not answered this long after the burst began counts as unanswered.
  std::chrono::milliseconds patience{5000};
};

struct BurstResult {
  /// Milliseconds from the burst's start to each answered poll's whole reply.
  std::vector<double> answered_ms;
  int unanswered = 0;  ///< no whole reply within the patience (or a socket error)
  int not_wait = 0;    ///< answered, but not with the body "wait"
};

/// Opens every poll's connection at once from one thread (the connects go
/// out back to back, as fast as the system takes them), sends each its
/// request as soon as it is connected and reads each reply to the server's
/// close.
BurstResult RunBurst(const Burst& burst);

}  // namespace lumetra::bench
