#pragma once
// Idle connections held open on the side of a measurement.

#include <cstdint>

namespace lumetra::bench {

/// Opens `count` connections to 127.0.0.1:`port`, one after the other, sends
/// nothing on them, prints "held <count>" and keeps them until standard input
/// ends. Returns the process's exit status.
int HoldIdleConnections(uint16_t port, int count);

}  // namespace lumetra::bench
