#pragma once
// One TCP connection to the upstream, blocking for its caller: asio
// operations run on a private io_context with a deadline each, and the socket
// closes when a deadline passes. Every failure leaves here as an EIdException
// carrying our socket error message; one in which the upstream dropped an open
// connection as an EIdConnectionDropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <asio.hpp>

namespace lumetra::net {

class UpstreamSocket {
 public:
  UpstreamSocket();
  ~UpstreamSocket();
  UpstreamSocket(const UpstreamSocket&) = delete;
  UpstreamSocket& operator=(const UpstreamSocket&) = delete;

  /// Looks `host` up (IPv4 addresses only) and connects to the first address
  /// that answers, within `timeout` for the connecting. The look-up itself is
  /// bounded by the system resolver's own limits.
  void Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);
  bool IsOpen() const { return socket_.is_open(); }
  /// Without waiting: whether the upstream has closed or reset the open
  /// connection, or sent bytes nobody asked for, so that it is of no more use.
  bool PeerHasHungUp();
  /// Sends all of `bytes`; `timeout` bounds the wait for the send to finish.
  void Send(std::string_view bytes, std::chrono::milliseconds timeout);
  /// Waits up to `timeout` for bytes; returns how many it read, 0 at the end
  /// of the stream.
  std::size_t Receive(char* buffer, std::size_t size, std::chrono::milliseconds timeout);
  void Close();

 private:
  bool Run(const bool& done, std::chrono::milliseconds timeout);

  asio::io_context io_;
  asio::ip::tcp::socket socket_;
};

}  // namespace lumetra::net
