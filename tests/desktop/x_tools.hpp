#pragma once
// The X tools a person would use to look at and drive a desktop program
// (xdotool, xwininfo, xprop, wmctrl, ImageMagick's import), run against one
// display, with their answers read into plain values.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

using XWindow = unsigned long;

/// The full path of `tool` found on PATH; empty when it is not installed.
std::string FindTool(const std::string& tool);

/// The tools of `tools` that are not installed, separated by spaces.
std::string MissingTools(const std::vector<std::string>& tools);

/// Asks `condition` again and again until it holds or `timeout` has passed.
/// Returns whether it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

/// One window as xwininfo reports it.
struct WindowInfo {
  XWindow id = 0;
  XWindow parent = 0;
  int x = 0;  ///< absolute upper-left corner of the window itself (the client area)
  int y = 0;
  int width = 0;
  int height = 0;
  bool viewable = false;           ///< mapped and all its ancestors too
  bool override_redirect = false;  ///< placed by its program, not by the window manager
};

class XTools {
 public:
  /// `display` like ":3"; `scratch` a folder for the tools' output.
  XTools(std::string display, std::filesystem::path scratch);

  const std::string& Display() const { return display_; }
  /// The environment every program on this display gets: DISPLAY set,
  /// Wayland left out.
  std::vector<std::pair<std::string, std::string>> Environment() const;

  /// Runs `tool` (found on PATH) with `arguments`; returns its standard
  /// output, or nullopt when it failed or ran longer than 30 s.
  std::optional<std::string> Run(const std::string& tool,
                                 const std::vector<std::string>& arguments);

  /// The window's geometry and state; nullopt when it does not exist (any more).
  std::optional<WindowInfo> Info(XWindow window);
  /// The windows whose _NET_WM_PID is `pid`.
  std::vector<XWindow> WindowsOf(pid_t pid);
  /// The windows whose WM_CLASS class is `name`.
  std::vector<XWindow> WindowsOfClass(const std::string& name);
  /// xprop's value of `property` on `window` (0 = the root window), e.g.
  /// `"Quorvex Lumetra"`, `window id # 0x400003, 0x600013`; empty when unset.
  std::string Property(XWindow window, const std::string& property);
  /// The windows a window-id property lists, e.g. the root's _NET_CLIENT_LIST.
  std::vector<XWindow> WindowList(XWindow window, const std::string& property);
  /// True when `window` is `ancestor` or lies somewhere inside it.
  bool Inside(XWindow window, const std::vector<XWindow>& ancestors);

  /// What a person does with the title bar's buttons, through the window manager.
  bool Minimize(XWindow window);
  bool Activate(XWindow window);
  bool Close(XWindow window);
  /// Saves what the screen shows of `window` as a PNG; `with_frame` adds the
  /// window manager's title bar and border.
  bool Screenshot(XWindow window, const std::filesystem::path& png, bool with_frame);

 private:
  /// xdotool's search with `criteria`.
  std::vector<XWindow> Search(std::vector<std::string> criteria);

  std::string display_;
  std::filesystem::path scratch_;
};

/// Window ids as xprop and xwininfo write them ("0x600013").
std::string HexId(XWindow window);

}  // namespace lumetra::testing
