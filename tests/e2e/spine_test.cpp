// The real program, as the launcher starts it, in a private network namespace:
// it answers on 127.0.0.1:800, fetches from a stand-in upstream on
// 127.0.0.1:80, hands the reply out once, and ends with exit code 0 when
// asked to close (SIGTERM on Linux, a close message on Windows).

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "e2e/relay_fixture.hpp"
#include "support/fake_upstream.hpp"
#include "support/process.hpp"
#include "support/raw_socket_client.hpp"
#include "support/reply_gate.hpp"

namespace lumetra::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

class SpineTest : public RelayFixture {
 protected:
  void SetUp() override {
    StandInForTheUpstream();
    if (IsSkipped() || HasFatalFailure()) return;
    StartRelay();
  }

  /// Runs curl with `arguments` and returns what it printed, or "exit <code>" when it failed.
  std::string Curl(std::vector<std::string> arguments) {
    ProcessOptions options;
    options.executable = "/usr/bin/curl";
    options.arguments = std::move(arguments);
    options.stdout_path = (folder_.Path() / "curl.txt").string();
    ChildProcess curl(options);
    const int code = curl.WaitForExit(seconds(30)).value_or(-1);
    return code == 0 ? ReadFileText(options.stdout_path) : "exit " + std::to_string(code);
  }

  ReplyGate gate_;  // goes before the fixture's upstream_: opens before the upstream goes
};

TEST_F(SpineTest, PollCycleServesTheReplyOnceAndClosingEndsWithZero) {
  upstream_->SetResponder(gate_.Responder(OkReply("=1.0875")));
  gate_.Close();  // the download stays in progress until the gate opens

  EXPECT_EQ(GetRaw("/quotes?eurusd#tf=5"), kWaitReply);
  ASSERT_TRUE(upstream_->WaitForRequests(1, seconds(30)));
  EXPECT_EQ(upstream_->Requests().front().bytes,
            "GET /quotes?tf=5 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html, */*\r\n"
            "Accept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");

  // While the download runs, the same key gets "wait" and starts nothing.
  EXPECT_EQ(GetRaw("/quotes?eurusd#tf=5"), kWaitReply);
  // curl would keep "#" to itself as a fragment: send the target as it stands.
  EXPECT_EQ(Curl({"-s", "--request-target", "/quotes?eurusd#tf=5", "http://127.0.0.1:800/"}),
            "wait");

  gate_.Open();
  EXPECT_EQ(PollUntilServed("/quotes?eurusd#tf=5"),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\n"
            "Content-Length: 6\r\n\r\n1.0875");
  EXPECT_EQ(upstream_->Requests().size(), 1u) << "one download for all the polls";

  EXPECT_EQ(ExchangeRaw("PUT /quotes?gbpusd#tf=5 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");

  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(PortRefuses("127.0.0.1", kRelayPort));
  EXPECT_TRUE(Launcher::Current().CopiesRunning(program_).empty()) << "nothing relaunched, nothing left behind";
  const fs::path log = folder_.Path() / "log.txt";
  ASSERT_TRUE(fs::is_regular_file(log)) << "start-up creates log.txt beside the program";
  EXPECT_EQ(fs::file_size(log), 0u);
  EXPECT_EQ(ReadFileText(folder_.Path() / "stderr.txt").find("Application Error"), std::string::npos)
      << "no error box on the way";
}

TEST_F(SpineTest, SecondCopyCannotBindAndEndsWithExitCodeOne) {
  const Launcher& launcher = Launcher::Current();
  ProcessOptions options = Headless(program_, folder_.Path(), "second.txt");
  options.set_environment = launcher.ErrorBoxEnvironment();
  ChildProcess second(options);
  const std::string box = launcher.ErrorBox(second, folder_.Path() / "second.txt");
  EXPECT_EQ(second.WaitForExit(seconds(60)), std::optional<int>(1));
  // Qt may add notes of its own on stderr; the error box is one whole line.
  EXPECT_NE(box.find("Application Error: Could not bind socket. Address and port are already in use.\n"),
            std::string::npos)
      << box;
  // The first copy serves on, untouched.
  EXPECT_EQ(ReplyBody(GetRaw("/quotes?usdjpy#tf=1")), "wait");
  EXPECT_EQ(Terminate(), 0);
}

}  // namespace
}  // namespace lumetra::testing
