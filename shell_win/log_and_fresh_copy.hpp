#pragma once
// log.txt and the fresh copy on Windows, for the path a failed download
// takes (shell_win/error_log.hpp, shell_win/restart.hpp).

#include <windows.h>

#include <atomic>
#include <string>

#include "shell_common/failure_back_end.hpp"

namespace lumetra::win {

class LogAndFreshCopy : public FailureBackEnd {
 public:
  explicit LogAndFreshCopy(std::wstring log_path) : log_path_(std::move(log_path)) {}

  /// The window that owns the fresh copy's launch once it is made (Form1);
  /// none before.
  void OwnedBy(HWND owner) { owner_ = owner; }

  std::optional<std::string> CreateLogFile() override;
  LogEntryOutcome AppendLogEntry(const std::string& message) override;
  std::string LogPathText() const override;
  [[noreturn]] void LaunchFreshCopy(const std::function<void(const std::string&)>& report_failure) override;

 private:
  const std::wstring log_path_;
  std::atomic<HWND> owner_{nullptr};  // set on the UI thread, read on a failing worker's
};

}  // namespace lumetra::win
