/*
 * Runs steps one at a time on a single thread. Callers put work into a queue or a time-ordered map
 * under mutex_ and signal wake_; Loop takes a step under the lock and runs it unlocked, so a step
 * may post more.
 */
#include "support/test_ui_thread.hpp"

#include <exception>
#include <future>

namespace lumetra::testing {

// thread_ is declared last, so the mutex and queues exist before Loop uses them.
TestUiThread::TestUiThread() : thread_([this] { Loop(); }) {}

TestUiThread::~TestUiThread() {
  {
    std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TestUiThread::Post(std::function<void()> step) {
  {
    std::scoped_lock lock(mutex_);
    steps_.push_back(std::move(step));
  }
  wake_.notify_one();
}

void TestUiThread::RunAndWait(std::function<void()> step) {
  // Waiting for its own queue would block the UI thread forever, so there the step runs at once,
  // ahead of queued ones.
  if (OnUiThread()) return step();
  std::promise<void> done;
  // Capturing by reference works because the caller stays blocked until the promise is set; an
  // exception is rethrown to it.
  Post([&] {
    try {
      step();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  done.get_future().get();
}

void TestUiThread::PostAfter(std::chrono::milliseconds delay, std::function<void()> step) {
  {
    std::scoped_lock lock(mutex_);
    timed_.emplace(std::chrono::steady_clock::now() + delay, std::move(step));
  }
  wake_.notify_one();
}

void TestUiThread::Drain() {
  for (;;) {
    // The empty step runs behind everything already queued. Call Drain from outside the UI thread:
    // within a step running_ stays true and it would never return.
    RunAndWait([] {});
    std::unique_lock lock(mutex_);
    if (timed_.empty() && steps_.empty() && !running_) return;
    if (!timed_.empty()) {
      const auto due = timed_.begin()->first;
      lock.unlock();
      std::this_thread::sleep_until(due);
    }
  }
}

void TestUiThread::Loop() {
  for (;;) {
    std::function<void()> step;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (!steps_.empty()) {
          step = std::move(steps_.front());
          steps_.pop_front();
          // Set under the same lock as the removal, so Drain cannot see empty queues while a step
          // is still to run.
          running_ = true;
          break;
        }
        if (!timed_.empty() && timed_.begin()->first <= std::chrono::steady_clock::now()) {
          step = std::move(timed_.begin()->second);
          timed_.erase(timed_.begin());
          running_ = true;
          break;
        }
        if (stopping_) return;  // timed steps not yet due are dropped, as a program's would be
        if (timed_.empty()) {
          wake_.wait(lock);
        } else {
          // A step posted with an earlier due time wakes this wait, and the loop then picks the
          // new first entry.
          wake_.wait_until(lock, timed_.begin()->first);
        }
      }
    }
    step();
    std::scoped_lock lock(mutex_);
    running_ = false;
  }
}

}  // namespace lumetra::testing
