#pragma once
// Form1 of the Windows program in native controls: the 362 x 26 strip with
// the server status and the broker's two counters, the hidden controls, and
// TrayIcon1 with PopupMenu1. It owns the relay and runs the start-up steps.

#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "broker/failure_handling.hpp"
#include "broker/relay.hpp"
#include "broker/ui_bridge.hpp"
#include "shell_common/form_layout.hpp"
#include "shell_common/startup.hpp"
#include "shell_win/win_ui_thread.hpp"

namespace lumetra::win {

/// The WM_COMMAND of N1, "закрыть" in PopupMenu1.
inline constexpr int kN1CommandId = 201;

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

class TForm1 : public StatusView, private StartupSteps, private FailureHandling {
 public:
  using StartupOutcome = lumetra::StartupOutcome;

  /// Builds the window, hidden; on the UI thread, which `ui` stands for.
  /// Throws WindowNotMade.
  TForm1(FormConfig config, WinUiThread& ui);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  /// Start-up (RunStartup), once, right after construction.
  StartupOutcome FormCreate();

  // StatusView: the UI thread only.
  void ShowServerStatus() override;  // a start-up step too
  void ShowActiveDownloads(int active_downloads) override;
  void ShowBufferCount(int buffer_count) override;
  void ChangePendingQueue(const QueueLinesChange& change) override;

  /// Tray icon shown, window hidden (no taskbar entry). Without a tray the
  /// window is minimised instead, so it can always be reached.
  void HideToTray() override;
  /// Window shown at its normal size and place, in front; tray icon removed.
  void RestoreFromTray();

  /// The local server's port (of interest after starting on port 0).
  uint16_t ServerPort() const { return relay_.ServerPort(); }
  bool ServerActive() const { return relay_.ServerActive(); }
  /// The screen density the window was laid out for.
  int Dpi() const { return dpi_; }
  /// The icon the tray shows while the program is in the tray.
  HICON TrayIconImage() const { return TrayIcon1.hIcon; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  /// `length` at 96 dpi, on this screen.
  int Scaled(int length) const;
  /// The control `name` of the layout table, with the window's font.
  HWND MakeControl(const char* name, int id = 0);
  void SetLabelText(HWND label, const std::wstring& text);
  void TrayIcon1Click(LPARAM event);
  /// Every exit route: the server off, the tray icon gone, the loop ended.
  void Close();

  // StartupSteps
  void StartRelay() override;
  std::optional<std::string> CreateLogFileIfMissing() override;
  void ShowErrorBox(const std::string& text) override;
  void ShowWindowNormal() override;
  // FailureHandling: on the failing worker's thread.
  void WriteErrorLog(const std::string& entry) override;
  void Restart() override;

  const FormConfig config_;
  WinUiThread& ui_;
  const int dpi_;
  /// Sent to every top-level window when Explorer (and its tray) starts again.
  const UINT taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  HWND Form1 = nullptr;
  HFONT font_ = nullptr;
  HMENU PopupMenu1 = nullptr;
  NOTIFYICONDATAW TrayIcon1{};
  bool tray_shown_ = false;
  bool closed_ = false;
  HWND Label1 = nullptr, Label2 = nullptr, Label3 = nullptr, Label4 = nullptr, Label5 = nullptr,
       Label6 = nullptr, Label7 = nullptr;
  HWND Button1 = nullptr, Button2 = nullptr;
  HWND Memo1 = nullptr, Memo2 = nullptr, Memo3 = nullptr;
  size_t memo1_lines_ = 0;  // an empty box has no line, though the control counts one
  Relay relay_;  // last: its threads start with Start(), once everything above exists
};

}  // namespace lumetra::win
