/*
 * Forwards the steps after a failed download to free functions, both log steps using the one path
 * fixed at construction.
 */
#include "shell/log_and_fresh_copy.hpp"

#include "shell/error_log.hpp"
#include "shell/log_file.hpp"
#include "shell/restart.hpp"

namespace lumetra {

std::optional<std::string> LogAndFreshCopy::CreateLogFile() { return CreateLogFileIfMissing(log_path_); }

LogEntryOutcome LogAndFreshCopy::AppendLogEntry(const std::string& message) {
  return WriteErrorLog(log_path_, message);
}

// Declared noreturn, so RestartProgram must not come back here, even after report_failure.
void LogAndFreshCopy::LaunchFreshCopy(const std::function<void(const std::string&)>& report_failure) {
  RestartProgram({.executable = FreshCopyExecutable(), .report_failure = report_failure});
}

}  // namespace lumetra
