// What an Explorer restart does to a tray program, in two steps a desktop
// test can watch one by one (Wine's own explorer can do neither):
//   explorer_restart.exe drop       the program's tray icon is gone
//   explorer_restart.exe announce   "TaskbarCreated" to every top-level window
// Exit code 0 when the step was done, 1 when it could not be, 2 on bad use.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

int wmain(int argc, wchar_t* argv[]) {
  if (argc != 2) return 2;
  if (std::wcscmp(argv[1], L"drop") == 0) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = FindWindowW(L"TForm1", L"Quorvex Lumetra");
    icon.uID = 1;  // the program's one icon
    return icon.hWnd != nullptr && Shell_NotifyIconW(NIM_DELETE, &icon) ? 0 : 1;
  }
  if (std::wcscmp(argv[1], L"announce") == 0) {
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    DWORD_PTR ignored = 0;
    return taskbar_created != 0 && SendMessageTimeoutW(HWND_BROADCAST, taskbar_created, 0, 0, SMTO_ABORTIFHUNG,
                                                       10000, &ignored) != 0
               ? 0
               : 1;
  }
  return 2;
}
