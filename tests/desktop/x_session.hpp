#pragma once
// A small desktop of its own for one test: Xvfb on a display number it picks
// itself, openbox as the window manager and, when asked for, trayer as the
// system tray host, and for the Windows program Wine's own desktop processes
// (its wineserver and explorer, which hosts the program's tray icons) on that
// display. Everything is ended again on destruction.

#include <sys/types.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/x_pointer.hpp"
#include "desktop/x_tools.hpp"
#include "support/process.hpp"

namespace lumetra::testing {

class XSession {
 public:
  /// The tools a session and the tests on it need.
  static std::vector<std::string> RequiredTools();

  /// Starts the server and the window manager, then the tray host when
  /// `with_tray`, each waited for until it is ready. Throws std::runtime_error
  /// with the programs' own messages when one of them does not come up.
  explicit XSession(bool with_tray);
  /// Ends the programs in the reverse order of their start.
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  XTools& Tools() { return tools_; }
  XPointer& Pointer() { return *pointer_; }
  const std::filesystem::path& Scratch() const { return scratch_.Path(); }
  /// Starts a wineserver for the prefix WINEPREFIX names and boots it, so
  /// that Wine's explorer runs on this display. Throws std::runtime_error
  /// when Wine does not come up. The wineserver ends before the session.
  void StartWine();
  /// Wine's explorer's windows on this display; empty without Wine.
  std::vector<XWindow> WineExplorerWindows();

  /// The tray host's own windows (the icons it embeds lie inside them); empty without one.
  std::vector<XWindow> TrayHostWindows();
  /// Ends the tray host and waits until the tray is unowned.
  void EndTrayHost();
  /// Starts the tray host again after EndTrayHost.
  void StartTrayHostAgain() { StartTrayHost(); }
  /// Stops the X server where it stands (SIGSTOP), as a hung server or a
  /// stalled link to it would; ContinueServer lets it run again.
  void StopServer() { server_->Signal(SIGSTOP); }
  void ContinueServer() { server_->Signal(SIGCONT); }
  /// Runs `tool` on this display to its end; its exit code, -1 when it ran
  /// past a minute (and was ended).
  int RunOnDisplay(const std::string& tool, std::vector<std::string> arguments);

 private:
  void StartServer();
  void StartWindowManager();
  void StartTrayHost();
  ProcessOptions OnDisplay(const std::string& tool, std::vector<std::string> arguments,
                           const std::string& log) const;
  std::string Log(const std::string& name) const;

  TempFolder scratch_{"lumetra-desktop"};
  XTools tools_{"", scratch_.Path()};
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<XPointer> pointer_;
  std::unique_ptr<ChildProcess> window_manager_;
  std::unique_ptr<ChildProcess> tray_host_;
  bool wine_started_ = false;
};

/// True when a program on `display` owns the system tray selection of the
/// default screen, i.e. a tray icon started now would be embedded.
bool SystemTrayOwned(const std::string& display);

}  // namespace lumetra::testing
