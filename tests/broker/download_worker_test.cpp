#include "broker/download_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "broker/request_handler.hpp"
#include "broker/status_publisher.hpp"
#include "support/fake_upstream.hpp"
#include "support/recording_status_view.hpp"
#include "support/reply_gate.hpp"
#include "support/test_ui_thread.hpp"

namespace lumetra {
namespace {

using namespace std::chrono_literals;
using testing::FakeUpstream;
using testing::OkReply;
using testing::UpstreamAction;

// The relay without its sockets: polls go straight to the handler, workers
// fetch from a fake upstream, the UI thread is a plain thread.
class DownloadWorkerWireTest : public ::testing::Test {
 protected:
  ~DownloadWorkerWireTest() override { EXPECT_TRUE(WaitForWorkers()); }

  std::string Poll(const std::string& query, const std::string& document = "/d") {
    net::ResponseInfo response;
    handler_.IdHTTPServer1CommandGet({"GET", document, query}, response);
    return std::string(response.Body());
  }
  bool WaitForWorkers() {
    for (auto deadline = std::chrono::steady_clock::now() + 20s; workers_.LiveWorkers() > 0;) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    ui_.Drain();  // the window has caught up with the last change
    return true;
  }
  std::vector<std::string> Targets() {
    std::vector<std::string> targets;
    for (const auto& request : upstream_.Requests()) targets.push_back(request.target);
    return targets;
  }
  // Holds the upstream's replies until the returned gate opens; the
  // download stays in progress meanwhile. The replies echo the target.
  testing::ReplyGate& HoldReplies() {
    gate_.Close();
    upstream_.SetResponder(gate_.Responder(
        [](const testing::SeenRequest& request) { return UpstreamAction::Reply(OkReply(request.target)); }));
    return gate_;
  }

  FakeUpstream upstream_;
  testing::ReplyGate gate_;  // after the upstream: opens before the upstream goes
  testing::TestUiThread ui_;
  testing::RecordingStatusView view_;
  BrokerState state_;
  StatusPublisher publisher_{ui_, view_, state_};
  std::vector<std::string> failures_;  // written by the failing worker only
  std::atomic<bool> failure_path_throws_{false};
  DownloadWorkers workers_{state_,
                           [this](const std::string& message) {
                             failures_.push_back(message);
                             if (failure_path_throws_) throw std::runtime_error("the log could not be written");
                           },
                           net::ClientTimeouts{2s, 2s}};
  RequestHandler handler_{state_, upstream_.BaseUrl(), [this] { workers_.StartWorker(); }, nullptr};
};

TEST_F(DownloadWorkerWireTest, ReplyIsFetchedWithoutTheKeyAndServedOnce) {
  EXPECT_EQ(Poll("k1#x=1&y=2"), "wait");
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Targets(), std::vector<std::string>{"/d?x=1&y=2"});
  // The fake upstream answers with the target it was asked for; the first
  // character after the key is the one the reply rule drops.
  EXPECT_EQ(Poll("k1#x=1&y=2"), "d?x=1&y=2");
  EXPECT_EQ(Poll("k1#x=1&y=2"), "wait");
  ASSERT_TRUE(WaitForWorkers());
}

TEST_F(DownloadWorkerWireTest, KeyAloneIsFetchedAsTheDocumentWithoutQuestionMark) {
  Poll("k1#");
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Targets(), std::vector<std::string>{"/d"});
}

TEST_F(DownloadWorkerWireTest, QueueIsServedNewestFirstOverOneConnection) {
  auto& gate = HoldReplies();
  Poll("a#1");
  ASSERT_TRUE(upstream_.WaitForRequests(1));
  ui_.Drain();
  EXPECT_EQ(view_.active_downloads, 1);  // in the label and the tray hint
  Poll("b#2");
  Poll("c#3");
  gate.Open();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/d?1", "/d?3", "/d?2"}));
  EXPECT_EQ(upstream_.AcceptedConnections(), 1);
  EXPECT_EQ(view_.active_downloads, 0);
  EXPECT_EQ(view_.buffer_count, 3);
  EXPECT_TRUE(state_.Snapshot().queue_urls.empty());
}

// A reply is kept as the bytes it is handed out as: a byte of a single-byte
// charset takes one byte in the buffer, not the three of its UTF-8 form, and
// what the indicator receives stays the same byte for byte ("?" for what
// ISO-8859-1 cannot hold, such as windows-1252's euro sign).
TEST_F(DownloadWorkerWireTest, ReplyIsKeptInTheBytesItIsHandedOutAs) {
  const std::string euros(100000, '\x80');
  upstream_.Enqueue(UpstreamAction::Reply(
      OkReply("-caf\xE9 " + euros, "Content-Type: text/plain; charset=windows-1252\r\n")));
  Poll("k#1");
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(state_.Lock().BufferBytes(), std::string("k#-caf\xE9 ").size() + euros.size());
  EXPECT_EQ(Poll("k#1"), "caf\xE9 " + std::string(euros.size(), '?'));
}

