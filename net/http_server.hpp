#pragma once
// The local HTTP endpoint: event-driven on asio, one request per connection,
// the reply always "HTTP/1.1 200 OK" (or 500 when the handler fails, 403 when
// a web browser sent the request), then close.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "net/request_info.hpp"

namespace lumetra::net {

/// The listening socket could not be set up (port in use, address missing, no access).
class BindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpServer {
 public:
  /// How long a request may take from its first bytes to its end before the
  /// server closes its connection unanswered (checked every second, so up to
  /// a second later). An indicator sends its request at once; part of a
  /// request holds the memory of what it sent, and this is what bounds how
  /// long. Connections that send nothing hold no buffer and are not timed.
  static constexpr std::chrono::seconds kUnfinishedRequestLimit{30};
  /// How long a reply may wait for a client that takes none of it before the
  /// server resets the connection (checked every second, so up to a second
  /// later). A reply lives in its connection until its client has taken it:
  /// this is what bounds how long a client that stopped reading (hung,
  /// suspended, gone without a word) holds it. Progress is whatever the
  /// socket takes, which it does once the client has read part of what the
  /// socket holds for it (on Linux a third of the send buffer, by default
  /// at most 4 MiB): a client reading more slowly than that in this time
  /// loses its reply too.
  static constexpr std::chrono::seconds kStalledWriteLimit{30};
  /// The most the connections may hold of replies their clients have not
  /// finished taking. Past it, the connections whose clients have gone
  /// longest without taking a byte are reset until the tally is within it
  /// again. Twice the largest reply the relay fetches (256 MiB), so that a
  /// client slowly taking one never loses it to another reply beside it.
  static constexpr size_t kHeldReplyBytesLimit = size_t{512} * 1024 * 1024;

  /// One I/O thread by default: a poll is answered where it is accepted, so
  /// a second thread would mostly be woken for nothing by the listening
  /// socket. The handler must therefore never wait long.
  explicit HttpServer(RequestHandlerFn handler, int io_threads = 1,
                      std::chrono::seconds unfinished_request_limit = kUnfinishedRequestLimit,
                      std::chrono::seconds stalled_write_limit = kStalledWriteLimit,
                      size_t held_reply_bytes_limit = kHeldReplyBytesLimit);
  ~HttpServer();  // switches the server off
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Binds `address`:`port` (0 = any free port) with the options of
  /// SetListeningOptions (a fresh copy binds past the old one's TIME_WAIT, a
  /// second listener is refused), listens
  /// with the longest backlog the system allows (a burst of polls at one
  /// instant waits in it rather than being dropped) and starts the I/O threads. Throws BindError and
  /// leaves the server off when it cannot bind. Does nothing while the server
  /// is on; after Stop it may be called again.
  void Start(const std::string& address, uint16_t port);
  /// Stops listening, closes every open connection and returns once a handler
  /// call under way has finished and the I/O threads have ended. Idempotent.
  /// Any thread but the server's own: from the handler it throws
  /// std::logic_error, as it would wait for itself.
  void Stop();
  bool IsActive() const;
  /// The bound port (useful after Start with port 0).
  uint16_t LocalPort() const;
  /// Whether the kernel hands new connections over only once their first
  /// bytes have come, as the server asks it to while its connections overlap
  /// (see AcceptDeferral; never on Windows, nor where SYN cookies are off).
  /// Any thread.
  bool DefersAccepts() const;
  /// What its connections hold of replies that wait for their clients (see
  /// kHeldReplyBytesLimit). Any thread; may be a moment behind.
  size_t HeldReplyBytes() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumetra::net
