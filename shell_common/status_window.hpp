#pragma once
// Form1 as both programs have it, whatever draws it: the server status, the
// broker's two counters and the tray hint, the queue box, the trips between
// window and tray, start-up, the window's commands, and the box that says a
// fresh copy could not be launched. It shows the relay, which was made and
// started before it (ProgramRelay). A platform supplies the drawing and the
// system calls (WindowBackEnd) and routes its events here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "broker/ui_bridge.hpp"
#include "shell_common/form_layout.hpp"
#include "shell_common/program_relay.hpp"
#include "shell_common/startup.hpp"
#include "shell_common/window_back_end.hpp"

namespace lumetra {

class StatusWindow : public StatusView, private StartupSteps {
 public:
  using StartupOutcome = lumetra::StartupOutcome;

  /// Nothing runs yet. `ui` and `relay` outlive the window; `back_end` (the
  /// derived class, as both programs have it) switches the server off first
  /// thing in its destructor, so that nothing of the relay calls into it
  /// while its members go.
  StatusWindow(WindowBackEnd& back_end, UiThread& ui, ProgramRelay& relay);
  /// The relay shows nothing here any more.
  ~StatusWindow() override;
  StatusWindow(const StatusWindow&) = delete;
  StatusWindow& operator=(const StatusWindow&) = delete;

  /// Start-up, once, right after the back end has built the window: the
  /// window attaches to the relay, which may be serving already, and
  /// RunStartup runs.
  StartupOutcome FormCreate();

  // StatusView: the UI thread only.
  void ShowServerStatus() override;  // a start-up step too
  void ShowActiveDownloads(int active_downloads) override;
  void ShowBufferCount(int buffer_count) override;
  void ChangePendingQueue(const QueueLinesChange& change) override;
  /// A box with `text` under the window's caption; returns once dismissed.
  void TellUser(const std::string& text);

  /// Tray icon shown, window hidden (no taskbar entry). Without a system
  /// tray the window is minimised instead, so it can always be reached.
  void HideToTray() override;
  /// Window shown at its normal size and place, in front; tray icon hidden.
  void RestoreFromTray();

  // The platform's events.
  /// A button or menu item was clicked.
  void Command(layout::Command command);
  /// The window has just been minimised: it hides to the tray once the
  /// change is through (hiding it inside its own state change confuses
  /// window managers and the taskbar).
  void WindowWasMinimised();
  /// Every route that closes the window ends here, once: the server goes off
  /// and the tray icon away. The program ends next.
  void WindowClosing();

  /// The local server's port (of interest after starting on port 0).
  uint16_t ServerPort() const { return relay_.relay().ServerPort(); }
  bool ServerActive() const { return relay_.relay().ServerActive(); }

 protected:
  Relay& relay() { return relay_.relay(); }

 private:
  // StartupSteps
  void StartRelay() override;
  std::optional<std::string> CreateLogFileIfMissing() override;
  void ShowErrorBox(const std::string& text) override;
  void ShowWindowNormal() override;

  WindowBackEnd& back_end_;
  UiThread& ui_;
  const layout::Control& server_status_ = layout::Form1Control("Label4");
  const layout::Control& download_count_ = layout::Form1Control("Label5");
  const layout::Control& buffer_count_ = layout::Form1Control("Label7");
  const layout::Control& queue_box_ = layout::Form1Control("Memo1");
  const layout::Control& memo2_ = layout::Form1Control("Memo2");
  size_t queue_lines_ = 0;  // an empty box has no line, though its control counts one
  ProgramRelay& relay_;
};

}  // namespace lumetra
