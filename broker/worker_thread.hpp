#pragma once
// A download worker's thread: started, never waited for. Indicators on many
// charts poll new keys at one instant, and each new key starts one of these on
// the I/O thread, between the polls it answers; so a worker's thread is made
// as cheaply as the platform allows.

#include <cstddef>
#include <functional>

namespace lumetra {

/// A worker needs little stack: the upstream client's 16 KiB read buffer, the
/// broker steps, the failure path's log line. A small one costs the system
/// less to map and unmap, and many more of them stay in the C library's cache
/// of freed stacks for the next burst.
inline constexpr size_t kWorkerStackBytes = 256 * 1024;

/// Runs `run` on a thread of its own, detached. Throws std::system_error when
/// no thread can be started (`run` then never runs).
void StartDetachedWorker(std::function<void()> run);

}  // namespace lumetra
