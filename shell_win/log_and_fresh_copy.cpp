#include "shell_win/log_and_fresh_copy.hpp"

#include "net/charset_windows.hpp"
#include "shell_win/error_log.hpp"
#include "shell_win/restart.hpp"

namespace lumetra::win {

LogEntryOutcome LogAndFreshCopy::AppendLogEntry(const std::string& message) {
  return WriteErrorLog(log_path_, message);
}

std::string LogAndFreshCopy::LogPathText() const { return net::WideToUtf8(log_path_); }

void LogAndFreshCopy::LaunchFreshCopy(const std::function<void(const std::string&)>& report_failure) {
  RestartProgram(owner_, report_failure);
}

}  // namespace lumetra::win
