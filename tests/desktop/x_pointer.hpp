#pragma once
// The pointer of a test desktop, moved as a person moves it: it clicks a
// window only where the screen shows that window, and it checks and clicks in
// one step that no other program on the display can come between. A tray
// host lays a newly docked icon out a moment after it embeds and maps it
// (first into a 1x1 socket at the host's corner, then at its place): a click
// aimed from an earlier look lands on the host instead.

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/x_tools.hpp"

namespace lumetra::testing {

class XPointer {
 public:
  /// Connects to `display`. Throws std::runtime_error when it cannot, or
  /// when the server lacks the XTEST extension.
  explicit XPointer(const std::string& display);

  enum class Click {
    kDone,      ///< pressed and released where the window shows
    kNotShown,  ///< at that point the screen shows another window: nothing clicked
    kGone,      ///< the window does not exist (any more): nothing clicked
  };

  /// Clicks `button` (1 left, 3 right) at `x`, `y` inside `window`, in its
  /// own coordinates (its middle when nullopt), if that point of the screen
  /// shows `window` or one of its children at this moment.
  Click ClickInside(XWindow window, int button, std::optional<int> x = std::nullopt,
                    std::optional<int> y = std::nullopt);

 private:
  /// The deepest mapped window at `x`, `y` of the root.
  xcb_window_t WindowAt(int x, int y);
  /// True when `inner` is `outer` or lies inside it.
  bool Within(xcb_window_t inner, xcb_window_t outer);

  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
  xcb_window_t root_ = 0;
};

}  // namespace lumetra::testing
