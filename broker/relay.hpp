#pragma once
// The relay as every program runs it: the broker state, the status publisher,
// the request handler, the download workers with DownloadLock, the local
// server (IdHTTPServer1), and the path a failed download takes. A shell adds
// only its platform: the window (StatusView), its UI thread, and how the
// error log is written and a fresh copy launched (FailureHandling).

#include <cstdint>
#include <memory>
#include <string>

#include "broker/broker_state.hpp"
#include "broker/download_worker.hpp"
#include "broker/failure_handling.hpp"
#include "broker/request_handler.hpp"
#include "broker/status_publisher.hpp"
#include "broker/ui_bridge.hpp"
#include "net/http_client.hpp"
#include "net/http_server.hpp"

namespace lumetra {

struct RelayConfig {
  std::string address;        ///< the local endpoint's address
  uint16_t port = 0;          ///< its port; 0 = any free port
  std::string upstream_base;  ///< scheme and host every forwarded URL begins with
  net::ClientTimeouts client_timeouts;
  /// The local server's I/O threads; the programs run one.
  int io_threads = 1;
};

class Relay {
 public:
  /// Nothing runs yet. `ui`, `view` and `failure` outlive the relay.
  Relay(RelayConfig config, UiThread& ui, StatusView& view, FailureHandling& failure);
  /// Switches the server off. Workers still running are not waited for, so
  /// whoever ends the relay sees to them: the Qt window's destructor waits for
  /// them while its UI thread runs what they post (tests end a window that
  /// way); both programs, at their end, stop the whole process at once
  /// instead, every thread where it stands, and tear nothing down
  /// (std::_Exit; on Windows TerminateProcess, see shell_win/end_process.hpp).
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  /// The first start-up steps: empties the reply buffer and creates
  /// DownloadLock (once), switches the server on. Throws net::BindError when
  /// the address cannot be bound; called again, it tries the bind again.
  /// Does nothing while the server is on.
  void Start();
  /// Switches the server off; returns once it is. Any thread but its own.
  void StopServer();

  bool ServerActive() const { return IdHTTPServer1.IsActive(); }
  /// The local server's port (of interest after starting on port 0).
  uint16_t ServerPort() const { return IdHTTPServer1.LocalPort(); }
  /// Download workers started and not yet ended.
  int LiveWorkers() const { return download_workers_ ? download_workers_->LiveWorkers() : 0; }
  /// The broker state, for tests and benchmarks to seed and inspect.
  BrokerState& State() { return state_; }

 private:
  /// DownloadFailurePath: on the failing worker's thread, DownloadLock held.
  void DownloadFailed(const std::string& message);

  const RelayConfig config_;
  FailureHandling& failure_;
  BrokerState state_;
  StatusPublisher publisher_;
  std::unique_ptr<DownloadWorkers> download_workers_;  // DownloadLock; made by Start
  RequestHandler handler_;
  net::HttpServer IdHTTPServer1;  // last: switched off before anything it calls goes
};

}  // namespace lumetra
