#pragma once
// A scripted upstream data server for tests: listens on 127.0.0.1, serves in
// a thread of its own, records each request byte for byte and answers it with
// the next scripted action (send, send and close, close, reset, stay silent,
// drip bytes slowly).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::testing {

/// What the fake upstream does with one request it has read.
struct UpstreamAction {
  enum class Then {
    kKeepOpen,    ///< read the next request on the same connection
    kClose,       ///< close the connection gracefully
    kReset,       ///< abort the connection (the client sees a reset)
    kStaySilent,  ///< keep the connection open and ignore whatever comes
  };
  std::string bytes;                   ///< sent first; may be empty
  std::chrono::milliseconds drip{0};   ///< above 0: one byte at a time, this far apart
  Then then = Then::kKeepOpen;
  /// Set: one byte a second while it returns true, then the rest at once.
  std::function<bool()> trickle_while;

  static UpstreamAction Reply(std::string bytes) { return {std::move(bytes), {}, Then::kKeepOpen, {}}; }
  static UpstreamAction ReplyAndClose(std::string bytes) { return {std::move(bytes), {}, Then::kClose, {}}; }
  static UpstreamAction CloseWithoutReply() { return {{}, {}, Then::kClose, {}}; }
  static UpstreamAction Reset(std::string bytes = {}) { return {std::move(bytes), {}, Then::kReset, {}}; }
  static UpstreamAction StaySilent(std::string bytes = {}) { return {std::move(bytes), {}, Then::kStaySilent, {}}; }
  static UpstreamAction Drip(std::string bytes, std::chrono::milliseconds pause, Then then = Then::kKeepOpen) {
    return {std::move(bytes), pause, then, {}};
  }
};

/// One request as the fake upstream read it.
struct SeenRequest {
  int connection = 0;  ///< 1 for the first accepted connection, 2 for the next, ...
  std::string bytes;   ///< exactly what arrived, up to and including the empty line
  std::string target;  ///< the request line's second word
  std::string body;    ///< the bytes a Content-Length field announced (a browser's form), else empty
};

/// "HTTP/1.1 200 OK" with Content-Length, any `extra_headers` (each line ended
/// by CRLF), and `body`.
std::string OkReply(std::string_view body, std::string_view extra_headers = "");

class FakeUpstream {
 public:
  using Responder = std::function<UpstreamAction(const SeenRequest&)>;

  /// Listens on `address`:`port` (0: a free port) and is ready on return.
  /// Throws std::system_error when it cannot bind.
  explicit FakeUpstream(std::uint16_t port = 0, const std::string& address = "127.0.0.1");
  /// Closes every connection and joins the server thread.
  ~FakeUpstream();
  FakeUpstream(const FakeUpstream&) = delete;
  FakeUpstream& operator=(const FakeUpstream&) = delete;

  std::uint16_t Port() const { return port_; }
  /// "http://<address>:<port>", without the port when it is 80.
  std::string BaseUrl() const;

  /// Scripts the answer to the next request not yet answered; queued actions
  /// go first, in order, over all connections.
  void Enqueue(UpstreamAction action);
  /// Answers requests when nothing is queued. Default: OkReply(target), kept open.
  void SetResponder(Responder responder);

  std::vector<SeenRequest> Requests() const;
  int AcceptedConnections() const;
  /// Waits until `count` requests have arrived; false when `deadline` passes first.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20));
  /// Closes every connection that waits for its next request with nothing
  /// unread; returns how many it closed, once they are closed.
  int CloseIdleConnections();

 private:
  class Server;
  friend class Server;
  UpstreamAction NextAction(const SeenRequest& request);  // records `request`, any thread

  mutable std::mutex mutex_;  // guards what follows, shared with the server thread
  std::condition_variable request_arrived_;
  std::deque<UpstreamAction> script_;
  Responder responder_;
  std::vector<SeenRequest> requests_;
  int accepted_ = 0;

  std::string address_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Server> server_;
};

}  // namespace lumetra::testing
