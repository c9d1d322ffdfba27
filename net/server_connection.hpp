#pragma once
// One accepted connection of the local server: read one request, answer it,
// close politely.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "net/request_info.hpp"
#include "net/request_parser.hpp"

namespace lumetra::net {

class ConnectionManager;

/// Reads one request, calls the handler for GET, HEAD and POST, writes the
/// reply and closes. A client that sent more than its request has it drained
/// first (the sending side shut, reading until the client closes), so that
/// the reply is not lost to a reset. An unreadable or unfinished request gets
/// no reply at all.
///
/// Every operation runs on the socket's executor, which must be a strand of
/// its own: that is what keeps Close() from racing the I/O handlers.
///
/// Bytes are read into a buffer on the I/O thread's stack, and only when they
/// have arrived: a connection that waits holds no read buffer, so many idle
/// connections cost little memory.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
 public:
  using Clock = std::chrono::steady_clock;

  /// The most the connection drains after its reply before it closes anyway.
  /// Its time is bounded from outside (see LingeringSince), which spares
  /// every connection a timer of its own.
  static constexpr size_t kLingerBytes = 256 * 1024;
  /// The most one read takes from the socket.
  static constexpr size_t kReadChunk = 8192;

  /// `handler` and `manager` must outlive the connection.
  ServerConnection(asio::ip::tcp::socket socket, const RequestHandlerFn& handler, ConnectionManager& manager);

  /// Begins reading the request. Call once, before any other thread can
  /// reach the connection.
  void Start();
  /// Closes the connection: pending operations end and the manager forgets
  /// it. Any thread.
  void Close();
  /// True when the connection has been draining since before `moment`. Any
  /// thread.
  bool LingeringSince(Clock::time_point moment) const;

 private:
  void Read();
  void WaitForBytes();
  bool OnRead(const asio::error_code& error, std::string_view bytes);
  void Answer();
  std::string BuildAnswer();
  void Linger();
  void Drain();
  void Finish();

  asio::ip::tcp::socket socket_;
  std::atomic<Clock::rep> linger_start_{0};  // Clock ticks; 0 while not draining
  const RequestHandlerFn& handler_;
  ConnectionManager& manager_;
  RequestParser parser_;
  std::string reply_;
  size_t drained_bytes_ = 0;
  bool input_left_over_ = false;  // the client sent more than its request
  bool finished_ = false;
};

}  // namespace lumetra::net
