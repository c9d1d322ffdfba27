#include "broker/status_publisher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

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
