#include "broker/worker_thread.hpp"

#include <pthread.h>

#include <memory>
#include <system_error>

namespace lumetra {

namespace {

struct AttrGuard {
  pthread_attr_t attr;
  AttrGuard() {
    if (int error = pthread_attr_init(&attr)) throw std::system_error(error, std::generic_category());
  }
  ~AttrGuard() { pthread_attr_destroy(&attr); }
};

// A fault escaping the worker ends the program, as it would from a std::thread.
void* RunWorker(void* argument) noexcept {
  const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(argument));
  (*run)();
  return nullptr;
}

}  // namespace

void StartDetachedWorker(std::function<void()> run) {
  AttrGuard attributes;
  pthread_attr_setdetachstate(&attributes.attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes.attr, kWorkerStackBytes);
  auto owned = std::make_unique<std::function<void()>>(std::move(run));
  pthread_t thread;
  if (int error = pthread_create(&thread, &attributes.attr, RunWorker, owned.get())) {
    throw std::system_error(error, std::generic_category(), "no thread for a download worker");
  }
  owned.release();  // the thread owns it now
}

}  // namespace lumetra
