#pragma once
// The relay as the programs compose it (lumetra::Relay), without Qt: the
// local server on a free port, a plain thread standing in for the UI thread
// and a window that only remembers. Unlike the executable, it lets a test
// read the counters, how often the handler ran and asked for the server
// status, and what reached the failure path.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker/relay.hpp"
#include "support/recording_status_view.hpp"
#include "support/test_ui_thread.hpp"

namespace lumetra::testing {

class InProcessRelay {
 public:
  InProcessRelay(const std::string& upstream_base, net::ClientTimeouts timeouts)
      : relay_(Config(upstream_base, timeouts), ui_, view_) {
    relay_.Start();
  }
  ~InProcessRelay() {
    relay_.StopServer();
    WaitForWorkers(std::chrono::seconds(60));  // they use the state and the UI thread
    ui_.Drain();                               // queued window updates refer to the relay
  }

  uint16_t Port() const { return relay_.ServerPort(); }
  BrokerState& State() { return relay_.State(); }
  int LiveWorkers() const { return relay_.LiveWorkers(); }
  /// Requests the server has handed to the handler so far.
  int HandlerCalls() const { return handler_calls_; }
  /// Times the handler asked the window to show the server status.
  int StatusRequests() const { return status_requests_; }

  /// Waits until every worker has ended; false when `deadline` passes first.
  bool WaitForWorkers(std::chrono::milliseconds deadline) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (relay_.LiveWorkers() > 0) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  /// Messages the failure path received (in the program: log and restart).
  std::vector<std::string> Failures() {
    std::scoped_lock lock(mutex_);
    return failures_;
  }

 private:
  RelayConfig Config(const std::string& upstream_base, net::ClientTimeouts timeouts) {
    RelayConfig config;
    config.address = "127.0.0.1";
    config.port = 0;
    config.upstream_base = upstream_base;
    config.client_timeouts = timeouts;
    config.download_failure = [this](const std::string& message) {
      std::scoped_lock lock(mutex_);
      failures_.push_back(message);
    };
    config.on_handler_call = [this] { ++handler_calls_; };
    config.on_status_request = [this] { ++status_requests_; };
    return config;
  }

  TestUiThread ui_;
  RecordingStatusView view_;
  std::mutex mutex_;
  std::vector<std::string> failures_;  // guarded by mutex_
  std::atomic<int> handler_calls_{0};
  std::atomic<int> status_requests_{0};
  Relay relay_;  // last: its server is switched off before anything it calls goes
};

}  // namespace lumetra::testing
