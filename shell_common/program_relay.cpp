#include "shell_common/program_relay.hpp"

#include <utility>

namespace lumetra {

ProgramRelay::ProgramRelay(RelayConfig config, FailureBackEnd& files, FailureHandling* failure_stand_in)
    : files_(files),
      relay_(std::move(config), window_, window_,
             failure_stand_in != nullptr ? *failure_stand_in : static_cast<FailureHandling&>(*this)) {}

void ProgramRelay::Start() {
  if (started_) return;
  relay_.Start();
  started_ = true;
  // Start-up makes it again and says why when it cannot; here it only has
  // to be there before the first download can fail.
  files_.CreateLogFile();
}

void ProgramRelay::WriteErrorLog(const std::string& entry) {
  // A lost entry is said on standard error (where one is attached: a
  // terminal, a console, Wine); the restart goes on all the same.
  const LogEntryOutcome outcome = files_.AppendLogEntry(entry);
  if (!outcome) SayLogEntryLost(files_.LogPathText(), outcome.reason);
}

void ProgramRelay::Restart() {
  files_.LaunchFreshCopy([this](const std::string& text) { window_.TellUser(text); });
}

}  // namespace lumetra
