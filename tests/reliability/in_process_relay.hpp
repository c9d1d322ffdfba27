#pragma once
// The relay as the programs compose it (lumetra::Relay), without Qt: the
// local server on a free port, a plain thread standing in for the UI thread
// and a window that only remembers. Unlike the executable, it lets a test
// read the counters, what the window was told, and what reached the failure
// path.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "broker/relay.hpp"
#include "support/recording_failures.hpp"
#include "support/recording_status_view.hpp"
#include "support/test_ui_thread.hpp"

namespace lumetra::testing {

class InProcessRelay {
 public:
  InProcessRelay(const std::string& upstream_base, net::ClientTimeouts timeouts)
      : relay_(Config(upstream_base, timeouts), ui_, view_, failures_) {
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
  /// Times the window has shown the server status so far, once the steps
  /// queued for it have run. Only a poll the handler answers asks for it.
  int StatusShown() {
    ui_.Drain();
    return view_.server_status_shown;
  }

  /// Waits until every worker has ended; false when `deadline` passes first.
  bool WaitForWorkers(std::chrono::milliseconds deadline) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (relay_.LiveWorkers() > 0) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  /// Error log entries the failure path received (in the program: log and restart).
  std::vector<std::string> Failures() { return failures_.Entries(); }

 private:
  RelayConfig Config(const std::string& upstream_base, net::ClientTimeouts timeouts) {
    RelayConfig config;
    config.address = "127.0.0.1";
    config.port = 0;
    config.upstream_base = upstream_base;
    config.client_timeouts = timeouts;
    return config;
  }

  TestUiThread ui_;
  RecordingStatusView view_;
  RecordingFailures failures_;
  Relay relay_;  // last: its server is switched off before anything it calls goes
};

}  // namespace lumetra::testing
