#pragma once
// log.txt and the fresh copy on this platform, for the path a failed
// download takes (shell/error_log.hpp, shell/restart.hpp).

#include <string>

#include "shell_common/failure_back_end.hpp"

namespace lumetra {

class LogAndFreshCopy : public FailureBackEnd {
 public:
  explicit LogAndFreshCopy(std::string log_path) : log_path_(std::move(log_path)) {}

  std::optional<std::string> CreateLogFile() override;
  LogEntryOutcome AppendLogEntry(const std::string& message) override;
  std::string LogPathText() const override { return log_path_; }
  [[noreturn]] void LaunchFreshCopy(const std::function<void(const std::string&)>& report_failure) override;

 private:
  const std::string log_path_;
};

}  // namespace lumetra
