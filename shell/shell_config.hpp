#pragma once
// What the main window is started with. The program passes its fixed values;
// tests pass a free port, a log file of their own and their own stand-ins.

#include <functional>
#include <string>

#include "broker/relay.hpp"

namespace lumetra {

struct ShellConfig {
  /// The endpoint, the upstream, the client's timeouts and the tests' hooks.
  /// The error log and the restart are the window's own: it fills them in.
  RelayConfig relay;
  std::string log_path;  ///< LogFilePath
  /// Whether the desktop has a system tray; empty: ask Qt.
  std::function<bool()> tray_available;
};

}  // namespace lumetra
