#pragma once
// The self-restart of the Windows program after a failed download.

#include <windows.h>

#include <functional>
#include <string>

namespace lumetra::win {

/// Launches the program's own file with ShellExecuteW (owner `form`, "open",
/// no parameters, no folder, shown minimised); when that fails (a result of
/// 32 or less) hands texts::kRestartFailedText (UTF-8) to `report_failure`, which returns
/// once the user has read it (or throws: the process ends all the same).
/// Then ends the process with exit code 0 without clean-up (EndProcessNow).
/// The server must be off. Never returns.
[[noreturn]] void RestartProgram(HWND form, const std::function<void(const std::string&)>& report_failure);

}  // namespace lumetra::win
