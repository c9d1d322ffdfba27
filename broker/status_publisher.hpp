#pragma once
// Carries broker changes to the window without ever waiting for the UI thread.
// Requests are coalesced: at most one update of each kind is queued at a time,
// so a flood of polls cannot flood the UI thread.

#include <atomic>

#include "broker/broker_state.hpp"
#include "broker/ui_bridge.hpp"

namespace lumetra {

class StatusPublisher : public BrokerListener {
 public:
  /// Registers itself as `state`'s listener; outlives every change of `state`.
  StatusPublisher(UiThread& ui, StatusView& view, BrokerState& state);

  /// Queues ShowServerStatus unless one is already queued. Any thread.
  void RequestServerStatus();
  /// Queues a refresh of the counters and the queue lines. Any thread, never blocks.
  void OnBrokerChanged() override;

 private:
  UiThread& ui_;
  StatusView& view_;
  BrokerState& state_;
  std::atomic<bool> status_queued_{false};
  std::atomic<bool> counts_queued_{false};
};

}  // namespace lumetra
