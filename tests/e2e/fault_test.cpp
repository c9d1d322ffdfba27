// Upstream faults on the real program, each on its own path: a reset, garbage
// or a silent upstream is logged and ends in a restart; an early close drops
// the line until the next poll queues it again; a drip is slow but succeeds;
// a kept connection the upstream closed is replaced. The relay serves again
// after every one of them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "e2e/relay_fixture.hpp"
#include "support/fake_upstream.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;
using Then = UpstreamAction::Then;


// Answers like nginx's /echo location: "echo:" and the query string.
UpstreamAction Echo(const SeenRequest& request) {
  const size_t question = request.target.find('?');
  return UpstreamAction::Reply(OkReply("echo:" + (question == std::string::npos ? "" : request.target.substr(question + 1))));
}

class FaultTest : public RestartingRelayFixture {
 protected:
  void SetUp() override {
    BecomeSubreaper();
    if (IsSkipped() || HasFatalFailure()) return;
    StandInForTheUpstream();
    if (IsSkipped() || HasFatalFailure()) return;
    upstream_->SetResponder(Echo);
    StartRelay();
    copy_ = relay_->Pid();
  }

  /// Polls `query` on /echo until its reply arrives; returns the reply body.
  static std::string Collect(const std::string& query) { return ReplyBody(PollUntilServed("/echo?" + query)); }

  /// After a failure: the running copy has ended with 0 and a fresh one serves.
  void ExpectRestarted() {
    const pid_t old_copy = copy_;
    EXPECT_EQ(old_copy == relay_->Pid() ? relay_->WaitForExit(60s) : Reap(old_copy), std::optional<int>(0));
    if (const auto fresh = WaitForFreshCopy(old_copy)) {
      copy_ = *fresh;
      return;
    }
    ADD_FAILURE() << "no fresh copy serves";
  }

  /// The copy that served before is still the one serving.
  void ExpectSameCopy() {
    const auto running = CopiesRunning();
    EXPECT_EQ(running, std::vector<pid_t>{copy_});
  }

  int Fetches(const std::string& target) const {
    int count = 0;
    for (const auto& request : upstream_->Requests()) count += request.target == target;
    return count;
  }

  pid_t copy_ = 0;  // the copy serving now
};

// Client errors other than an early close: one log entry, then a restart.
TEST_F(FaultTest, FailuresAreLoggedAndAFreshCopyServes) {
  if (IsSkipped()) return;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  const struct Case {
    const char* name;
    UpstreamAction action;
    std::string message;
  } cases[] = {
      {"reset in the middle of the body", UpstreamAction::Reset(head + std::string(40, 'x')),
       "Socket Error # 10054\r\nConnection reset by peer."},
      {"reset inside a chunk",
       UpstreamAction::Reset("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"),
       "Socket Error # 10054\r\nConnection reset by peer."},
      {"another protocol's greeting", UpstreamAction::ReplyAndClose("SSH-2.0-OpenSSH_9.2p1\r\n"),
       "SSH-2.0-OpenSSH_9.2p1"},
      {"bad Content-Length", UpstreamAction::Reply("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"),
       "Invalid Content-Length"},
      {"silence until the time-out", UpstreamAction::StaySilent(), "Socket Error # 10060\r\nConnection timed out."},
  };
  const std::string marker_text = LogMarker();
  int key = 0;
  size_t failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Under Wine a reset often reaches the program as an orderly close (Wine's
    // server takes the socket's pending error first; see the upstream
    // client's tests): then it is an early close, rightly without an entry.
    if (Launcher::Current().UnderWine() && std::string_view(c.name).substr(0, 5) == "reset") continue;
    ++failures;
    upstream_->Enqueue(c.action);
    ++key;
    const std::string query = "f" + std::to_string(key) + "#n=" + std::to_string(key);
    EXPECT_EQ(ReplyBody(GetRaw("/echo?" + query)), "wait");
    ExpectRestarted();
    const std::string log = LogText();
    const size_t marker = log.rfind(marker_text);
    ASSERT_NE(marker, std::string::npos) << log;
    EXPECT_EQ(log.substr(marker), marker_text + c.message + "\r\n");
    // The fresh copy starts empty: the key is queued again and arrives.
    EXPECT_EQ(Collect(query), "cho:n=" + std::to_string(key));
  }
  EXPECT_EQ(LogEntries(), failures);
}

