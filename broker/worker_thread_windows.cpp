#include "broker/worker_thread.hpp"

#include <thread>

namespace lumetra {

// Windows only reserves a thread's stack and commits it as it is used, and
// makes threads cheaply: the standard thread serves.
void StartDetachedWorker(std::function<void()> run) { std::thread(std::move(run)).detach(); }

}  // namespace lumetra
