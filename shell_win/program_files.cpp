/*
 * Locates the log beside the running executable, creates it when missing, and words Win32 failures
 * for the caller, using the system's message except where access is refused.
 */
#include "shell_win/program_files.hpp"

#include <windows.h>

#include "net/charset_windows.hpp"
#include "shell_common/texts.hpp"

namespace lumetra::win {

std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The length leaves out the terminator when the path fits: with 260 slots, 259 characters
    // pass, while a cut-off path returns 260 and doubles the buffer.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut off: try a longer buffer
  }
}

std::wstring LogFilePath() {
  const std::wstring program = OwnPath();
  const size_t slash = program.find_last_of(L"\\/");
  // Keeping the slash turns C:\app\x.exe into C:\app\log.txt; without one the name is relative.
  return (slash == std::wstring::npos ? std::wstring() : program.substr(0, slash + 1)) + L"log.txt";
}

std::optional<std::wstring> CreateLogFileIfMissing(const std::wstring& path) {
  // CREATE_NEW makes "create unless it exists" one step.
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return std::nullopt;
  }
  const DWORD error = GetLastError();
  // An existing log counts as success and keeps its contents.
  if (error == ERROR_FILE_EXISTS) return std::nullopt;
  if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) return net::Widen(texts::kFileAccessDenied);
  return SystemErrorText(error);
}

std::wstring SystemErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text != nullptr ? text : L"Error " + std::to_wstring(error);
  // Freed only after the copy above; LocalFree accepts null.
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  return message;
}

}  // namespace lumetra::win
