#pragma once
// A tiny blocking TCP client for wire tests: connect to 127.0.0.1, send raw
// bytes, read until the server closes, or hang up early.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumetra::testing {

/// What arrived before the connection ended or the deadline passed.
struct Received {
  std::string bytes;
  bool closed = false;  ///< the server closed (or reset) the connection; false: the deadline passed first
  bool reset = false;   ///< the connection ended with a reset rather than an orderly close
};

/// One client connection to 127.0.0.1:`port`. The socket closes on destruction.
class RawSocketClient {
 public:
  /// Connects; throws std::system_error when it cannot. A `receive_buffer`
  /// above 0 sets the socket's receive buffer (SO_RCVBUF) first, so that a
  /// client that reads nothing holds back what the server sends as soon as
  /// it can.
  explicit RawSocketClient(uint16_t port, int receive_buffer = 0);
  ~RawSocketClient();
  RawSocketClient(const RawSocketClient&) = delete;
  RawSocketClient& operator=(const RawSocketClient&) = delete;

  /// Sends all of `bytes`. False when the server has closed or reset the
  /// connection meanwhile.
  bool Send(std::string_view bytes);
  /// Ends our sending side: the server reads end of stream.
  void ShutdownSend();
  /// Reads until the server closes the connection or `deadline` passes. The
  /// deadline is a safety net against hanging, not a measurement.
  Received ReadUntilClose(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  /// Waits, reading nothing, until the server has reset the connection; false
  /// when `deadline` passes first. The deadline is a safety net against
  /// hanging, not a measurement.
  bool WaitForReset(std::chrono::milliseconds deadline = std::chrono::seconds(60));
  /// Hangs up now, whatever is under way.
  void Close();

 private:
  std::intptr_t fd_ = -1;  // a descriptor on POSIX, a SOCKET on Windows
};

/// Connects to 127.0.0.1:`port`, sends `request`, and reads until the server
/// closes the connection.
Received SendAndReadAll(uint16_t port, std::string_view request,
                        std::chrono::milliseconds deadline = std::chrono::seconds(20));

}  // namespace lumetra::testing
