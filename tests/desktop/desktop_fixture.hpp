#pragma once
// The real program on a desktop of its own: a copy of the executable in a
// temporary folder, started on a fresh X session (with or without a tray
// host) in the private network namespace the desktop tests run in, looked at
// and driven the way a person would. The program is the Linux build, or the
// Windows build under Wine when LUMETRA_WINE_EXECUTABLE names it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/x_session.hpp"
#include "desktop/x_tools.hpp"
#include "support/launcher.hpp"
#include "support/process.hpp"
#include "support/relay_wire.hpp"

namespace lumetra::testing {

/// The window's caption as xprop writes it.
inline constexpr const char* kQuotedCaption = "\"Quorvex Lumetra\"";

/// What the desktop shows of the program at one moment.
struct ProgramOnScreen {
  std::optional<WindowInfo> tray_icon;  ///< ours, embedded in the tray host, viewable
  std::optional<WindowInfo>
      main_window;                  ///< ours, managed, titled "Quorvex Lumetra"; maybe unmapped
  std::optional<WindowInfo> popup;  ///< ours, viewable, placed by itself outside the tray
};

class DesktopFixture : public ::testing::Test {
 protected:
  /// Whether the session has a tray host.
  virtual bool WithTray() const { return true; }

  /// Skips when an X tool is missing; starts the session and the program and
  /// waits until its local server answers.
  void SetUp() override;
  /// Ends the program (SIGTERM, or Wine's close message) if a test left it
  /// running, then the session.
  void TearDown() override;

  /// Looks at the program's windows now.
  ProgramOnScreen Look();
  /// Looks until `wanted` holds or the deadline passes; then the result
  /// describes every window of the program. `seen` holds the last look.
  ::testing::AssertionResult WaitFor(const std::function<bool(const ProgramOnScreen&)>& wanted,
                                     ProgramOnScreen& seen);

  /// Every window of the program with its place, state and title, for
  /// failure messages.
  std::string DescribeWindows();
  /// True when a task bar would show `window`: the window manager lists it
  /// and it does not ask to be left out.
  bool OnTaskbar(XWindow window);
  /// True when any window of the program is OnTaskbar.
  bool AnyOnTaskbar();
  /// The window manager's state of `window` as WM_STATE gives it: "Normal",
  /// "Iconic", or empty when it is withdrawn (not managed).
  std::string ManagedState(XWindow window);

  /// Clicks `button` at `x`, `y` inside `window` (its middle when not
  /// given) once the screen shows the window there, as a person clicks what
  /// they see: not while, say, the tray host is still laying an icon out.
  ::testing::AssertionResult ClickWhereShown(XWindow window, int button,
                                             std::optional<int> x = std::nullopt,
                                             std::optional<int> y = std::nullopt);
  /// Clicks `button` on the middle of our tray icon once it shows in the tray.
  ::testing::AssertionResult ClickTrayIcon(int button);
  /// Left click on the tray icon, then waits until the window shows; `shown` is it.
  void ShowFromTray(WindowInfo& shown);
  /// Waits for the program's end and returns its exit code (-1 while it runs on).
  int ExitCode();

  /// Where screenshots are kept for people to look at: LUMETRA_ARTIFACTS_DIR,
  /// else the build's artifacts folder.
  static std::filesystem::path Artifact(const std::string& name);

  XTools& Tools() { return session_->Tools(); }
  XPointer& Pointer() { return session_->Pointer(); }
  pid_t Pid() const { return program_->Pid(); }
  std::string ProgramOutput() const;

  /// Set before SetUp: more variables for the program (a session bus, say).
  std::vector<std::pair<std::string, std::string>> program_environment_;

  TempFolder folder_{"lumetra-window"};
  std::unique_ptr<XSession> session_;
  std::filesystem::path executable_;
  std::unique_ptr<ChildProcess> program_;  // after the session: ends before it
};

class NoTrayFixture : public DesktopFixture {
 protected:
  bool WithTray() const override { return false; }
};

}  // namespace lumetra::testing
