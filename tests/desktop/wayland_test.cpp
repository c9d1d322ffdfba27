// The program on a Wayland session (weston, headless), on Qt's own Wayland
// platform: it serves polls, and its window stays within the user's reach.
// With no tray host it shows minimised, as on X11 without a tray; with a
// StatusNotifierWatcher on the session bus it starts as an item, and
// Activate shows the window.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/session_bus.hpp"
#include "desktop/status_notifier_item.hpp"
#include "desktop/wayland_session.hpp"
#include "desktop/x_tools.hpp"
#include "support/fake_upstream.hpp"
#include "support/launcher.hpp"
#include "support/process.hpp"
#include "support/raw_socket_client.hpp"
#include "support/relay_wire.hpp"

namespace lumetra::testing {
namespace {

using std::chrono::seconds;

class WaylandLinuxTest : public ::testing::Test {
 protected:
  virtual bool WithWatcher() const { return false; }

  void SetUp() override {
    if (Launcher::Current().UnderWine()) GTEST_SKIP() << "the Windows program runs on Wine's X11 driver";
    std::vector<std::string> tools = WaylandSession::RequiredTools();
    if (WithWatcher()) tools.push_back("dbus-daemon");
    const std::string missing = MissingTools(tools);
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
    if (!PortRefuses("127.0.0.1", kRelayPort))
      GTEST_SKIP() << "127.0.0.1:800 is taken: run through ctest (private network namespace)";
    ProcessOptions options = Launcher::Current().Command(folder_.CopyIn(Launcher::Current().Executable()));
    try {
      upstream_ = std::make_unique<FakeUpstream>(80);
      session_ = std::make_unique<WaylandSession>(folder_.Path());
      if (WithWatcher()) {
        bus_ = std::make_unique<SessionBus>(folder_.Path(), /*with_watcher=*/true);
        options.set_environment.push_back(bus_->Environment());
      }
    } catch (const std::exception& error) {
      FAIL() << error.what();
    }
    for (const auto& variable : session_->Environment()) options.set_environment.push_back(variable);
    // No X server to fall back to, and no session bus but ours.
    options.unset_environment = {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
    options.working_folder = folder_.Path().string();
    options.stderr_path = (folder_.Path() / "stderr.txt").string();
    program_ = std::make_unique<ChildProcess>(options);
    ASSERT_TRUE(WaitForPort("127.0.0.1", kRelayPort, seconds(60), program_.get()))
        << "the program did not come up: " << Trace() << session_->Output();
  }

  void TearDown() override {
    if (program_ && program_->Running()) {
      program_->Signal(SIGTERM);
      program_->WaitForExit(seconds(30));
    }
  }

  std::string Trace() const { return ReadFileText(folder_.Path() / "stderr.txt"); }

  // Waits until the window in the program's trace is as `wanted` says.
  ::testing::AssertionResult WaitForWindow(const std::function<bool(const WaylandWindow&)>& wanted) {
    WaylandWindow window;
    if (WaitUntil([&] { return wanted(window = MainWindowInTrace(Trace())); }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "window: exists " << window.exists << ", content "
                                         << window.has_content << ", minimise asked "
                                         << window.minimise_asked;
  }

  // A poll answered "wait", its download made, and the reply handed out.
  void ExpectPollsServed() {
    upstream_->Enqueue(UpstreamAction::Reply(OkReply("=1.0875")));
    EXPECT_NE(SendAndReadAll(kRelayPort, kQuotePoll).bytes.find("\r\n\r\nwait"), std::string::npos);
    std::string reply;
    EXPECT_TRUE(WaitUntil([&] {
      reply = SendAndReadAll(kRelayPort, kQuotePoll).bytes;
      return reply.find("\r\n\r\n1.0875") != std::string::npos;
    })) << reply;
  }

  TempFolder folder_{"lumetra-wayland"};  // mode 0700: the runtime folder too
  std::unique_ptr<FakeUpstream> upstream_;
  std::unique_ptr<WaylandSession> session_;
  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<ChildProcess> program_;  // last: ends before the compositor
};

TEST_F(WaylandLinuxTest, WithoutATrayTheWindowShowsMinimised) {
  EXPECT_TRUE(WaitForWindow([](const WaylandWindow& w) { return w.has_content && w.minimise_asked; }))
      << "with no tray to hide in, the window must stay reachable, minimised";
  ExpectPollsServed();
  EXPECT_TRUE(program_->Running());
}

class WaylandTrayLinuxTest : public WaylandLinuxTest {
 protected:
  bool WithWatcher() const override { return true; }
};

TEST_F(WaylandTrayLinuxTest, StartsAsAnItemAndActivateShowsTheWindow) {
  const std::optional<std::string> service = bus_->WaitForRegistrations(1);
  ASSERT_TRUE(service) << "the program registered no item" << bus_->Output();
  ExpectPollsServed();
  EXPECT_FALSE(MainWindowInTrace(Trace()).has_content) << "the window shows at start";

  StatusNotifierItemClient item(bus_->Address(), *service);
  ASSERT_EQ(item.Activate(), "");
  EXPECT_TRUE(WaitForWindow([](const WaylandWindow& w) { return w.has_content && !w.minimise_asked; }))
      << "Activate did not show the window";
  EXPECT_TRUE(WaitUntil([&] { return bus_->SawLeave(*service); })) << "the item stays while the window shows";
}

}  // namespace
}  // namespace lumetra::testing
