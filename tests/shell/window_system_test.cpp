/*
 * Pins down two functions that work from the same DisplayEnvironment. One turns it into a
 * semicolon-separated list of Qt platforms to try in turn; the other takes the platform that
 * opened in the end and words one line about the displays that did not, or gives an empty string.
 * Both tests walk a table and compare whole strings, so order and punctuation count. The
 * environments are literals handed in as arguments, so a case does not depend on the desktop the
 * test runs on. The two functions have to agree on order: an X11 session puts X before Wayland in
 * the list and in the line alike.
 */
#include "shell/window_system.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

// The user's own platforms lead, the named displays follow without repeating them, and offscreen
// closes the list. A user's list that already holds offscreen or minimal is kept as it stands,
// with no display added.
TEST(WindowSystemTest, PlatformsAreTriedForTheDisplaysNamedAndEndWithoutAWindow) {
  struct Case {
    const char* name;
    DisplayEnvironment environment;  // QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE
    const char* platforms;
  };
  // With xcb asked for and both displays named, xcb moves to the front and is dropped from its
  // later place: xcb;wayland;offscreen. Arguments do not hide a repeat, so xcb:dpi=96 with DISPLAY
  // set gains no second xcb.
  const Case cases[] = {
      {"no display at all", {"", "", "", ""}, "offscreen"},
      {"X alone", {"", ":0", "", ""}, "xcb;offscreen"},
      {"Wayland alone", {"", "", "wayland-0", ""}, "wayland;offscreen"},
      {"both: Wayland first, as Qt chooses", {"", ":0", "wayland-0", ""}, "wayland;xcb;offscreen"},
      {"both in a Wayland session", {"", ":0", "wayland-0", "wayland"}, "wayland;xcb;offscreen"},
      {"both in an X11 session", {"", ":0", "wayland-0", "x11"}, "xcb;wayland;offscreen"},
      {"the user's platform first", {"xcb", ":0", "wayland-0", ""}, "xcb;wayland;offscreen"},
      {"the user's with arguments", {"xcb:dpi=96", ":0", "", ""}, "xcb:dpi=96;offscreen"},
      {"the user's list", {"wayland;xcb", ":0", "w", ""}, "wayland;xcb;offscreen"},
      {"the user asked for no window", {"offscreen", ":0", "", ""}, "offscreen"},
      {"minimal never fails either", {"minimal", "", "", ""}, "minimal"},
      {"the user's list with a way out", {"xcb;minimal", ":0", "w", ""}, "xcb;minimal"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlatformsToTry(c.environment), c.platforms) << c.name;
  }
}

// A line is due only when the platform that opened draws no window although a display or a
// windowed platform was named. Named displays are reported by their values; the user's platform is
// reported only when there is no display to name.
TEST(WindowSystemTest, OneLineSaysWhichDisplaysCouldNotBeOpenedAndWhy) {
  struct Case {
    const char* name;
    DisplayEnvironment environment;
    const char* opened;
    // Joined with "; " inside one pair of brackets, in the order given; with no reasons the
    // brackets go too.
    std::vector<std::string> reasons;
    const char* line;  // empty: nothing to say
  };
  const Case cases[] = {
      {"stale X display", {"", ":4095", "", ""}, "offscreen", {"could not connect to display :4095"},
       "Quorvex Lumetra: no window: could not open X display \":4095\" (could not connect to "
       "display :4095); serving polls without a window"},
      {"Wayland socket without a compositor", {"", "", "gone", ""}, "offscreen", {},
       "Quorvex Lumetra: no window: could not open Wayland display \"gone\"; serving polls "
       "without a window"},
      {"neither", {"", ":1", "gone", ""}, "offscreen", {"a", "b"},
       "Quorvex Lumetra: no window: could not open Wayland display \"gone\" nor X display \":1\" "
       "(a; b); serving polls without a window"},
      {"the user's platform without a display",
       {"xcb", "", "", ""},
       "offscreen",
       {},
       "Quorvex Lumetra: no window: could not open platform \"xcb\"; serving polls without a "
       "window"},
      {"the fresh copy after a restart says it again",
       {"wayland;xcb;offscreen", ":1", "gone", ""},
       "offscreen",
       {},
       "Quorvex Lumetra: no window: could not open Wayland display \"gone\" nor X display \":1\"; "
       "serving polls without a window"},
      {"in an X11 session X is tried first, and named first",
       {"", ":1", "gone", "x11"},
       "offscreen",
       {"x", "w"},
       "Quorvex Lumetra: no window: could not open X display \":1\" nor Wayland display \"gone\" "
       "(x; w); serving polls without a window"},
      {"the fresh copy names the user's platform as the user did",
       {"xcb;offscreen", "", "", ""},
       "offscreen",
       {},
       "Quorvex Lumetra: no window: could not open platform \"xcb\"; serving polls without a "
       "window"},
      {"a window opened", {"", ":0", "", ""}, "xcb", {}, ""},
      {"Wayland failed, X opened", {"", ":0", "gone", ""}, "xcb", {"Failed"}, ""},
      {"no display named", {"", "", "", ""}, "offscreen", {}, ""},
      {"the user asked for none", {"offscreen", ":0", "", ""}, "offscreen", {}, ""},
      {"the user asked for minimal", {"minimal", ":0", "", ""}, "minimal", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NoWindowLine(c.environment, QString::fromLatin1(c.opened), c.reasons), c.line) << c.name;
  }
}

}  // namespace
}  // namespace lumetra
