#pragma once
// The program's run on an existing QApplication, from creating Form1 to the
// end of the process.

#include "shell/shell_config.hpp"
#include "shell_common/program_relay.hpp"

namespace lumetra {

/// Creates Form1 to show `relay`, runs its start-up and then the event loop. Returns 1 when
/// the local server could not be switched on (no window, no tray icon).
/// Otherwise it never returns: once the window is closed, by any route or by
/// SIGTERM, SIGINT or SIGHUP, the process ends with exit code 0. GUI thread.
int RunProgram(const ShellConfig& config, ProgramRelay& relay);

}  // namespace lumetra
