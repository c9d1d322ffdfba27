#pragma once
// The relay's working parts without Qt: the local server on a free port, the
// request handler, the download workers and a plain thread standing in for
// the UI thread. Unlike the executable, it lets a test read the counters, and
// how often the handler ran and asked for the server status.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker/broker_state.hpp"
#include "broker/download_worker.hpp"
#include "broker/request_handler.hpp"
#include "net/http_server.hpp"
#include "support/test_ui_thread.hpp"

namespace lumetra::testing {

class InProcessRelay {
 public:
  InProcessRelay(const std::string& upstream_base, net::ClientTimeouts timeouts)
      : workers_(state_, ui_, [this](const std::string& message) { RecordFailure(message); }, timeouts),
        handler_(state_, upstream_base, [this] { workers_.StartWorker(); }, [this] { ++status_requests_; }) {
    server_.Start("127.0.0.1", 0);
  }
  ~InProcessRelay() {
    server_.Stop();
    WaitForWorkers(std::chrono::seconds(60));  // they use the state and the UI thread
  }

  uint16_t Port() const { return server_.LocalPort(); }
  BrokerState& State() { return state_; }
  int LiveWorkers() const { return workers_.LiveWorkers(); }
  /// Requests the server has handed to the handler so far.
  int HandlerCalls() const { return handler_calls_; }
  /// Times the handler asked the window to show the server status.
  int StatusRequests() const { return status_requests_; }

  /// Waits until every worker has ended; false when `deadline` passes first.
  bool WaitForWorkers(std::chrono::milliseconds deadline) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (workers_.LiveWorkers() > 0) {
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
  void RecordFailure(const std::string& message) {
    std::scoped_lock lock(mutex_);
    failures_.push_back(message);
  }

  TestUiThread ui_;
  BrokerState state_;
  std::mutex mutex_;
  std::vector<std::string> failures_;  // guarded by mutex_
  std::atomic<int> handler_calls_{0};
  std::atomic<int> status_requests_{0};
  DownloadWorkers workers_;
  RequestHandler handler_;
  // Last: switched off before anything it calls goes.
  net::HttpServer server_{[this](const net::RequestInfo& request, net::ResponseInfo& response) {
    ++handler_calls_;
    handler_.IdHTTPServer1CommandGet(request, response);
  }};
};

}  // namespace lumetra::testing
