#pragma once
// The self-restart of the Windows program after a failed download.

#include <windows.h>

#include <functional>

namespace lumetra::win {

/// The text shown when the fresh copy cannot be launched.
inline constexpr wchar_t kRestartFailedText[] = L"Немогу перезапустить клиент !";

/// Launches the program's own file with ShellExecuteW (owner `form`, "open",
/// no parameters, no folder, shown minimised); when that fails (a result of
/// 32 or less) hands kRestartFailedText to `report_failure`, which returns
/// once the user has read it (or throws: the process ends all the same).
/// Then ends the process with exit code 0 without clean-up. The server must
/// be off. Never returns.
[[noreturn]] void RestartProgram(HWND form, const std::function<void(const wchar_t*)>& report_failure);

}  // namespace lumetra::win
