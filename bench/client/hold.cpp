#include "hold.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

namespace lumetra::bench {

namespace {

// A server with a short listen backlog cannot take handshakes as fast as
// loopback completes them: the kernel then drops the SYN and the client would
// retry only a second later. So connects go out in small batches, and one
// that is not through quickly is dropped and made again.
constexpr int kBatch = 8;
constexpr auto kBatchPause = std::chrono::milliseconds(2);
constexpr auto kConnectPatience = std::chrono::milliseconds(50);
constexpr int kAttempts = 200;

std::optional<asio::ip::tcp::socket> ConnectQuickly(asio::io_context& io, const asio::ip::tcp::endpoint& server) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    asio::ip::tcp::socket socket(io);
    asio::error_code result = asio::error::would_block;
    socket.async_connect(server, [&result](const asio::error_code& error) { result = error; });
    io.restart();
    io.run_for(kConnectPatience);
    if (result == asio::error::would_block) {
      socket.close();  // cancels the connect
      io.restart();
      io.run();        // lets the cancelled handler run
      continue;
    }
    if (!result) return socket;
    std::this_thread::sleep_for(kConnectPatience);
  }
  return std::nullopt;
}

}  // namespace

int HoldIdleConnections(uint16_t port, int count, size_t head_bytes) {
  // A request line as long as asked, with no line end: the server keeps
  // reading it and holds what it has read.
  std::string head = "GET /";
  if (head_bytes > head.size()) head.append(head_bytes - head.size(), 'a');
  head.resize(head_bytes);
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> held;
  held.reserve(count);
  const asio::ip::tcp::endpoint server(asio::ip::address_v4::loopback(), port);
  for (int i = 0; i < count; ++i) {
    if (i % kBatch == 0) std::this_thread::sleep_for(kBatchPause);
    auto socket = ConnectQuickly(io, server);
    if (!socket) {
      std::fprintf(stderr, "connection %d of %d could not be made\n", i + 1, count);
      return 1;
    }
    if (!head.empty()) asio::write(*socket, asio::buffer(head));
    held.push_back(std::move(*socket));
  }
  std::printf("held %d\n", count);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

}  // namespace lumetra::bench
