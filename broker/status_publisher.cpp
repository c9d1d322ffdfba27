#include "broker/status_publisher.hpp"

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
  ui_.Post([this] {
    counts_queued_ = false;
    const BrokerSnapshot snapshot = state_.Snapshot();
    view_.ShowActiveDownloads(snapshot.active_downloads);
    view_.ShowBufferCount(snapshot.buffer_count);
    view_.ShowPendingQueue(snapshot.queue_urls);
  });
}

}  // namespace lumetra
