/*
 * Runs queued steps one at a time on a thread of its own, with one mutex guarding the queue and
 * the ending flag.
 */
#include "plain_ui_thread.hpp"

#include <exception>
#include <future>

namespace lumetra::bench {

PlainUiThread::PlainUiThread() : thread_([this] { Loop(); }) {}

PlainUiThread::~PlainUiThread() {
  {
    std::scoped_lock lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void PlainUiThread::RunAndWait(std::function<void()> step) {
  // Waiting here for a step queued behind the current one would deadlock.
  if (std::this_thread::get_id() == thread_.get_id()) return step();
  std::packaged_task<void()> task(std::move(step));
  std::future<void> done = task.get_future();
  // A packaged_task cannot be copied into a std::function, so it is captured by reference; get()
  // keeps it alive meanwhile.
  Post([&task] { task(); });
  done.get();  // rethrows what the step threw
}

void PlainUiThread::Post(std::function<void()> step) {
  {
    std::scoped_lock lock(mutex_);
    steps_.push_back(std::move(step));
  }
  wake_.notify_one();
}

void PlainUiThread::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return ending_ || !steps_.empty(); });
    // An empty queue here means ending_ is set, so queued steps run first.
    if (steps_.empty()) return;
    auto step = std::move(steps_.front());
    steps_.pop_front();
    // Unlocked so that the step itself can call Post.
    lock.unlock();
    step();
    lock.lock();
  }
}

}  // namespace lumetra::bench
