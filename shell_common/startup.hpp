#pragma once
// What the program does right after its window is built, the same on every
// platform: switch the server on (or end, when the port cannot be had), show
// the status, make sure log.txt exists (or stay in view and say why), then go
// to the tray. Each shell supplies the steps; the order and the outcomes live
// here once.

#include <optional>
#include <string>

namespace lumetra {

enum class StartupOutcome {
  kInTray,          ///< the normal end of start-up
  kWindowShown,     ///< log.txt could not be created: the window is shown, no tray icon
  kServerNotBound,  ///< the program must end with kServerNotBoundExitCode
};

/// The exit code of a program whose server could not bind its port.
inline constexpr int kServerNotBoundExitCode = 1;

/// The platform's part of start-up. Every step runs on the UI thread.
class StartupSteps {
 public:
  virtual ~StartupSteps() = default;
  /// Empties the reply buffer, creates DownloadLock, switches the server on.
  /// Throws net::BindError when the address cannot be bound.
  virtual void StartRelay() = 0;
  virtual void ShowServerStatus() = 0;
  /// Creates log.txt when it is missing; the reason, in UTF-8, when it cannot.
  virtual std::optional<std::string> CreateLogFileIfMissing() = 0;
  /// An error box titled texts::kErrorBoxTitle; returns once dismissed.
  virtual void ShowErrorBox(const std::string& text) = 0;
  /// The window at its normal size and place.
  virtual void ShowWindowNormal() = 0;
  /// The tray icon instead of the window (minimised where there is no tray).
  virtual void HideToTray() = 0;
};

/// Runs start-up once, showing its error boxes. On kServerNotBound the
/// program ends with kServerNotBoundExitCode; on kWindowShown the server
/// stays on and the window in view.
StartupOutcome RunStartup(StartupSteps& steps);

}  // namespace lumetra