// Fresh keys keep coming while every download is held: newest first would
// pass the line of s# over for as long as they come. After eight downloads
// went to newer lines it goes next; then newest first again.
TEST_F(DownloadWorkerWireTest, ALinePassedOverByEightDownloadsGoesNext) {
  auto& gate = HoldReplies();
  Poll("a#0");
  ASSERT_TRUE(upstream_.WaitForRequests(1));
  Poll("s#s");
  std::vector<std::string> expected = {"/d?0"};
  for (int i = 1; i <= 9; ++i) {
    const std::string fresh = std::to_string(i);
    Poll("f" + fresh + "#" + fresh);
    expected.push_back("/d?" + (i <= 8 ? fresh : "s"));
    gate.Let(1);
    ASSERT_TRUE(upstream_.WaitForRequests(i + 1));
  }
  expected.push_back("/d?9");
  gate.Open();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Targets(), expected);
  EXPECT_EQ(upstream_.AcceptedConnections(), 1);
}

// A line no worker will take (here put there by hand; in the program only a
// fault can leave one) goes when a download ends, instead of answering its
// key "wait" for ever: the key's next poll queues it again and is served.
TEST_F(DownloadWorkerWireTest, LineWithoutAWorkerGoesWhenADownloadEnds) {
  auto& gate = HoldReplies();
  Poll("a#1");
  ASSERT_TRUE(upstream_.WaitForRequests(1));
  state_.Lock().AddToQueue({upstream_.BaseUrl() + "/d?z#9", "z#", upstream_.BaseUrl().size() + 3});
  EXPECT_EQ(Poll("z#9"), "wait") << "queued already: no worker of its own";
  gate.Open();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_TRUE(state_.Snapshot().queue_urls.empty());
  EXPECT_EQ(Poll("a#1"), "d?1");
  EXPECT_EQ(Poll("z#9"), "wait");
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Poll("z#9"), "d?9");
}

// The queue emptied under a download: the key's next poll queues its line
// again. The reply still stored answers that line, which goes with it, so
// the key is fetched once and its reply is not left behind in the buffer.
TEST_F(DownloadWorkerWireTest, ReplyIsStoredEvenWhenTheQueueWasEmptiedMeanwhile) {
  auto& gate = HoldReplies();
  Poll("a#1");
  ASSERT_TRUE(upstream_.WaitForRequests(1));
  state_.Lock().ClearQueue();
  EXPECT_EQ(Poll("a#1"), "wait");  // queued again
  gate.Open();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(view_.active_downloads, 0);
  EXPECT_EQ(Poll("a#1"), "d?1");
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Targets(), std::vector<std::string>{"/d?1"});
  EXPECT_EQ(view_.buffer_count, 0);
  EXPECT_TRUE(state_.Snapshot().queue_urls.empty());
}

TEST_F(DownloadWorkerWireTest, WorkerFindingTheQueueEmptyDoesNothing) {
  {
    auto broker = state_.Lock();
    broker.AddToQueue({upstream_.BaseUrl() + "/d?z#9", "z#", upstream_.BaseUrl().size() + 3});
    ASSERT_TRUE(broker.ReserveWorker());
    broker.ClearQueue();
  }
  workers_.StartWorker();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_TRUE(upstream_.Requests().empty());
  EXPECT_EQ(state_.Counts().active_downloads, 0);
  EXPECT_EQ(state_.Lock().WaitingWorkers(), 0);
}

