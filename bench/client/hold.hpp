#pragma once
// Idle connections held open on the side of a measurement.

#include <cstddef>
#include <cstdint>

namespace lumetra::bench {

/// Opens `count` connections to 127.0.0.1:`port`, one after the other, sends
/// the first `head_bytes` of a request head that never ends on each (nothing
/// when 0), prints "held <count>" and keeps them until standard input ends.
/// Returns the process's exit status.
int HoldIdleConnections(uint16_t port, int count, size_t head_bytes = 0);

}  // namespace lumetra::bench
