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
/// The sanitizers' instrumented frames are several times bigger, so their
/// builds give a worker four times the room.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMETRA_WORKER_STACK_SCALE 4
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMETRA_WORKER_STACK_SCALE 4
#endif
#endif
#ifndef LUMETRA_WORKER_STACK_SCALE
#define LUMETRA_WORKER_STACK_SCALE 1
#endif
inline constexpr size_t kWorkerStackBytes = size_t{256} * 1024 * LUMETRA_WORKER_STACK_SCALE;

/// Runs `run` on a thread of its own, detached. Throws std::system_error when
/// no thread can be started (`run` then never runs).
void StartDetachedWorker(std::function<void()> run);

}  // namespace lumetra