// Behind one held download, 150 new keys: the 101st poll empties the queue.
// Workers are started only while the waiting ones are fewer than the queued
// lines, so the 100 started before the wipe cover the 50 lines after it, and
// each of those lines is still fetched; the other 50 workers
// find the queue empty and do nothing.
TEST_F(DownloadWorkerWireTest, WorkersNeverOutnumberTheQueuedLines) {
  auto& gate = HoldReplies();
  Poll("a#1");
  ASSERT_TRUE(upstream_.WaitForRequests(1));
  for (int k = 0; k < 150; ++k) {
    ASSERT_EQ(Poll("k" + std::to_string(k) + "#" + std::to_string(k)), "wait");
    EXPECT_LE(workers_.LiveWorkers(), static_cast<int>(BrokerState::kPendingQueueLimit) + 2);
  }
  EXPECT_EQ(state_.Snapshot().queue_urls.size(), 50u) << "the wipe took the held download's line too";
  EXPECT_EQ(workers_.LiveWorkers(), 101) << "the download under way and 100 waiting";
  gate.Open();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_TRUE(state_.Snapshot().queue_urls.empty()) << "every line after the wipe had a worker";
  // Newest first, until the oldest line has been passed over eight times;
  // from then on each line left has, so they go oldest first.
  std::vector<std::string> expected{"/d?1"};
  for (int k = 149; k >= 142; --k) expected.push_back("/d?" + std::to_string(k));
  for (int k = 100; k <= 141; ++k) expected.push_back("/d?" + std::to_string(k));
  EXPECT_EQ(Targets(), expected);
  EXPECT_EQ(Poll("k149#149"), "d?149");
  EXPECT_EQ(Poll("k100#100"), "d?100");
}

TEST_F(DownloadWorkerWireTest, ReplyWithoutKeyIsFetchedButNotStored) {
  Poll("x=1");
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Targets(), std::vector<std::string>{"/d?x=1"});
  const auto snapshot = state_.Snapshot();
  EXPECT_EQ(snapshot.buffer_count, 0);
  EXPECT_TRUE(snapshot.queue_urls.empty());
}

// Failures that end a download without a reply: the line leaves the queue,
// the count goes back to 0, nothing is stored, and the next download runs.
TEST_F(DownloadWorkerWireTest, FailedDownloadsGiveTheirLineBack) {
  struct Case {
    const char* name;
    UpstreamAction action;
    std::vector<std::string> failures;
  } cases[] = {
      {"close before the status line", UpstreamAction::CloseWithoutReply(), {}},
      {"close inside a chunk",
       UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"), {}},
      {"failure status", UpstreamAction::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop"),
       {"HTTP/1.1 404 Not Found"}},
      {"redirect", UpstreamAction::Reply("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"),
       {"HTTP/1.1 302 Found"}},
      {"silent upstream", UpstreamAction::StaySilent(), {"Socket Error # 10060\r\nConnection timed out."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failures_.clear();
    state_.Lock().ClearBuffer();
    upstream_.Enqueue(c.action);
    Poll("f#1");
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(failures_, c.failures);
    const auto snapshot = state_.Snapshot();
    EXPECT_EQ(snapshot.buffer_count, 0);
    EXPECT_TRUE(snapshot.queue_urls.empty());
    EXPECT_EQ(snapshot.active_downloads, 0);
    EXPECT_EQ(Poll("f#1"), "wait");  // queued again, and this time it arrives
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Poll("f#1"), "d?1");
  }
}

// A failure path that returns by throwing (the log could not be written, and
// the restart did not happen) is not the upstream's doing: it is said on
// standard error and the line given back, so no key is left answering "wait"
// for ever.
TEST_F(DownloadWorkerWireTest, AFailurePathThatThrowsNeverLeavesALineTaken) {
  failure_path_throws_ = true;
  upstream_.Enqueue(UpstreamAction::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Poll("u#1"), "wait");
  const bool ended = WaitForWorkers();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  failure_path_throws_ = false;
  EXPECT_NE(said.find("(the log could not be written); its line is given back"), std::string::npos) << said;
  EXPECT_EQ(failures_.size(), 1u);
  const auto snapshot = state_.Snapshot();
  EXPECT_EQ(snapshot.active_downloads, 0);
  EXPECT_EQ(state_.Lock().WaitingWorkers(), 0);
  EXPECT_TRUE(snapshot.queue_urls.empty());
  EXPECT_EQ(Poll("u#1"), "wait");  // queued again, and this time it arrives
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Poll("u#1"), "d?1");
}

// The downloads never wait for the UI thread: with the window's thread held
// (a display that stalls in a paint), a key is still fetched and handed out;
// the window catches up once its thread runs again.
TEST_F(DownloadWorkerWireTest, DownloadsGoOnWhileTheUiThreadIsHeld) {
  std::promise<void> release;
  ui_.Post([held = release.get_future().share()] { held.wait(); });
  for (const char* key : {"h1#1", "h2#2"}) {
    EXPECT_EQ(Poll(key), "wait");
    for (auto deadline = std::chrono::steady_clock::now() + 20s; workers_.LiveWorkers() > 0;) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the download waited for the UI thread";
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_EQ(Poll("h1#1"), "d?1");
  release.set_value();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(view_.buffer_count, 1) << "the window caught up";
  EXPECT_EQ(view_.active_downloads, 0);
  EXPECT_EQ(Poll("h2#2"), "d?2");
}

}  // namespace
}  // namespace lumetra
