#pragma once
// Form1 as both programs have it, whatever draws it: the server status, the
// broker's two counters and the tray hint, the queue box, the trips between
// window and tray, start-up, the window's commands, and the path a failed
// download takes. It owns the relay. A platform supplies the drawing and the
// system calls (WindowBackEnd) and routes its events here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "broker/failure_handling.hpp"
#include "broker/relay.hpp"
#include "broker/ui_bridge.hpp"
#include "shell_common/form_layout.hpp"
#include "shell_common/startup.hpp"
#include "shell_common/window_back_end.hpp"

namespace lumetra {

class StatusWindow : public StatusView, private StartupSteps, private FailureHandling {
 public:
  using StartupOutcome = lumetra::StartupOutcome;

  /// Nothing runs yet. `ui` outlives the window; `back_end` (the derived
  /// class, as both programs have it) switches the server off first thing in
  /// its destructor, so that nothing of the relay calls into it while its
  /// members go. Failed downloads go to `failure_stand_in` instead when it is
  /// set (tests).
  StatusWindow(WindowBackEnd& back_end, UiThread& ui, RelayConfig relay,
               FailureHandling* failure_stand_in = nullptr);
  StatusWindow(const StatusWindow&) = delete;
  StatusWindow& operator=(const StatusWindow&) = delete;

  /// Start-up (RunStartup), once, right after the back end has built the window.
  StartupOutcome FormCreate();

  // StatusView: the UI thread only.
  void ShowServerStatus() override;  // a start-up step too
  void ShowActiveDownloads(int active_downloads) override;
  void ShowBufferCount(int buffer_count) override;
  void ChangePendingQueue(const QueueLinesChange& change) override;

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
  uint16_t ServerPort() const { return relay_.ServerPort(); }
  bool ServerActive() const { return relay_.ServerActive(); }

 protected:
  Relay& relay() { return relay_; }

 private:
  // StartupSteps
  void StartRelay() override;
  std::optional<std::string> CreateLogFileIfMissing() override;
  void ShowErrorBox(const std::string& text) override;
  void ShowWindowNormal() override;
  // FailureHandling: on the failing worker's thread.
  void WriteErrorLog(const std::string& entry) override;
  void Restart() override;

  WindowBackEnd& back_end_;
  UiThread& ui_;
  const layout::Control& server_status_ = layout::Form1Control("Label4");
  const layout::Control& download_count_ = layout::Form1Control("Label5");
  const layout::Control& buffer_count_ = layout::Form1Control("Label7");
  const layout::Control& queue_box_ = layout::Form1Control("Memo1");
  const layout::Control& memo2_ = layout::Form1Control("Memo2");
  size_t queue_lines_ = 0;  // an empty box has no line, though its control counts one
  Relay relay_;
};

}  // namespace lumetra
