#pragma once
// What the main window is started with. The program passes its fixed values;
// tests pass a free port, a log file of their own and their own stand-ins.

#include <functional>
#include <string>

#include "broker/failure_handling.hpp"
#include "broker/relay.hpp"

namespace lumetra {

struct ShellConfig {
  /// The endpoint, the upstream and the client's timeouts.
  RelayConfig relay;
  std::string log_path;  ///< LogFilePath
  /// Whether the desktop has a system tray; empty: ask Qt.
  std::function<bool()> tray_available;
  /// Where failed downloads go instead of the program's own error log and
  /// restart (tests, which hand it to their ProgramRelay); null in the program.
  FailureHandling* failure_stand_in = nullptr;
};

}  // namespace lumetra
