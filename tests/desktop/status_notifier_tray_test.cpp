// The tray of most Linux desktops today (Plasma, GNOME with the AppIndicator
// extension, the panels of Xfce and LXQt, the Wayland bars): no XEmbed tray
// host, but a StatusNotifierWatcher on the session bus, to which the program
// hands its icon as a StatusNotifierItem. Here a stand-in watcher on a private
// bus plays the panel; the window is looked at on X as in the tray tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "desktop/desktop_fixture.hpp"
#include "desktop/session_bus.hpp"
#include "desktop/status_notifier_item.hpp"
#include "shell_common/texts.hpp"
#include "support/fake_upstream.hpp"
#include "support/raw_socket_client.hpp"
#include "support/reply_gate.hpp"
#include "support/relay_wire.hpp"

namespace lumetra::testing {
namespace {

// No trayer: the icon can only go to the watcher.
class StatusNotifierTrayLinuxTest : public NoTrayFixture {
 protected:
  void SetUp() override {
    if (Launcher::Current().UnderWine()) GTEST_SKIP() << "Wine's tray is its explorer's";
    const std::string missing = MissingTools(SessionBus::RequiredTools());
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
    try {
      upstream_ = std::make_unique<FakeUpstream>(80);
      bus_ = std::make_unique<SessionBus>(folder_.Path(), /*with_watcher=*/true);
    } catch (const std::exception& error) {
      FAIL() << error.what();
    }
    program_environment_.push_back(bus_->Environment());
    NoTrayFixture::SetUp();
  }

  // The item of the program's `nth` registration with the watcher.
  std::unique_ptr<StatusNotifierItemClient> Registered(size_t nth, std::string& service) {
    const auto name = bus_->WaitForRegistrations(nth);
    if (!name) return nullptr;
    service = *name;
    return std::make_unique<StatusNotifierItemClient>(bus_->Address(), service);
  }

  std::unique_ptr<FakeUpstream> upstream_;
  ReplyGate gate_;  // after the upstream: opens before the upstream goes
  std::unique_ptr<SessionBus> bus_;
};

TEST_F(StatusNotifierTrayLinuxTest, StartsAsAnItemAndTravelsBetweenItAndTheWindow) {
  std::string service;
  auto item = Registered(1, service);
  ASSERT_TRUE(item) << "the program registered no item" << bus_->Output() << ProgramOutput();
  const std::vector<int> widths = item->IconWidths();
  for (const int size : {16, 22, 24, 32, 48})
    EXPECT_NE(std::find(widths.begin(), widths.end(), size), widths.end()) << size << " px image missing";
  EXPECT_EQ(item->ToolTipTitle(), "0") << "the tooltip is the bare download count";

  ProgramOnScreen seen = Look();
  EXPECT_FALSE(seen.main_window && seen.main_window->viewable) << "the window shows at start";
  EXPECT_FALSE(AnyOnTaskbar()) << "a task bar entry while in the tray";

  // Twice there and back: the second trip finds everything as the first did.
  for (size_t trip = 1; trip <= 2; ++trip) {
    SCOPED_TRACE("trip " + std::to_string(trip));
    ASSERT_EQ(item->Activate(), "") << "Activate, as a left click on the icon sends it";
    ASSERT_TRUE(WaitFor(
        [](const ProgramOnScreen& s) { return s.main_window && s.main_window->viewable; }, seen))
        << "Activate did not show the window";
    EXPECT_TRUE(OnTaskbar(seen.main_window->id));
    EXPECT_TRUE(WaitUntil([&] { return bus_->SawLeave(service); }))
        << "the item stays while the window shows" << bus_->Output();

    const XWindow window = seen.main_window->id;
    ASSERT_TRUE(Tools().Minimize(window));
    item = Registered(trip + 1, service);
    ASSERT_TRUE(item) << "minimised, the item did not come back" << bus_->Output();
    EXPECT_TRUE(WaitFor(
        [&](const ProgramOnScreen& s) {
          return s.main_window && !s.main_window->viewable && ManagedState(window).empty();
        },
        seen))
        << "minimised, the window must leave (withdrawn)";
    EXPECT_FALSE(AnyOnTaskbar()) << "a task bar entry after minimising";
  }
}

TEST_F(StatusNotifierTrayLinuxTest, TooltipCarriesTheDownloadsInProgress) {
  std::string service;
  auto item = Registered(1, service);
  ASSERT_TRUE(item) << bus_->Output() << ProgramOutput();
  upstream_->SetResponder(gate_.Responder(OkReply("=1.0875")));
  gate_.Close();  // the download stays in progress until the gate opens

  ASSERT_NE(SendAndReadAll(800, kQuotePoll).bytes.find("\r\n\r\nwait"), std::string::npos);
  ASSERT_TRUE(upstream_->WaitForRequests(1));
  EXPECT_TRUE(WaitUntil([&] { return item->ToolTipTitle() == "1"; })) << item->ToolTipTitle();
  gate_.Open();
  EXPECT_TRUE(WaitUntil([&] { return item->ToolTipTitle() == "0"; })) << item->ToolTipTitle();
}

// Qt writes "failed to register ... /MenuBar" (debug output) as it registers:
// it offers the menu's object again each time the icon registers, and the bus
// already holds it from the first time. Only noise: the menu answers on the
// very first registration, which is what this test reads.
TEST_F(StatusNotifierTrayLinuxTest, MenuOfTheFirstRegistrationClosesTheProgram) {
  std::string service;
  auto item = Registered(1, service);
  ASSERT_TRUE(item) << bus_->Output() << ProgramOutput();
  std::string error;
  const auto items = item->MenuItems(error);
  ASSERT_EQ(error, "");
  const auto close = std::find_if(items.begin(), items.end(),
                                  [](const auto& entry) { return entry.second == texts::kCloseMenuItem; });
  ASSERT_NE(close, items.end()) << "no \"" << texts::kCloseMenuItem << "\" in the menu";
  EXPECT_EQ(items.size(), 1u) << "the menu's one item";

  item->ClickMenuItem(close->first);
  EXPECT_EQ(ExitCode(), 0) << ProgramOutput();
  EXPECT_TRUE(Launcher::Current().CopiesRunning(executable_).empty()) << "nothing relaunched, nothing left behind";
}

}  // namespace
}  // namespace lumetra::testing
