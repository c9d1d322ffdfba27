#pragma once
// Who holds a TCP port: for the one line a test prints when a port it must
// bind is taken, so that a leftover process is named rather than guessed at.

#include <cstdint>
#include <string>

namespace lumetra::testing {

/// The processes with a socket bound to TCP `port` in this network
/// namespace, as "pid 123 (wineserver), pid 130 (explorer.exe)"; "no process
/// of ours can see" when none shows (another user's, or none any more).
/// Where the system gives no such list (Windows), "another program".
std::string PortHolders(std::uint16_t port);

}  // namespace lumetra::testing
