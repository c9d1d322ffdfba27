/*
 * Implements the failure path's log and restart calls by forwarding to the Windows helpers,
 * converting wide strings to UTF-8 on the way out.
 */
#include "shell_win/log_and_fresh_copy.hpp"

#include "net/charset_windows.hpp"
#include "shell_win/error_log.hpp"
#include "shell_win/program_files.hpp"
#include "shell_win/restart.hpp"

namespace lumetra::win {

std::optional<std::string> LogAndFreshCopy::CreateLogFile() {
  const std::optional<std::wstring> failure = CreateLogFileIfMissing(log_path_);
  if (!failure) return std::nullopt;
  return net::WideToUtf8(*failure);
}

LogEntryOutcome LogAndFreshCopy::AppendLogEntry(const std::string& message) {
  return WriteErrorLog(log_path_, message);
}

std::string LogAndFreshCopy::LogPathText() const { return net::WideToUtf8(log_path_); }

void LogAndFreshCopy::LaunchFreshCopy(const std::function<void(const std::string&)>& report_failure) {
  // Until OwnedBy has run, this reads null and the launch has no owner window.
  RestartProgram(owner_, report_failure);
}

}  // namespace lumetra::win
