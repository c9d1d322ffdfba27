#pragma once
// Indicators polling many keys at once: each of `lanes` coroutines takes the
// next key and polls it, on a fresh connection every time.

#include <cstdint>
#include <string>

namespace lumetra::bench {

struct KeyPolls {
  uint16_t port = 800;
  std::string path;   ///< the document path; key n polls path?k<n>#<n>
  int first_key = 0;
  int keys = 0;
  int lanes = 1;
  /// Poll each key until it is served (the body is not "wait"), or just once.
  bool until_served = true;
  /// When not empty, the body every served key must carry.
  std::string expected_body;
};

struct KeyPollResult {
  double seconds = 0;
  long polls = 0;
  long waits = 0;
  long served = 0;
  long wrong_bodies = 0;  ///< served, but not with the expected body
  long socket_errors = 0;
};

KeyPollResult RunKeyPolls(const KeyPolls& job);

}  // namespace lumetra::bench
