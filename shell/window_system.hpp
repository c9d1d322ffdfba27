#pragma once
// Which window system the program opens, and what it does when none opens.
// The relay's job is the indicators; the window is only how it shows itself.
// So a display that cannot be opened (a stale DISPLAY, a Wayland socket with
// no compositor behind it, a platform plugin that does not start) must not end
// the program: Qt is handed a list of platforms that ends in "offscreen", and
// the program then serves without a window and says why in one line. Nor may
// one keep it from serving: a display that does not answer within seconds,
// and a platform that would abort where it cannot start, are left out of the
// list first (shell/display_probe.hpp).

#include <QString>

#include <string>
#include <vector>

namespace lumetra {

/// The variables that decide the window system, as the process got them.
struct DisplayEnvironment {
  std::string qt_platform;      ///< QT_QPA_PLATFORM: the user's own choice
  std::string x_display;        ///< DISPLAY
  std::string wayland_display;  ///< WAYLAND_DISPLAY
  std::string session_type;     ///< XDG_SESSION_TYPE

  static DisplayEnvironment OfProcess();
};

/// The platforms for Qt to try, in order, as QT_QPA_PLATFORM takes them
/// ("wayland;xcb;offscreen"). A platform is tried only when its display is
/// named; Wayland first when both are, as Qt itself would, unless the session
/// says it is X11. The user's own QT_QPA_PLATFORM stays first, and is kept as
/// it is when it already names a platform without a window ("offscreen",
/// "minimal"). Without any display, just "offscreen".
std::string PlatformsToTry(const DisplayEnvironment& environment);

/// The line said on stderr when Qt had to fall back to "offscreen" although
/// a display was named: which displays were tried and what Qt said of each.
/// Empty when the program got the window system it asked for, or asked for none.
std::string NoWindowLine(const DisplayEnvironment& environment, const QString& platform_opened,
                         const std::vector<std::string>& reasons);

/// Opening the window system around the QApplication's construction: made
/// before any thread is started (reads the variables), opened before the
/// QApplication (asks the displays, sets QT_QPA_PLATFORM, holds back Qt's
/// messages about platforms that did not open: they would tell the user to
/// reinstall), finished after it (lets Qt's messages through again and says
/// the one line if there is no window).
class WindowSystemOpening {
 public:
  WindowSystemOpening();
  ~WindowSystemOpening();
  WindowSystemOpening(const WindowSystemOpening&) = delete;
  WindowSystemOpening& operator=(const WindowSystemOpening&) = delete;

  /// Asks the displays named, which may take seconds each: call it once the
  /// relay serves. (Where a platform must be started in a forked child, the
  /// constructor has asked already, before any thread.)
  void Open();

  /// Call once the QApplication exists.
  void Finish();

 private:
  DisplayEnvironment environment_;
  std::vector<std::string> left_out_reasons_;  // of platforms Qt was not handed
  bool opened_ = false;
  bool holding_ = false;  // Qt's messages go to the holding handler
  bool finished_ = false;
};

}  // namespace lumetra