// The upstream closes before a status line or inside a chunked body: the
// line leaves the queue without a log entry, and the next poll queues it again.
TEST_F(FaultTest, EarlyClosesDropTheLineAndTheNextPollFetchesAgain) {
  if (IsSkipped()) return;
  const struct Case {
    const char* name;
    UpstreamAction action;
  } cases[] = {
      {"close without a reply", UpstreamAction::CloseWithoutReply()},
      {"binary garbage without a line end, then close", UpstreamAction::ReplyAndClose(std::string("\x16\x03\x03\x00\x02\x02\x28", 7))},
      {"close inside a chunk", UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab")},
      {"close after a 100 reply", UpstreamAction::ReplyAndClose("HTTP/1.1 100 Continue\r\n\r\n")},
      // Neither may reach the indicator as a whole reply: "EURUSD 1.20" with a 200, or an empty one.
      {"close 28 bytes short of Content-Length", UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n-EURUSD 1.20")},
      {"close inside a header line", UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\nContent-Ty")},
  };
  int key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upstream_->Enqueue(c.action);
    ++key;
    EXPECT_EQ(Collect("e" + std::to_string(key) + "#n=" + std::to_string(key)), "cho:n=" + std::to_string(key));
    EXPECT_EQ(Fetches("/echo?n=" + std::to_string(key)), 2) << "the failed fetch and the one after it";
  }
  ExpectSameCopy();
  EXPECT_EQ(LogText(), "");
}

// One byte a second never trips the 30 s idle limit: slow, but a success,
// and polls are answered meanwhile.
TEST_F(FaultTest, DripOfOneByteASecondSucceedsSlowly) {
  if (IsSkipped()) return;
  upstream_->Enqueue(UpstreamAction::Drip("HTTP/1.0 200\r\n\r\n-ok", 1s, Then::kClose));
  EXPECT_EQ(ReplyBody(GetRaw("/echo?drip#1")), "wait");
  ASSERT_TRUE(upstream_->WaitForRequests(1));
  EXPECT_EQ(ReplyBody(GetRaw("/echo?drip#1")), "wait");
  EXPECT_EQ(ReplyBody(GetRaw("/echo")), "") << "a poll without a query is answered during the drip";
  EXPECT_EQ(Collect("drip#1"), "ok");
  EXPECT_EQ(Collect("after#n=1"), "cho:n=1");
  ExpectSameCopy();
  EXPECT_EQ(LogText(), "");
}

TEST_F(FaultTest, KeptConnectionClosedBetweenDownloadsIsReplaced) {
  if (IsSkipped()) return;
  EXPECT_EQ(Collect("k1#n=1"), "cho:n=1");
  EXPECT_EQ(upstream_->CloseIdleConnections(), 1);
  EXPECT_EQ(Collect("k2#n=2"), "cho:n=2");
  EXPECT_EQ(Collect("k3#n=3"), "cho:n=3");
  EXPECT_EQ(upstream_->AcceptedConnections(), 2);
  ExpectSameCopy();
  EXPECT_EQ(LogText(), "");
}

// The upstream's idle close racing the next request: the request meets a
// reset (or the close) before any byte of its reply. That is no failure: the
// download goes once more on a fresh connection and the reply is served in
// the same cycle, with no log entry and no restart.
TEST_F(FaultTest, KeptConnectionDroppedAsTheRequestGoesOutCostsNoRestart) {
  if (IsSkipped()) return;
  int key = 0;
  for (UpstreamAction drop : {UpstreamAction::Reset(), UpstreamAction::CloseWithoutReply()}) {
    ++key;
    EXPECT_EQ(Collect("a" + std::to_string(key) + "#n=a" + std::to_string(key)), "cho:n=a" + std::to_string(key));
    upstream_->Enqueue(drop);
    EXPECT_EQ(Collect("b" + std::to_string(key) + "#n=b" + std::to_string(key)), "cho:n=b" + std::to_string(key));
    EXPECT_EQ(Fetches("/echo?n=b" + std::to_string(key)), 2) << "the dropped request and its one repeat";
  }
  EXPECT_EQ(upstream_->AcceptedConnections(), 3);
  ExpectSameCopy();
  EXPECT_EQ(LogText(), "");
}

}  // namespace
}  // namespace lumetra::testing
