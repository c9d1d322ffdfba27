#pragma once
// A stand-in for the UI thread without Qt: one thread running posted steps in order.

#include <condition_variable>
#include <chrono>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <thread>

#include "broker/ui_bridge.hpp"

namespace lumetra::testing {

class TestUiThread : public UiThread {
 public:
  TestUiThread();
  ~TestUiThread() override;  // runs what is queued, then joins

  void RunAndWait(std::function<void()> step) override;
  void Post(std::function<void()> step) override;
  /// Any thread, unlike the programs' (a test may post from outside).
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> step) override;
  /// Waits until every step posted so far has run, and every timed step,
  /// including those the steps post meanwhile.
  void Drain();
  bool OnUiThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> steps_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timed_;
  bool stopping_ = false;
  bool running_ = false;  // a step is running on the thread
  std::thread thread_;
};

}  // namespace lumetra::testing
