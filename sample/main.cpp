// The sample data server: what a data server on the relay's default upstream,
// http://127.0.0.1, could answer. It serves plain HTTP GETs on 127.0.0.1:80
// with a made-up quote naming what was asked, and logs each request in one
// line to standard output. It says "listening on 127.0.0.1:80" once it
// listens, or why it cannot on standard error (exit code 1). SIGTERM ends it
// with exit code 0.

#include <asio.hpp>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>

#include "sample/sample_server.hpp"

namespace {

constexpr const char* kAddress = "127.0.0.1";
constexpr uint16_t kPort = 80;

// Flushed at once: standard output is often a pipe or a file. Only the one
// thread that runs the server calls it, so std::localtime's shared result is safe.
void LogLine(const std::string& line) {
  const std::time_t now = std::time(nullptr);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&now));
  std::printf("%s %s\n", clock, line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  asio::io_context io;
  std::optional<lumetra::sample::SampleServer> server;
  try {
    server.emplace(io, kAddress, kPort, LogLine);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "cannot listen on %s:%u: %s\n", kAddress, static_cast<unsigned>(kPort),
                 error.code().message().c_str());
    return 1;
  }
  std::printf("listening on %s:%u\n", kAddress, static_cast<unsigned>(kPort));
  std::fflush(stdout);

  asio::signal_set ending(io, SIGTERM);
  ending.async_wait([&io](std::error_code, int) { io.stop(); });
  io.run();
  return 0;
}
