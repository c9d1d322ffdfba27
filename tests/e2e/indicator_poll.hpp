#pragma once
// One poll as an indicator makes it: a connection of its own, the request
// target as it stands, and the reply read whole and checked for its framing,
// so that a reply the relay cuts short is told from "wait", a body, and a
// relay that is not there (restarting) at all.

#include <string>
#include <system_error>

#include "support/raw_socket_client.hpp"
#include "support/relay_wire.hpp"

namespace lumetra::testing {

struct IndicatorPoll {
  enum class Outcome {
    kNoAnswer,  ///< refused, or closed before a byte of a reply: the relay is restarting
    kWait,
    kBody,
    kBroken,  ///< a reply that is not a whole 200 with the body its Content-Length announces
  };
  Outcome outcome = Outcome::kNoAnswer;
  std::string body;  ///< kBody: the body; kBroken: what arrived
};

inline IndicatorPoll PollAsAnIndicator(const std::string& target) {
  Received received;
  try {
    received = SendAndReadAll(kRelayPort, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                              std::chrono::minutes(2));
  } catch (const std::system_error&) {
    return {};
  }
  const std::string& reply = received.bytes;
  if (reply.empty() && received.closed) return {};
  IndicatorPoll broken{IndicatorPoll::Outcome::kBroken, reply};
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const size_t head_end = reply.find("\r\n\r\n");
  if (reply.compare(0, ok.size(), ok) != 0 || head_end == std::string::npos) return broken;
  const std::string head = reply.substr(0, head_end + 2);
  const std::string length_field = "\r\nContent-Length: ";
  const size_t length_at = head.find(length_field);
  if (length_at == std::string::npos) return broken;
  const size_t length = std::stoul(head.substr(length_at + length_field.size()));
  std::string body = reply.substr(head_end + 4);
  if (body.size() != length) return broken;
  if (body == "wait") return {IndicatorPoll::Outcome::kWait, {}};
  return {IndicatorPoll::Outcome::kBody, std::move(body)};
}

}  // namespace lumetra::testing
