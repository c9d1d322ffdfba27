/*
 * Brings broker changes and status requests to the window as steps posted to the UI thread. An
 * atomic flag for each of the two lets one caller post and turns later ones away until that step
 * begins. Refresh reads the counts when it runs, not when it was queued, then shows the queue
 * lines at once or leaves them to one timed update.
 */
#include "broker/status_publisher.hpp"

#include <algorithm>

namespace lumetra {

StatusPublisher::StatusPublisher(UiThread& ui, StatusView& view, BrokerState& state, ClockFn now)
    : ui_(ui), view_(view), state_(state), now_(std::move(now)) {
  state_.SetListener(this);
}

void StatusPublisher::RequestServerStatus() {
  const Clock::rep now = now_().time_since_epoch().count();
  const Clock::rep interval = std::chrono::duration_cast<Clock::duration>(kServerStatusInterval).count();
  const Clock::rep shown_at = status_shown_at_.load(std::memory_order_relaxed);
  if (shown_at != 0 && now - shown_at < interval) return;
  if (status_queued_.exchange(true)) return;
  ui_.Post([this] {
    status_queued_ = false;  // cleared first: a change after this point queues again
    view_.ShowServerStatus();
    status_shown_at_.store(now_().time_since_epoch().count(), std::memory_order_relaxed);
  });
}

void StatusPublisher::OnBrokerChanged() {
  if (counts_queued_.exchange(true)) return;
  ui_.Post([this] { Refresh(); });
}

void StatusPublisher::Refresh() {
  counts_queued_ = false;  // cleared first: a change after this point queues again
  const BrokerCounts counts = state_.Counts();
  view_.ShowActiveDownloads(counts.active_downloads);
  view_.ShowBufferCount(counts.buffer_count);
  if (queue_update_timed_) return;  // it will show this change too
  const Clock::duration since = queue_shown_at_ ? now_() - *queue_shown_at_ : Clock::duration::max();
  if (since >= kQueueLinesInterval) {
    ShowQueueLines();
    return;
  }
  queue_update_timed_ = true;
  // Rounded up because the timed step does not check the interval again: with 100.4 ms gone, 149.6
  // ms remain and the delay is 150 ms.
  ui_.PostAfter(std::chrono::ceil<std::chrono::milliseconds>(kQueueLinesInterval - since),
                [this, alive = std::weak_ptr<bool>(alive_)] {
                  if (alive.expired()) return;
                  queue_update_timed_ = false;
                  ShowQueueLines();
                });
}

void StatusPublisher::ShowQueueLines() {
  BrokerDisplay display = state_.DisplaySince(known_queue_number_);
  for (std::string& url : display.new_queue_urls) url = QueueLineText(std::move(url));
  const QueueLinesChange change = QueueLinesBetween(shown_queue_numbers_, display.queue_numbers,
                                                    known_queue_number_, std::move(display.new_queue_urls));
  shown_queue_numbers_ = std::move(display.queue_numbers);
  // Must follow QueueLinesBetween, which needs the old number. The maximum keeps it from falling
  // when the newest lines go: after 5, 6, 7 shrinks to 5, it stays 7.
  if (!shown_queue_numbers_.empty()) known_queue_number_ = std::max(known_queue_number_, shown_queue_numbers_.back());
  // Set even when nothing changed, so the interval also runs from an update that showed nothing.
  queue_shown_at_ = now_();
  if (!change.empty()) view_.ChangePendingQueue(change);
}

}  // namespace lumetra
