#pragma once
// The download workers: one ThreadHTTP per queued item, taking turns on
// DownloadLock so that one download at a time is in progress, all sharing one
// upstream client (IdHTTP1) and its kept connection.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "broker/broker_state.hpp"
#include "net/http_client.hpp"

namespace lumetra {

/// Runs on the failing worker's thread with DownloadLock held, after a client
/// error other than an early close: writes the error log and restarts. In the
/// program it never returns; when it does, the worker gives the lock back.
using DownloadFailurePath = std::function<void(const std::string& message)>;

class DownloadWorkers {
 public:
  /// Creates DownloadLock and IdHTTP1. `state` outlives every worker.
  DownloadWorkers(BrokerState& state, DownloadFailurePath on_failure, net::ClientTimeouts timeouts = {});
  ~DownloadWorkers();
  DownloadWorkers(const DownloadWorkers&) = delete;
  DownloadWorkers& operator=(const DownloadWorkers&) = delete;

  /// Starts one ThreadHTTP, running at once and never waited for, for a
  /// worker the caller reserved (BrokerState::Hold::ReserveWorker). Throws
  /// std::system_error when no thread can be started; the caller then
  /// releases its reservation.
  void StartWorker();

  /// Workers started and not yet ended (for tests and benchmarks).
  int LiveWorkers() const;

  class Shared;  // what the workers share; defined beside them

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace lumetra
