#pragma once
// Carries broker changes to the window without ever waiting for the UI thread.
// Requests are coalesced: at most one update of each kind is queued at a time,
// so a flood of polls cannot flood the UI thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "broker/broker_state.hpp"
#include "broker/ui_bridge.hpp"

namespace lumetra {

class StatusPublisher : public BrokerListener {
 public:
  using Clock = std::chrono::steady_clock;
  using ClockFn = std::function<Clock::time_point()>;
  static constexpr std::chrono::milliseconds kServerStatusInterval{100};
  /// The queue lines, which lie outside the window's visible part, are
  /// brought up to date at most this often: a line that comes and goes in
  /// between (a flood of long polls wipes the queue many times a second)
  /// never costs the UI thread its text.
  static constexpr std::chrono::milliseconds kQueueLinesInterval{250};

  /// Registers itself as `state`'s listener; outlives every change of `state`.
  /// `now` tells the time (a test may set it).
  StatusPublisher(UiThread& ui, StatusView& view, BrokerState& state, ClockFn now = Clock::now);

  /// Queues ShowServerStatus unless one is already queued or one ran less
  /// than kServerStatusInterval ago. Any thread. The status changes only when
  /// the server is switched on or off, and the window shows it then by
  /// itself; the requests that come with every poll would otherwise wake the
  /// UI thread once per poll to show the same text.
  void RequestServerStatus();
  /// Queues a refresh of the counters, and of the queue lines as
  /// kQueueLinesInterval allows: the window gets the lines that came and is
  /// told which went. Any thread, never blocks.
  void OnBrokerChanged() override;

 private:
  void Refresh();
  void ShowQueueLines();

  UiThread& ui_;
  StatusView& view_;
  BrokerState& state_;
  const ClockFn now_;

  std::atomic<bool> status_queued_{false};
  std::atomic<Clock::rep> status_shown_at_{0};  // Clock ticks of the last show; 0 before the first
  std::atomic<bool> counts_queued_{false};
  // UI thread only: the numbers of the queue lines the window shows, the
  // highest number it has been told of, when it was last told, and whether a
  // timed update is on its way.
  std::vector<uint64_t> shown_queue_numbers_;
  uint64_t known_queue_number_ = 0;
  std::optional<Clock::time_point> queue_shown_at_;  // none before the first update
  bool queue_update_timed_ = false;
  // A timed update may come after the publisher is gone (a window closed in
  // a test, the UI thread running on): it checks this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumetra
