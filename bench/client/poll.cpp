/*
 * Builds a poll's request, sends it over a new connection and cuts the body out of the reply.
 */
#include "poll.hpp"

namespace lumetra::bench {

std::string PollRequest(const std::string& target, uint16_t port) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

std::string ReplyBody(const std::string& reply) {
  const auto end_of_head = reply.find("\r\n\r\n");
  // The 4 skips the two line ends themselves: with the empty line found at 20, the body starts at
  // 24.
  return end_of_head == std::string::npos ? std::string() : reply.substr(end_of_head + 4);
}

// The target is taken by value so that the coroutine owns it across its suspensions.
asio::awaitable<std::string> PollOnce(std::string target, uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(executor);
  co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, asio::use_awaitable);
  co_await asio::async_write(socket, asio::buffer(PollRequest(target, port)), asio::use_awaitable);
  std::string reply;
  char buffer[4096];
  // Both servers close after the reply; the end of the stream ends it.
  while (true) {
    // The error is redirected here because end of stream is the normal finish and must not throw.
    asio::error_code error;
    const size_t length =
        co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    reply.append(buffer, length);
    if (error == asio::error::eof) break;
    if (error) throw asio::system_error(error);
  }
  co_return ReplyBody(reply);
}

}  // namespace lumetra::bench
