/*
 * Starts many polls together and times each one's reply. RunBurst spawns a coroutine per poll, and
 * they all write to one shared record without a lock because a single thread runs them. The last
 * poll to end cancels the timer; if the timer fires first, it closes the sockets and the polls
 * still waiting end with an error.
 */
#include "burst.hpp"

#include <memory>

#include <asio.hpp>

#include "poll.hpp"

namespace lumetra::bench {

namespace {

using Clock = std::chrono::steady_clock;

struct Shared {
  const Burst& burst;
  Clock::time_point start;
  BurstResult result;
  std::vector<asio::ip::tcp::socket> sockets;
  int open = 0;
  asio::steady_timer patience;
};

asio::awaitable<void> OnePoll(Shared& shared, int index) {
  asio::ip::tcp::socket& socket = shared.sockets[index];
  const int key = shared.burst.first_key + index;
  const std::string target = shared.burst.path + "?k" + std::to_string(key) + "#" + std::to_string(key);
  std::string reply;
  asio::error_code error;
  co_await socket.async_connect({asio::ip::address_v4::loopback(), shared.burst.port},
                                asio::redirect_error(asio::use_awaitable, error));
  if (!error) {
    // The temporary request string lives until the whole co_await expression ends, so the buffer
    // stays valid during the write.
    co_await asio::async_write(socket, asio::buffer(PollRequest(target, shared.burst.port)),
                               asio::redirect_error(asio::use_awaitable, error));
  }
  char buffer[1024];
  while (!error) {
    const size_t length =
        co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    reply.append(buffer, length);
  }
  if (error == asio::error::eof) {
    shared.result.answered_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - shared.start).count());
    if (ReplyBody(reply) != "wait") ++shared.result.not_wait;
  } else {
    ++shared.result.unanswered;
  }
  // Without this cancel, io.run() would not return until the full patience had passed.
  if (--shared.open == 0) shared.patience.cancel();
}

}  // namespace

BurstResult RunBurst(const Burst& burst) {
  asio::io_context io(1);
  Shared shared{burst, {}, {}, {}, burst.polls, asio::steady_timer(io)};
  shared.sockets.reserve(burst.polls);
  // Opening the sockets here keeps their creation out of the measured time.
  for (int i = 0; i < burst.polls; ++i) shared.sockets.emplace_back(io, asio::ip::tcp::v4());
  for (int i = 0; i < burst.polls; ++i) asio::co_spawn(io, OnePoll(shared, i), asio::detached);
  // Whatever is still under way when the patience runs out is cut off.
  shared.patience.expires_after(burst.patience);
  shared.patience.async_wait([&shared](const asio::error_code& error) {
    if (error) return;
    for (auto& socket : shared.sockets) {
      asio::error_code ignored;
      socket.close(ignored);
    }
  });
  // The coroutines first run inside io.run(), so the clock is set before any of them connects.
  shared.start = Clock::now();
  io.run();
  return shared.result;
}

}  // namespace lumetra::bench
