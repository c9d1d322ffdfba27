#pragma once
// A UI thread without a window system: one thread running queued steps in
// order, as the program's event loop runs them between its other events.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "broker/ui_bridge.hpp"

namespace lumetra::bench {

class PlainUiThread : public UiThread {
 public:
  PlainUiThread();
  ~PlainUiThread() override;  // runs what is queued, then joins

  void RunAndWait(std::function<void()> step) override;
  void Post(std::function<void()> step) override;

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> steps_;  // guarded by mutex_
  bool ending_ = false;                      // guarded by mutex_
  std::thread thread_;                       // last: starts once the rest exists
};

}  // namespace lumetra::bench
