#pragma once
// Where a failed download goes in the tests: the entries the program would
// log are kept, and a restart is only counted, so the test process goes on.

#include <mutex>
#include <string>
#include <vector>

#include "broker/failure_handling.hpp"

namespace lumetra::testing {

class RecordingFailures : public FailureHandling {
 public:
  void WriteErrorLog(const std::string& entry) override {
    std::scoped_lock lock(mutex_);
    entries_.push_back(entry);
  }
  void Restart() override {
    std::scoped_lock lock(mutex_);
    ++restarts_;
  }

  /// The error log entries so far, oldest first.
  std::vector<std::string> Entries() {
    std::scoped_lock lock(mutex_);
    return entries_;
  }
  int Restarts() {
    std::scoped_lock lock(mutex_);
    return restarts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;  // guarded by mutex_
  int restarts_ = 0;                  // guarded by mutex_
};

}  // namespace lumetra::testing
