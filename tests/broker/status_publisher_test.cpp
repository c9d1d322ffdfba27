#include "broker/status_publisher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/recording_status_view.hpp"
#include "support/test_ui_thread.hpp"

namespace lumetra {
namespace {

class CountingUiThread : public testing::TestUiThread {
 public:
  void Post(std::function<void()> step) override {
    ++posts;
    TestUiThread::Post(std::move(step));
  }
  std::atomic<int> posts{0};
};

TEST(StatusPublisherTest, FloodOfChangesIsCoalescedAndEndsOnTheLatestValues) {
  CountingUiThread ui;
  testing::RecordingStatusView view;
  BrokerState state;
  StatusPublisher publisher(ui, view, state);

  std::promise<void> release;
  ui.Post([gate = release.get_future().share()] { gate.wait(); });  // UI thread busy
  const int posts_before = ui.posts;
  for (int i = 0; i < 1000; ++i) {
    auto broker = state.Lock();
    broker.AddToBuffer(std::to_string(i) + "#X");
    broker.AdjustActiveDownloads(i % 2 ? -1 : +1);
    publisher.RequestServerStatus();
  }
  EXPECT_EQ(ui.posts - posts_before, 2);  // one refresh and one status, however many changes
  release.set_value();
  ui.Drain();

  EXPECT_EQ(view.buffer_count, 1000 % BrokerState::kReplyBufferLimit);
  EXPECT_EQ(view.active_downloads, 0);
  EXPECT_EQ(view.server_status_shown, 1);

  state.Lock().AddToQueue({"http://up/d?k#", "k#", 12});  // the next change queues again
  ui.Drain();
  EXPECT_EQ(view.QueueUrls(), std::vector<std::string>{"http://up/d?k#"});
}

// A clock the test moves by hand.
struct HandClock {
  std::atomic<int64_t> ms{1'000'000};
  StatusPublisher::Clock::time_point operator()() const {
    return StatusPublisher::Clock::time_point(std::chrono::milliseconds(ms.load()));
  }
  void Pass(std::chrono::milliseconds time) { ms += time.count(); }
};

// The window is sent each queue line once, however often the queue changes
// around it, and ends up showing the queue as it is.
TEST(StatusPublisherTest, QueueLinesAreSentOnceEachAndTheViewFollowsTheQueue) {
  testing::TestUiThread ui;
  testing::RecordingStatusView view;
  BrokerState state;
  HandClock clock;
  StatusPublisher publisher(ui, view, state, [&clock] { return clock(); });
  const std::string long_path(60'000, 'p');
  size_t bytes_queued = 0;
  std::mt19937 random(20261216);
  for (int step = 0; step < 600; ++step) {
    clock.Pass(StatusPublisher::kQueueLinesInterval);  // most refreshes show the lines at once
    {
      auto broker = state.Lock();
      switch (random() % 8) {
        case 0:
          if (broker.QueueLength() > 0) broker.RemoveFromQueue(broker.LastInQueue());
          break;
        case 1:
          if (broker.QueueLength() > BrokerState::kPendingQueueLimit) broker.ClearQueue();
          break;
        default: {
          QueueItem item{"http://up/" + long_path + "?" + std::to_string(step), "", 0};
          bytes_queued += item.url.size();
          broker.AddToQueue(std::move(item));
        }
      }
    }
    if (step % 3 == 0) ui.Drain();  // some changes are shown one by one, some together
  }
  ui.Drain();
  EXPECT_EQ(view.QueueUrls(), state.Snapshot().queue_urls);
  EXPECT_LE(view.queue_bytes_sent, bytes_queued);
  const std::vector<std::string> sent = view.LinesSent();
  EXPECT_FALSE(sent.empty());
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size()) << "a line was sent twice";
}

// A UI thread whose timers fire only when the test says so.
class HeldTimers : public testing::TestUiThread {
 public:
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> step) override {
    std::scoped_lock lock(mutex_);
    delays.push_back(delay);
    held_.push_back(std::move(step));
  }
  void Fire() {
    std::vector<std::function<void()>> due;
    {
      std::scoped_lock lock(mutex_);
      due.swap(held_);
    }
    for (auto& step : due) Post(std::move(step));
    Drain();
  }
  std::vector<std::chrono::milliseconds> delays;  // read after Drain

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> held_;
};

// Within kQueueLinesInterval of the last update the counters are shown at
// once, the queue lines later, once: lines that came and went meanwhile are
// never sent at all.
TEST(StatusPublisherTest, QueueLinesWaitForTheirIntervalAndSkipLinesThatCameAndWent) {
  HeldTimers ui;
  testing::RecordingStatusView view;
  BrokerState state;
  HandClock clock;
  StatusPublisher publisher(ui, view, state, [&clock] { return clock(); });
  auto queue = [&state](const std::string& url) { state.Lock().AddToQueue({url, "", 0}); };

  queue("http://up/first");
  ui.Drain();
  ASSERT_EQ(view.QueueUrls(), std::vector<std::string>{"http://up/first"});  // the first is shown at once

  clock.Pass(std::chrono::milliseconds(100));
  for (int i = 0; i < 50; ++i) queue("http://up/gone" + std::to_string(i));
  state.Lock().ClearQueue();
  queue("http://up/a");
  queue("http://up/b");
  state.Lock().AdjustActiveDownloads(+1);
  ui.Drain();
  EXPECT_EQ(view.active_downloads, 1);
  EXPECT_EQ(view.QueueUrls(), std::vector<std::string>{"http://up/first"});
  EXPECT_EQ(ui.delays, std::vector<std::chrono::milliseconds>{StatusPublisher::kQueueLinesInterval -
                                                             std::chrono::milliseconds(100)});

  ui.Fire();
  EXPECT_EQ(view.QueueUrls(), (std::vector<std::string>{"http://up/a", "http://up/b"}));
  clock.Pass(StatusPublisher::kQueueLinesInterval);
  queue("http://up/a%0Db\r\n");  // a decoded path may hold a line end
  ui.Drain();
  EXPECT_EQ(view.QueueUrls(), (std::vector<std::string>{"http://up/a", "http://up/b", "http://up/a%0Db??"}));
  EXPECT_EQ(view.LinesSent(), (std::vector<std::string>{"http://up/first", "http://up/a", "http://up/b",
                                                         "http://up/a%0Db??"}));
  EXPECT_EQ(ui.delays.size(), 1u);  // one timed update for all of those changes
}

// The server status comes with every poll; the UI thread is asked to show it
// again only once the last showing is kServerStatusInterval old.
TEST(StatusPublisherTest, ServerStatusIsShownAtMostOncePerInterval) {
  CountingUiThread ui;
  testing::RecordingStatusView view;
  BrokerState state;
  std::atomic<StatusPublisher::Clock::rep> now{std::chrono::hours(1).count()};
  StatusPublisher publisher(ui, view, state, [&now] {
    return StatusPublisher::Clock::time_point(StatusPublisher::Clock::duration(now.load()));
  });
  const auto advance = [&now](std::chrono::milliseconds by) {
    now += std::chrono::duration_cast<StatusPublisher::Clock::duration>(by).count();
  };
  const auto request_and_drain = [&] {
    publisher.RequestServerStatus();
    ui.Drain();
    return view.server_status_shown.load();
  };

  EXPECT_EQ(request_and_drain(), 1);
  advance(StatusPublisher::kServerStatusInterval / 2);
  EXPECT_EQ(request_and_drain(), 1) << "too soon after the last showing";
  advance(StatusPublisher::kServerStatusInterval / 2);
  EXPECT_EQ(request_and_drain(), 2) << "a full interval has passed";
  EXPECT_EQ(request_and_drain(), 2);
}

}  // namespace
}  // namespace lumetra
