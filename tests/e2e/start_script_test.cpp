// The start script as a user runs it (scripts/run.sh ends in it): the relay
// built for the default upstream with the sample data server beside it, the
// sample's reply handed out whole on the second poll, and nothing left
// running once the relay has ended, however it ends.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "e2e/relay_fixture.hpp"
#include "support/build_paths.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPoll = "/quote?eurusd#symbol=EURUSD&tf=5";
constexpr const char* kQuote = "EURUSD 1.2073 sample quote for /quote?symbol=EURUSD&tf=5\n";

// The parent of `process` as /proc shows it; 0 when it is gone.
pid_t ParentOf(pid_t process) {
  const std::string stat = ReadFileText("/proc/" + std::to_string(process) + "/stat");
  const size_t name_end = stat.rfind(')');  // the name itself may hold anything
  if (name_end == std::string::npos) return 0;
  pid_t parent = 0;
  char state = 0;
  std::istringstream(stat.substr(name_end + 1)) >> state >> parent;
  return parent;
}

bool Gone(pid_t process) { return kill(process, 0) == -1 && errno == ESRCH; }

struct Ending {
  const char* name;
  bool restart_first;  // a failed download first: the relay runs on as a fresh copy
  void (*end)(pid_t script, pid_t relay);
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class StartScriptLinuxTest : public RestartingRelayFixture, public ::testing::WithParamInterface<Ending> {
 protected:
  void SetUp() override {
    BecomeSubreaper();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!PortRefuses("127.0.0.1", 80)) GTEST_SKIP() << "127.0.0.1:80 is taken";
  }

  void TearDown() override {
    RestartingRelayFixture::TearDown();
    if (sample_ > 0 && !Gone(sample_)) kill(sample_, SIGKILL);  // only after a failure above
  }

  /// Runs the script as its own session, so that a signal to its process
  /// group reaches it all as Ctrl-C in a terminal would; waits until the relay answers.
  void StartScript() {
    program_ = folder_.CopyIn(RelayExecutable());
    ProcessOptions options = Headless(program_, folder_.Path(), "stderr.txt");
    options.executable = "/usr/bin/setsid";
    options.arguments = {"sh", std::string(SourceDir()) + "/scripts/start.sh", BuildDir(), program_.string()};
    options.stdout_path = (folder_.Path() / "stdout.txt").string();
    relay_ = std::make_unique<ChildProcess>(options);
    ASSERT_TRUE(WaitForPort("127.0.0.1", kRelayPort, 60s, relay_.get()))
        << ReadFileText(folder_.Path() / "stdout.txt") << ReadFileText(folder_.Path() / "stderr.txt");
    for (pid_t server : ProcessesRunning(SampleServerExecutable()))
      if (ParentOf(server) == relay_->Pid()) sample_ = server;
  }

  pid_t sample_ = 0;
};

TEST_P(StartScriptLinuxTest, SampleReplyReachesTheSecondPollAndNothingRunsOnceTheRelayHasEnded) {
  StartScript();
  ASSERT_GT(sample_, 0) << "no sample data server beside the relay: " << ReadFileText(folder_.Path() / "stdout.txt");
  auto copies = CopiesRunning();
  ASSERT_EQ(copies.size(), 1u);
  pid_t relay = copies[0];
  if (GetParam().restart_first) {
    // The sample answers so long a target with 414: a failed download.
    EXPECT_EQ(ReplyBody(GetRaw("/quote?k0#symbol=" + std::string(3000, 'a'))), "wait");
    const auto fresh = WaitForFreshCopy(relay);
    ASSERT_TRUE(fresh.has_value());
    relay = *fresh;
  }

  EXPECT_EQ(ReplyBody(GetRaw(kPoll)), "wait");
  EXPECT_EQ(ReplyBody(PollUntilServed(kPoll)), kQuote);  // "wait" until the download is through

  GetParam().end(relay_->Pid(), relay);
  EXPECT_EQ(relay_->WaitForExit(60s), std::optional<int>(0));
  if (GetParam().restart_first) {
    EXPECT_EQ(Reap(relay), std::optional<int>(0));  // orphaned to us
  }
  EXPECT_TRUE(Gone(sample_));
  EXPECT_TRUE(PortRefuses("127.0.0.1", 80));
  EXPECT_TRUE(CopiesRunning().empty());

  const std::string log = LogText();
  if (GetParam().restart_first) {
    EXPECT_TRUE(log.ends_with(LogMarker() + "HTTP/1.1 414 URI Too Long\r\n")) << log;
  } else {
    EXPECT_EQ(log, "");
  }
  const std::string said = ReadFileText(folder_.Path() / "stdout.txt");
  EXPECT_TRUE(said.starts_with("The sample data server answers on 127.0.0.1:80 until the relay ends")) << said;
  EXPECT_NE(said.find(" GET /quote?symbol=EURUSD&tf=5 HTTP/1.1 -> 200 OK\n"), std::string::npos) << said;
  EXPECT_EQ(ReadFileText(folder_.Path() / "stderr.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, StartScriptLinuxTest,
    ::testing::Values(Ending{"SigtermToTheRelay", false, [](pid_t, pid_t relay) { kill(relay, SIGTERM); }},
                      Ending{"CtrlC", false, [](pid_t script, pid_t) { kill(-script, SIGINT); }},
                      Ending{"SigtermToAFreshCopy", true, [](pid_t, pid_t relay) { kill(relay, SIGTERM); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumetra::testing
