#pragma once
// Answers every poll of the local endpoint, and asks for the server status to
// be shown. A poll without a query string gets the empty reply. Otherwise, in
// one hold of BrokerLock, a queue past its limit is emptied first; then a poll
// whose key has replies in the buffer takes all of them out and is answered
// with the oldest one's text, and any other poll is answered "wait": its
// upstream request is queued unless its key is queued already (a poll without a
// key always queues one), and a download worker is reserved when those waiting
// do not cover every queued line. The worker starts after the hold; if it
// cannot, the line is taken back out and the poll gets a 500. Never touches the
// network itself.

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
