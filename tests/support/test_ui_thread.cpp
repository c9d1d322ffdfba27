#include "support/test_ui_thread.hpp"

#include <exception>
#include <future>

namespace lumetra::testing {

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
  if (OnUiThread()) return step();
  std::promise<void> done;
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

void TestUiThread::Drain() { RunAndWait([] {}); }

void TestUiThread::Loop() {
  for (;;) {
    std::function<void()> step;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !steps_.empty(); });
      if (steps_.empty()) return;
      step = std::move(steps_.front());
      steps_.pop_front();
    }
    step();
  }
}

}  // namespace lumetra::testing
