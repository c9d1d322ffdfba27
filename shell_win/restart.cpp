#include "shell_win/restart.hpp"

#include <shellapi.h>

#include <string>

#include "shell_common/texts.hpp"
#include "shell_win/end_process.hpp"
#include "shell_win/program_files.hpp"

namespace lumetra::win {

void RestartProgram(HWND form, const std::function<void(const std::string&)>& report_failure) {
  const std::wstring own_path = OwnPath();
  const HINSTANCE result = ShellExecuteW(form, L"open", own_path.c_str(), nullptr, nullptr, SW_SHOWMINIMIZED);
  if (reinterpret_cast<INT_PTR>(result) <= 32 && report_failure) {
    try {
      report_failure(texts::kRestartFailedText);
    } catch (...) {
      // The box could not be shown; the process ends all the same, or it
      // would linger in the tray with its server already off.
    }
  }
  EndProcessNow(0);
}

}  // namespace lumetra::win
