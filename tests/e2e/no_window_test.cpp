// The Linux program where no window system can be reached although one is
// named: a stale DISPLAY, a Wayland socket with no compositor behind it. It
// must not abort (Qt's own answer, with advice to reinstall): it serves the
// indicators without a window and says why in one line on stderr.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "e2e/relay_fixture.hpp"
#include "support/fake_upstream.hpp"

namespace lumetra::testing {
namespace {

struct NoWindowCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  const char* line;  // the one line expected on stderr
};
void PrintTo(const NoWindowCase& c, std::ostream* out) { *out << c.name; }

class NoWindowTest : public RelayFixture, public ::testing::WithParamInterface<NoWindowCase> {
 protected:
  void SetUp() override {
    if (Launcher::Current().UnderWine())
      GTEST_SKIP() << "the Windows program has no window system to choose";
    StandInForTheUpstream();
  }
};

TEST_P(NoWindowTest, ServesWithoutAWindowAndSaysWhyInOneLine) {
  upstream_->Enqueue(UpstreamAction::Reply(OkReply("=1.0875")));
  // A display number no X server has in this namespace; the Wayland socket
  // names nothing in the program's runtime folder.
  StartRelay([](ProcessOptions& options) {
    // An X11 or Wayland session of the machine the test runs on would choose the order.
    options.unset_environment.push_back("XDG_SESSION_TYPE");
    for (const auto& variable : GetParam().environment) options.set_environment.push_back(variable);
  });

  EXPECT_EQ(GetRaw("/quotes?eurusd#tf=5"), kWaitReply);
  EXPECT_EQ(ReplyBody(PollUntilServed("/quotes?eurusd#tf=5")), "1.0875");
  EXPECT_TRUE(relay_->Running());

  const std::string output = ReadFileText(folder_.Path() / "stderr.txt");
  EXPECT_EQ(output, std::string(GetParam().line) + "\n")
      << "one line, and none of Qt's own about plugins it could not load";
  EXPECT_EQ(Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, NoWindowTest,
    ::testing::Values(
        NoWindowCase{"StaleXDisplay",
                     {{"DISPLAY", ":4095"}},
                     "Quorvex Lumetra: no window: could not open X display \":4095\" (could not "
                     "connect to display :4095); serving polls without a window"},
        NoWindowCase{"WaylandWithoutCompositor",
                     {{"WAYLAND_DISPLAY", "wayland-lumetra-gone"}},
                     "Quorvex Lumetra: no window: could not open Wayland display "
                     "\"wayland-lumetra-gone\" (Failed to create wl_display (No such file or "
                     "directory)); serving polls without a window"},
        NoWindowCase{"NeitherOpens",
                     {{"DISPLAY", ":4095"}, {"WAYLAND_DISPLAY", "wayland-lumetra-gone"}},
                     "Quorvex Lumetra: no window: could not open Wayland display "
                     "\"wayland-lumetra-gone\" nor X display \":4095\" (Failed to create "
                     "wl_display (No such file or directory); could not connect to display "
                     ":4095); serving polls without a window"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumetra::testing
