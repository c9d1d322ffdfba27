#pragma once
// Form1 drawn in native controls: the 362 x 26 strip and the hidden controls,
// made from the layout table, and TrayIcon1 with PopupMenu1. What the window
// does is StatusWindow's; this class draws it and routes the window
// procedure's messages there.

#include <windows.h>
#include <shellapi.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shell_common/status_window.hpp"
#include "shell_common/window_back_end.hpp"
#include "shell_win/win_ui_thread.hpp"

namespace lumetra::win {

/// The WM_COMMAND of PopupMenu1's first item and of each after it
/// (layout::kPopupMenu1Items).
inline constexpr int kFirstMenuCommandId = 201;
/// The WM_COMMAND of N1, "закрыть".
inline constexpr int kN1CommandId = kFirstMenuCommandId;

/// The window class or the window could not be made (no display, no
/// resources left): the program cannot run.
class WindowNotMade : public std::runtime_error {
 public:
  WindowNotMade(const char* call, DWORD error);
};

struct FormConfig {
  /// The endpoint, the upstream and the client's timeouts.
  RelayConfig relay;
  std::wstring log_path;
};

class TForm1 : private WindowBackEnd, public StatusWindow {
 public:
  /// Builds the window, hidden, to show `relay`; on the UI thread, which
  /// `ui` stands for. Throws WindowNotMade.
  TForm1(FormConfig config, WinUiThread& ui, ProgramRelay& relay);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  /// The screen density the window was laid out for.
  int Dpi() const { return dpi_; }
  /// The window's handle, for what the window owns.
  HWND Handle() const { return Form1; }
  /// The icon the tray shows while the program is in the tray.
  HICON TrayIconImage() const { return TrayIcon1.hIcon; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  void CreatePopupMenu1();
  /// `length` at 96 dpi, on this screen.
  int Scaled(int length) const;
  /// The control of `place`'s row of the layout table, with the window's font.
  HWND MakeControl(const layout::Control& place, int id);
  /// The control made from `control`'s row of the layout table.
  HWND Made(const layout::Control& control) const;
  void SetShownText(HWND label, const std::wstring& text);
  void TrayIcon1Click(LPARAM event);
  /// Every exit route: the server off, the tray icon gone, the loop ended.
  void Close();

  // WindowBackEnd
  void SetLabelText(const layout::Control& label, const std::string& text) override;
  void EmptyMemo(const layout::Control& memo) override;
  std::string_view MemoLineEnd() const override { return "\r\n"; }
  size_t MemoLength(const layout::Control& memo) override;
  size_t MemoLineStart(const layout::Control& memo, size_t line) override;
  void ReplaceInMemo(const layout::Control& memo, size_t from, size_t to, const std::string& text) override;
  void BeginMemoEdit(const layout::Control&) override {}
  void EndMemoEdit(const layout::Control&) override {}
  void ShowWindowAtNormalSize() override;
  void RestoreWindowInFront() override;
  void HideWindow() override;
  void MinimiseWindow() override;
  bool WindowMinimised() const override;
  void CloseWindow() override { Close(); }
  bool ShowTrayIcon() override;
  void HideTrayIcon() override;
  void SetTrayTip(const std::string& text) override;
  void ShowErrorDialog(const std::string& title, const std::string& text) override;
  void ShowMessageDialog(const std::string& title, const std::string& text) override;

  const FormConfig config_;
  const int dpi_;
  /// Sent to every top-level window when Explorer (and its tray) starts again.
  const UINT taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  HWND Form1 = nullptr;
  HFONT font_ = nullptr;
  HMENU PopupMenu1 = nullptr;
  NOTIFYICONDATAW TrayIcon1{};
  bool tray_shown_ = false;
  bool closed_ = false;
  std::vector<HWND> controls_;  ///< one per row of layout::kForm1Controls, in its order
  /// What a click on each button does, by its WM_COMMAND id less kFirstButtonId.
  std::vector<layout::Command> button_clicks_;
};

}  // namespace lumetra::win
