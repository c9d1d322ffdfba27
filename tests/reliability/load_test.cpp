// Load without loss, inside one process so the counters can be read: 50
// clients poll 1,000 keys over real sockets, the workers fetch from a fake
// upstream whose reply names the key and the cycle, and afterwards the queue,
// the buffer and the download count stand at 0 with every worker ended.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "reliability/in_process_relay.hpp"
#include "reliability/poll_load.hpp"
#include "support/fake_upstream.hpp"
#include "support/reply_gate.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;

// Answers like nginx's /echo location: "echo:" and the query string.
UpstreamAction Echo(const SeenRequest& request) {
  const size_t question = request.target.find('?');
  const std::string query = question == std::string::npos ? "" : request.target.substr(question + 1);
  return UpstreamAction::Reply(OkReply("echo:" + query));
}

// Threads the kernel counts for this process.
int ThreadsOfThisProcess() {
  int threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  return threads;
}

std::string Describe(const LoadReport& report) {
  std::string text = std::to_string(report.polls) + " polls, " + std::to_string(report.replies) + " replies, " +
                     std::to_string(report.faults) + " faults";
  for (const auto& fault : report.first_faults) text += "\n  " + fault;
  return text;
}

class LoadTest : public ::testing::Test {
 protected:
  // Every key got its reply, and the relay is back at rest.
  void ExpectAtRest(const LoadReport& report) {
    EXPECT_EQ(report.faults, 0) << Describe(report);
    for (size_t k = 0; k < report.served.size(); ++k) {
      EXPECT_GT(report.served[k], 0) << "key " << k << " never served";
    }
    ASSERT_TRUE(relay_.WaitForWorkers(60s)) << relay_.LiveWorkers() << " workers left";
    const BrokerSnapshot snapshot = relay_.State().Snapshot();
    EXPECT_TRUE(snapshot.queue_urls.empty()) << snapshot.queue_urls.size() << " lines left";
    EXPECT_EQ(snapshot.buffer_count, 0);
    EXPECT_EQ(snapshot.active_downloads, 0);
    EXPECT_EQ(relay_.Failures(), std::vector<std::string>{});
  }

  /// How often the upstream was asked for each target.
  std::map<std::string, int> TargetCounts() const {
    std::map<std::string, int> counts;
    for (const auto& request : upstream_.Requests()) ++counts[request.target];
    return counts;
  }

  FakeUpstream upstream_;
  ReplyGate gate_;  // after the upstream: opens before the upstream goes
  // Long idle limit: the slow case holds its first download while it floods the queue.
  InProcessRelay relay_{upstream_.BaseUrl(), net::ClientTimeouts{10s, 120s}};
};

// At most one key per client is outstanding, so the queue stays under 100
// lines and the buffer under 90 entries: nothing may be dropped, and each
// fetch is handed out exactly once.
TEST_F(LoadTest, EveryReplyReachesItsOwnKeyExactlyOnce) {
  upstream_.SetResponder(Echo);
  LoadPlan plan;
  plan.port = relay_.Port();
  plan.polls = LoadPolls(100'000);
  const LoadReport report = RunPollLoad(plan);
  RecordProperty("polls", std::to_string(report.polls));
  RecordProperty("replies", std::to_string(report.replies));
  ExpectAtRest(report);
  EXPECT_GE(report.polls, plan.polls);

  const auto counts = TargetCounts();
  long fetched = 0;
  for (const auto& [target, count] : counts) {
    EXPECT_EQ(count, 1) << target << " fetched more than once";
    fetched += count;
  }
  EXPECT_EQ(fetched, report.replies) << "every fetch is handed out once, and nothing else is";
  for (size_t k = 0; k < report.cycles.size(); ++k) {
    for (int cycle = 0; cycle < report.cycles[k]; ++cycle) {
      const std::string target = "/echo?id=" + std::to_string(k) + "&c=" + std::to_string(cycle);
      ASSERT_EQ(counts.count(target), 1u) << target;
    }
  }
}

// The upstream holds its first reply while every client polls all of its
// 2,000 keys in turn: 4,000 polls against a queue that is emptied whenever it
// holds more than 100. Then the upstream answers, slowly, and the clients
// collect one key at a time. Lines and replies may be lost and fetched again;
// none may reach another key.
TEST_F(LoadTest, SlowUpstreamOverflowsTheQueueYetNoReplyReachesAnotherKey) {
  gate_.Close();
  upstream_.SetResponder(gate_.Responder([](const SeenRequest& request) {
    std::this_thread::sleep_for(2ms);  // slowed down: each download takes a while
    return Echo(request);
  }));
  const int threads_before = ThreadsOfThisProcess();
  LoadPlan flood = FloodPlan(relay_.Port());
  flood.keys = 2000;
  const LoadReport flooded = RunPollLoad(flood);
  EXPECT_EQ(flooded.faults, 0) << Describe(flooded);
  EXPECT_EQ(flooded.replies, 0) << "nothing was fetched yet";

  // None of the workers has ended: the first holds DownloadLock on the held
  // reply. A worker starts only while those waiting are fewer than the queued
  // lines (at most 101), so 2,000 new keys cost no more threads than that.
  const BrokerSnapshot during = relay_.State().Snapshot();
  EXPECT_LE(during.queue_urls.size(), BrokerState::kPendingQueueLimit + 1);
  EXPECT_LE(relay_.LiveWorkers(), static_cast<int>(BrokerState::kPendingQueueLimit + 2));
  EXPECT_LE(ThreadsOfThisProcess(), threads_before + static_cast<int>(BrokerState::kPendingQueueLimit + 2));
  RecordProperty("workers", std::to_string(relay_.LiveWorkers()));

  gate_.Open();
  const LoadReport collected = RunPollLoad(CollectPlan(flood));
  RecordProperty("fetches", std::to_string(upstream_.Requests().size()));
  ExpectAtRest(collected);
  EXPECT_GE(static_cast<long>(upstream_.Requests().size()), collected.replies);
}

}  // namespace
}  // namespace lumetra::testing
