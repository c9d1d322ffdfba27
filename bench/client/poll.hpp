#pragma once
// One poll of the relay as an indicator makes it: a fresh connection, one GET,
// the reply read until the server closes.

#include <cstdint>
#include <string>

#include <asio.hpp>

namespace lumetra::bench {

/// The request bytes of a poll for `target` (sent as it stands, "#" and all).
std::string PollRequest(const std::string& target, uint16_t port);

/// The body of a whole reply ("" when it has no empty line after its head).
std::string ReplyBody(const std::string& reply);

/// Polls `target` on 127.0.0.1:`port` and returns the reply's body. Runs on
/// the caller's coroutine; throws asio's system_error on socket failures.
asio::awaitable<std::string> PollOnce(std::string target, uint16_t port);

}  // namespace lumetra::bench
