#pragma once
// The sample data server's wire: listens on one address, reads request heads
// over kept-alive connections, writes each reply and logs it in one line.
// One thread: whatever calls Run.

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace lumetra::sample {

class SampleServer {
 public:
  /// Receives one line per answered request, without its line end.
  using LogLine = std::function<void(const std::string&)>;

  /// Binds `address`:`port` and listens; throws std::system_error when it cannot.
  SampleServer(asio::io_context& io, const std::string& address, uint16_t port, LogLine log);

  /// The bound port (useful with port 0).
  uint16_t LocalPort() const;

 private:
  void Accept();

  asio::ip::tcp::acceptor acceptor_;
  LogLine log_;
};

}  // namespace lumetra::sample
