#pragma once
// A step another program can hold up for a moment: taking log.txt while
// someone else has it locked or open. The failing download holds
// DownloadLock meanwhile, so the wait is bounded; the indicators' polls are
// answered all the while.

#include <chrono>
#include <thread>

namespace lumetra {

/// How long an error log entry waits for log.txt before it is written anyway
/// (or, where the system will not let it, given up).
inline constexpr std::chrono::milliseconds kLogFileWait{2000};

/// Calls `attempt` until it returns true or `deadline` has passed, resting
/// 10 ms between calls; true when an attempt succeeded.
template <class Attempt>
bool AttemptUntil(std::chrono::steady_clock::time_point deadline, Attempt attempt) {
  while (!attempt()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace lumetra
