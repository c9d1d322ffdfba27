#pragma once
// The self-restart after a failed download: switch the server off, launch a
// fresh copy of the program, end this process at once.

#include <functional>
#include <string>

namespace lumetra {

struct RestartSteps {
  std::function<void()> stop_server;                       ///< returns once the server is off
  std::string executable = "/proc/self/exe";               ///< what to launch, without arguments
  std::function<void(const std::string&)> report_failure;  ///< shows the text; returns when dismissed
};

/// The text shown when the fresh copy cannot be launched.
inline constexpr const char* kRestartFailedText = "Немогу перезапустить клиент !";

/// Stops the server, launches `steps.executable` (current folder and
/// environment inherited, none of our descriptors), reports a failed launch,
/// then ends the process with exit code 0 without any clean-up. Never returns.
[[noreturn]] void RestartProgram(const RestartSteps& steps);

}  // namespace lumetra
