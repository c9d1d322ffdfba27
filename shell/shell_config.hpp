#pragma once
// What the main window is started with. The program passes its fixed values;
// tests pass a free port, a log file of their own and their own stand-ins.

#include <cstdint>
#include <functional>
#include <string>

#include "broker/download_worker.hpp"
#include "net/http_client.hpp"

namespace lumetra {

struct ShellConfig {
  std::string address;        ///< the local endpoint's address
  uint16_t port = 0;          ///< its port; 0 = any free port
  std::string upstream_base;  ///< scheme and host every forwarded URL begins with
  std::string log_path;       ///< LogFilePath
  net::ClientTimeouts client_timeouts;
  /// Whether the desktop has a system tray; empty: ask Qt.
  std::function<bool()> tray_available;
  /// Replaces the error log and restart after a failed download; empty in the program.
  DownloadFailurePath download_failure;
};

}  // namespace lumetra
