// The program on a real X desktop: it starts in the tray, a left click on the
// icon shows the narrow window in front, minimising sends it back, and every
// way of closing it ends the program with exit code 0. Without a tray host the
// window stays reachable.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <chrono>
#include <string>
#include <thread>

#include "desktop/desktop_fixture.hpp"
#include "support/fake_upstream.hpp"
#include "support/raw_socket_client.hpp"
#include "shell_common/form_layout.hpp"

namespace lumetra::testing {
namespace {

// The display density the program runs at (the Windows program's test at
// 150 % names 144); the layout table's places are at 96.
int ExpectedDpi() {
  const char* dpi = std::getenv("LUMETRA_EXPECTED_DPI");
  return dpi != nullptr ? std::atoi(dpi) : 96;
}
// `length` at 96 dpi on this display, rounded to the nearest pixel as the
// Windows program's MulDiv does.
int Scaled(int length) { return (length * ExpectedDpi() + 48) / 96; }
const int kClientWidth = Scaled(layout::kClientWidth);
const int kClientHeight = Scaled(layout::kClientHeight);

bool Lists(const std::string& list, const std::string& item) {
  return list.find(item) != std::string::npos;
}

// Width and height from a PNG file's header; {0, 0} when it is no PNG.
std::array<uint32_t, 2> PngSize(const std::filesystem::path& png) {
  std::ifstream file(png, std::ios::binary);
  std::array<unsigned char, 24> head{};
  if (!file.read(reinterpret_cast<char*>(head.data()), head.size())) return {0, 0};
  if (head[1] != 'P' || head[2] != 'N' || head[3] != 'G') return {0, 0};
  auto big_endian = [&](size_t at) {
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 |
           uint32_t{head[at + 3]};
  };
  return {big_endian(16), big_endian(20)};
}

class TrayWindowTest : public DesktopFixture {
 protected:
  // The state Shown as the design has it: in front, the strip's size, the
  // frame at the screen's top left, a task bar entry, no maximise, no resize.
  // `hidden` is the window as it was before it first showed, if it existed.
  void ExpectShownAsDesigned(const WindowInfo& shown, const std::optional<WindowInfo>& hidden) {
    EXPECT_EQ(Tools().WindowList(0, "_NET_ACTIVE_WINDOW"), std::vector<XWindow>{shown.id})
        << "the window is not in front";
    EXPECT_EQ(Tools().Property(shown.id, "_NET_WM_NAME"), kQuotedCaption);
    EXPECT_EQ(shown.width, kClientWidth);
    EXPECT_EQ(shown.height, kClientHeight);
    const auto extents =
        Tools().Property(shown.id, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
    int left = -1, right = -1, top = -1;
    ASSERT_EQ(std::sscanf(extents.c_str(), "%d, %d, %d", &left, &right, &top), 3) << extents;
    if (Launcher::Current().UnderWine()) {
      // Wine places the client area where Windows puts it for a window at
      // the screen's top left, inside Windows' own (thicker) frame; the
      // window manager's frame is drawn around it there. (The Windows tests
      // check the window rectangle itself starts at 0, 0.)
      ASSERT_TRUE(hidden) << "Wine makes the window at start-up";
      EXPECT_EQ(shown.x, hidden->x) << "client area moved; frame extents " << extents;
      EXPECT_EQ(shown.y, hidden->y) << "client area moved; frame extents " << extents;
      EXPECT_GE(shown.x - left, 0) << extents;
      EXPECT_GE(shown.y - top, 0) << extents;
    } else {
      EXPECT_EQ(shown.x - left, 0) << "frame's left edge; frame extents " << extents;
      EXPECT_EQ(shown.y - top, 0) << "frame's top edge; frame extents " << extents;
    }
    EXPECT_TRUE(OnTaskbar(shown.id)) << "a shown window carries the task bar entry";
    const std::string actions = Tools().Property(shown.id, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_TRUE(Lists(actions, "_NET_WM_ACTION_MINIMIZE")) << actions;
    EXPECT_TRUE(Lists(actions, "_NET_WM_ACTION_CLOSE")) << actions;
    EXPECT_FALSE(Lists(actions, "_NET_WM_ACTION_MAXIMIZE")) << actions;
    EXPECT_FALSE(Lists(actions, "_NET_WM_ACTION_RESIZE")) << actions;
  }
};

TEST_F(TrayWindowTest, StartsInTheTrayAndTravelsBetweenTrayAndWindow) {
  ProgramOnScreen seen;
  ASSERT_TRUE(WaitFor([](const ProgramOnScreen& s) { return s.tray_icon.has_value(); }, seen))
      << "no tray icon of ours in the tray host: " << ProgramOutput();
  EXPECT_FALSE(seen.main_window && seen.main_window->viewable) << "the window shows at start";
  EXPECT_FALSE(AnyOnTaskbar()) << "a task bar entry while in the tray";
  const std::optional<WindowInfo> hidden = seen.main_window;  // Qt makes it when first shown

  // Twice there and back: the second trip finds everything as the first did.
  for (int trip = 1; trip <= 2; ++trip) {
    SCOPED_TRACE("trip " + std::to_string(trip));
    WindowInfo shown;
    ASSERT_NO_FATAL_FAILURE(ShowFromTray(shown));
    ASSERT_NO_FATAL_FAILURE(ExpectShownAsDesigned(shown, hidden));
    EXPECT_TRUE(WaitFor([](const ProgramOnScreen& s) { return !s.tray_icon; }, seen))
        << "the tray icon stays while the window shows";
    if (trip == 1) {
      const auto png = Artifact(ExpectedDpi() == 96 ? "window.png" : "window-" + std::to_string(ExpectedDpi()) + "dpi.png");
      ASSERT_TRUE(Tools().Screenshot(shown.id, png, /*with_frame=*/true));
      const auto size = PngSize(png);
      EXPECT_GE(size[0], static_cast<uint32_t>(kClientWidth));
      EXPECT_GE(size[1], static_cast<uint32_t>(kClientHeight));
    }

    ASSERT_TRUE(Tools().Minimize(shown.id));
    EXPECT_TRUE(WaitFor(
        [&](const ProgramOnScreen& s) {
          return s.tray_icon && s.main_window && !s.main_window->viewable &&
                 ManagedState(shown.id).empty();
        },
        seen))
        << "minimised, the window must leave (withdrawn) and the tray icon come back";
    EXPECT_FALSE(AnyOnTaskbar()) << "a task bar entry after minimising";
  }
}

// A display that stalls after start (a hung X server, a stalled ssh -X link,
// a stuck driver) holds up the window, never the indicators: with the X
// server stopped while the window shows, new keys are still fetched and
// handed out; the window catches up once the server runs again.
TEST_F(TrayWindowTest, KeysAreFetchedWhileTheDisplayStalls) {
  FakeUpstream upstream(80);
  upstream.SetResponder([](const SeenRequest& request) { return UpstreamAction::Reply(OkReply("=" + request.target)); });
  const auto poll = [](const std::string& key) {
    return SendAndReadAll(800, "GET /q?" + key + "#x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").bytes;
  };
  const auto served = [&poll](const std::string& key) {
    std::string reply;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      reply = poll(key);
      if (reply.find("\r\n\r\nwait") == std::string::npos) break;
    }
    return reply.substr(reply.find("\r\n\r\n") + 4);
  };
  ProgramOnScreen seen;
  ASSERT_TRUE(WaitFor([](const ProgramOnScreen& s) { return s.tray_icon.has_value(); }, seen)) << ProgramOutput();
  WindowInfo shown;
  ASSERT_NO_FATAL_FAILURE(ShowFromTray(shown));  // its counters now paint on every change
  EXPECT_EQ(served("k0"), "/q?x");

  session_->StopServer();
  struct Resume {
    XSession& session;
    ~Resume() { session.ContinueServer(); }
  } resume{*session_};
  for (const char* key : {"k1", "k2", "k3", "k4"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(served(key), "/q?x");
  }
}

// The tray goes away with every icon in it and comes back: on Windows when
// Explorer restarts (here its two steps played by a helper: our icon dropped,
// then "TaskbarCreated" announced, as Wine's explorer cannot restart), on
// Linux when the tray host does. The icon docks again and still works.
TEST_F(TrayWindowTest, IconDocksAgainWhenTheTrayComesBack) {
  ProgramOnScreen seen;
  ASSERT_TRUE(WaitFor([](const ProgramOnScreen& s) { return s.tray_icon.has_value(); }, seen))
      << "no tray icon of ours in the tray host: " << ProgramOutput();
  const char* explorer_restart = std::getenv("LUMETRA_WINE_EXPLORER_RESTART");
  if (Launcher::Current().UnderWine()) {
    ASSERT_NE(explorer_restart, nullptr) << "LUMETRA_WINE_EXPLORER_RESTART names no helper";
    ASSERT_EQ(session_->RunOnDisplay("wine", {explorer_restart, "drop"}), 0);
  } else {
    ASSERT_NO_THROW(session_->EndTrayHost());
  }
  EXPECT_TRUE(WaitFor([](const ProgramOnScreen& s) { return !s.tray_icon; }, seen)) << "the icon stayed";
  EXPECT_FALSE(seen.main_window && seen.main_window->viewable) << "the window showed while the tray was gone";

  if (Launcher::Current().UnderWine()) {
    ASSERT_EQ(session_->RunOnDisplay("wine", {explorer_restart, "announce"}), 0);
  } else {
    ASSERT_NO_THROW(session_->StartTrayHostAgain());
  }
  ASSERT_TRUE(WaitFor([](const ProgramOnScreen& s) { return s.tray_icon.has_value(); }, seen))
      << "the icon did not dock again: " << ProgramOutput();
  EXPECT_FALSE(AnyOnTaskbar()) << "a task bar entry while in the tray";
  WindowInfo shown;
  ASSERT_NO_FATAL_FAILURE(ShowFromTray(shown));
  EXPECT_EQ(shown.width, kClientWidth);
}

enum class Ending { kTrayMenu, kExitButton, kCloseButton };

struct EndingCase {
  const char* name;
  Ending route;
};

class EndingTest : public DesktopFixture, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, EndsTheProgramWithExitCodeZero) {
  ProgramOnScreen seen;
  WindowInfo shown;
  switch (GetParam().route) {
    case Ending::kTrayMenu:
      ASSERT_TRUE(ClickTrayIcon(3));
      ASSERT_TRUE(WaitFor([](const ProgramOnScreen& s) { return s.popup.has_value(); }, seen))
          << "a right click on the tray icon opened no menu";
      EXPECT_FALSE(seen.main_window && seen.main_window->viewable)
          << "a right click showed the window";
      EXPECT_TRUE(Tools().Screenshot(seen.popup->id, Artifact("tray-menu.png"), false));
      // "закрыть" is the menu's one item: it fills the menu.
      ASSERT_TRUE(ClickWhereShown(seen.popup->id, 1));
      break;
    case Ending::kExitButton: {
      ASSERT_NO_FATAL_FAILURE(ShowFromTray(shown));
      // In the middle of "выйти".
      const layout::Control& exit = layout::Form1Control("Button1");
      ASSERT_TRUE(ClickWhereShown(shown.id, 1, exit.left + exit.width / 2, exit.top + exit.height / 2));
      break;
    }
    case Ending::kCloseButton:
      ASSERT_NO_FATAL_FAILURE(ShowFromTray(shown));
      ASSERT_TRUE(Tools().Close(shown.id));
      break;
  }
  EXPECT_EQ(ExitCode(), 0) << ProgramOutput();
  EXPECT_TRUE(Launcher::Current().CopiesRunning(executable_).empty()) << "nothing relaunched, nothing left behind";
}

INSTANTIATE_TEST_SUITE_P(Routes, EndingTest,
                         ::testing::Values(EndingCase{"TrayMenuClose", Ending::kTrayMenu},
                                           EndingCase{"ExitButton", Ending::kExitButton},
                                           EndingCase{"WindowCloseButton", Ending::kCloseButton}),
                         [](const auto& info) { return std::string(info.param.name); });

class NoTrayHostLinuxTest : public NoTrayFixture {};

TEST_F(NoTrayHostLinuxTest, MinimisingLeavesTheWindowIconifiedAndReachable) {
  ProgramOnScreen seen;
  // With no tray to hide in, start-up leaves the window iconified instead.
  ASSERT_TRUE(WaitFor(
      [&](const ProgramOnScreen& s) {
        return s.main_window && ManagedState(s.main_window->id) == "Iconic";
      },
      seen))
      << ProgramOutput();
  const XWindow window = seen.main_window->id;

  for (int trip = 1; trip <= 2; ++trip) {
    SCOPED_TRACE("trip " + std::to_string(trip));
    EXPECT_TRUE(OnTaskbar(window)) << "an iconified window stays listed for the user";
    // The user brings it back through the window manager, as from a task bar.
    ASSERT_TRUE(Tools().Activate(window));
    ASSERT_TRUE(WaitFor(
        [](const ProgramOnScreen& s) { return s.main_window && s.main_window->viewable; }, seen))
        << "the iconified window could not be brought back";
    EXPECT_EQ(seen.main_window->width, kClientWidth);
    EXPECT_EQ(seen.main_window->height, kClientHeight);

    ASSERT_TRUE(Tools().Minimize(window));
    EXPECT_TRUE(WaitFor(
        [&](const ProgramOnScreen& s) {
          return s.main_window && !s.main_window->viewable && ManagedState(window) == "Iconic";
        },
        seen))
        << "minimised without a tray, the window must stay iconified, not withdrawn";
  }
  ASSERT_TRUE(Tools().Close(window));
  EXPECT_EQ(ExitCode(), 0) << ProgramOutput();
}

}  // namespace
}  // namespace lumetra::testing
