#pragma once
// Answers every poll of the local endpoint: a buffered reply for its key, or
// "wait" (queuing the upstream request and starting one download worker when
// the key is neither buffered nor queued). Never touches the network itself.

#include <functional>
#include <string>

#include "broker/broker_state.hpp"
#include "net/request_info.hpp"

namespace lumetra {

class RequestHandler {
 public:
  /// Starts one download worker for a reservation the handler made; throws
  /// when it cannot.
  using WorkerStarter = std::function<void()>;
  /// Asks the window to show the server status, without waiting.
  using StatusRequest = std::function<void()>;

  RequestHandler(BrokerState& state, std::string upstream_base, WorkerStarter start_worker,
                 StatusRequest show_server_status);

  /// The server's request event; runs on the server's I/O threads (one in
  /// the programs), so calls may overlap where a server runs more.
  void IdHTTPServer1CommandGet(const net::RequestInfo& request, net::ResponseInfo& response);

 private:
  BrokerState& state_;
  const std::string upstream_base_;
  WorkerStarter start_worker_;
  StatusRequest show_server_status_;
};

}  // namespace lumetra
