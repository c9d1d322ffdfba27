#pragma once
// The relay's side of the wire as the tests speak it: its port, the poll the
// desktop tests send, and its own replies byte for byte.

#include <cstdint>

namespace lumetra::testing {

/// Where the real program listens (127.0.0.1).
inline constexpr std::uint16_t kRelayPort = 800;

/// An indicator's poll for the key "eurusd#".
inline constexpr char kQuotePoll[] = "GET /quotes?eurusd#tf=5 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

/// The answer to a poll whose reply is not there yet.
inline constexpr char kWaitReply[] =
    "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nwait";

}  // namespace lumetra::testing
