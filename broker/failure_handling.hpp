#pragma once
// Where a failed download leads: an entry in the error log, then a fresh
// copy of the program in place of this one. The window implements it over its
// platform's file and process calls; tests record what reaches it instead.

#include <string>

namespace lumetra {

/// Called by the relay on the failing worker's thread, with DownloadLock held:
/// WriteErrorLog with the server still on, then Restart once it is off.
class FailureHandling {
 public:
  virtual ~FailureHandling() = default;
  /// Appends `entry` (a message LogMessage has made safe) to the error log.
  /// A lost entry does not stop the restart: a fresh copy serves again.
  virtual void WriteErrorLog(const std::string& entry) = 0;
  /// Launches a fresh copy of the program, tells the user when it cannot,
  /// and ends this process with exit code 0.
  virtual void Restart() = 0;
};

}  // namespace lumetra
