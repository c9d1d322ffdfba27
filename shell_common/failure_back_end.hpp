#pragma once
// What the path of a failed download needs of the platform: log.txt and the
// fresh copy. Not the window's: a download can fail before the window system
// has opened, or while it stalls. Every text is UTF-8. Called on the failing
// worker's thread, but for CreateLogFile, which start-up calls.

#include <functional>
#include <optional>
#include <string>

#include "shell_common/log_entry_outcome.hpp"

namespace lumetra {

class FailureBackEnd {
 public:
  virtual ~FailureBackEnd() = default;
  /// Creates log.txt unless it exists; the reason when it cannot.
  virtual std::optional<std::string> CreateLogFile() = 0;
  /// Appends the entry for a failure now with `message`.
  virtual LogEntryOutcome AppendLogEntry(const std::string& message) = 0;
  /// log.txt's path, to name it in a line on standard error.
  virtual std::string LogPathText() const = 0;
  /// Launches a fresh copy, hands the text of a failed launch to
  /// `report_failure`, and ends the process with exit code 0.
  [[noreturn]] virtual void LaunchFreshCopy(const std::function<void(const std::string&)>& report_failure) = 0;
};

}  // namespace lumetra
