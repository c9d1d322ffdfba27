// Load without loss on the real program: 50 clients poll 1,000 keys, nginx's
// /echo answers with the query, so each reply names its key and cycle. Then a
// slow upstream that lets the queue overflow: lines and replies may be lost
// and fetched again, but no reply reaches another key.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/relay_fixture.hpp"
#include "reliability/poll_load.hpp"
#include "support/fake_upstream.hpp"
#include "support/nginx_upstream.hpp"
#include "support/reply_gate.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;

std::string Describe(const LoadReport& report) {
  std::string text = std::to_string(report.polls) + " polls, " + std::to_string(report.replies) + " replies, " +
                     std::to_string(report.faults) + " faults";
  for (const auto& fault : report.first_faults) text += "\n  " + fault;
  return text;
}

class RelayLoadTest : public RelayFixture {
 protected:
  void SetUp() override { SkipOutsideTheNamespace(); }
  void TearDown() override {
    if (relay_) {
      EXPECT_EQ(Terminate(), 0);
    }
  }

  void ExpectEveryKeyServed(const LoadReport& report) {
    EXPECT_EQ(report.faults, 0) << Describe(report);
    for (size_t k = 0; k < report.served.size(); ++k) {
      EXPECT_GT(report.served[k], 0) << "key " << k << " never served";
    }
    EXPECT_TRUE(relay_->Running());
    EXPECT_EQ(LogText(), "") << "no download failed";
  }
};

TEST_F(RelayLoadTest, NginxRepliesReachTheirKeysExactlyOnce) {
  if (IsSkipped()) return;
  std::unique_ptr<NginxUpstream> nginx;
  try {
    nginx = std::make_unique<NginxUpstream>(80);
  } catch (const std::exception& error) {
    GTEST_SKIP() << "no nginx upstream: " << error.what();
  }
  StartRelay();
  LoadPlan plan;
  plan.polls = LoadPolls(100'000);
  const LoadReport report = RunPollLoad(plan);
  RecordProperty("polls", std::to_string(report.polls));
  RecordProperty("replies", std::to_string(report.replies));
  ExpectEveryKeyServed(report);
  EXPECT_GE(report.polls, plan.polls);

  // nginx logs each request once its reply is out; every reply handed out
  // was fetched once, and nothing was fetched that was not handed out.
  std::string log = nginx->AccessLog();
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       std::count(log.begin(), log.end(), '\n') < report.replies && std::chrono::steady_clock::now() < deadline;
       log = nginx->AccessLog()) {
    std::this_thread::sleep_for(10ms);
  }
  std::map<std::string, int> fetched;
  std::istringstream access(log);
  for (std::string connection, method, target, version, status;
       access >> connection >> method >> target >> version >> status;) {
    ++fetched[method + " " + target + " " + status];
  }
  long total = 0;
  for (const auto& [request, count] : fetched) {
    EXPECT_EQ(count, 1) << request;
    total += count;
  }
  EXPECT_EQ(total, report.replies);
  for (size_t k = 0; k < report.cycles.size(); ++k) {
    for (int cycle = 0; cycle < report.cycles[k]; ++cycle) {
      const std::string request = "GET /echo?id=" + std::to_string(k) + "&c=" + std::to_string(cycle) + " 200";
      ASSERT_EQ(fetched.count(request), 1u) << request;
    }
  }
}

TEST_F(RelayLoadTest, SlowUpstreamOverflowsTheQueueYetNoReplyReachesAnotherKey) {
  if (IsSkipped()) return;
  FakeUpstream upstream(80);
  ReplyGate gate;  // after the upstream: opens before the upstream goes
  gate.Close();
  // The held download trickles, so that the relay's 30 s idle limit cannot
  // end it however long the flood takes; its padding lasts for minutes.
  upstream.SetResponder(gate.TricklingResponder([](const SeenRequest& request) {
    std::this_thread::sleep_for(2ms);  // slowed down: each download takes a while
    return UpstreamAction::Reply(OkReply("echo:" + request.target.substr(request.target.find('?') + 1),
                                         "X-Padding: " + std::string(600, 'p') + "\r\n"));
  }));
  StartRelay();
  const long threads_at_start = ProcessStatusValue(relay_->Pid(), "Threads");

  // Every client polls all its keys in turn while the first download is
  // held: 1,000 keys queued against a queue that is emptied whenever it
  // holds more than 100 lines. A worker starts only while the waiting ones
  // are fewer than the queued lines, so at most 102 run (101 lines and the
  // held download); the rest of the margin is for threads the program's
  // toolkit (or Wine) may start on its own meanwhile.
  const LoadPlan flood = FloodPlan(kRelayPort);
  const LoadReport flooded = RunPollLoad(flood);
  EXPECT_EQ(flooded.faults, 0) << Describe(flooded);
  EXPECT_EQ(flooded.replies, 0) << "nothing was fetched yet";
  const long workers = ProcessStatusValue(relay_->Pid(), "Threads") - threads_at_start;
  RecordProperty("threads_added", std::to_string(workers));
  EXPECT_LE(workers, 110) << "no more workers than queued lines";

  gate.Open();
  const LoadReport collected = RunPollLoad(CollectPlan(flood));
  RecordProperty("fetches", std::to_string(upstream.Requests().size()));
  ExpectEveryKeyServed(collected);
  EXPECT_GE(static_cast<long>(upstream.Requests().size()), collected.replies);
}

}  // namespace
}  // namespace lumetra::testing
