#pragma once
// The UI-thread hand-off on Qt's event loop: steps from other threads run on
// the GUI thread between its other events.

#include <QObject>

#include "broker/ui_bridge.hpp"

namespace lumetra {

class QtUiThread : public UiThread {
 public:
  /// Construct on the GUI thread: steps run on the thread that constructed it.
  QtUiThread() = default;
  QtUiThread(const QtUiThread&) = delete;
  QtUiThread& operator=(const QtUiThread&) = delete;

  /// Runs `step` on the GUI thread and waits for it; an exception thrown by
  /// the step is thrown again here. On the GUI thread the step runs at once.
  /// Any thread.
  void RunAndWait(std::function<void()> step) override;
  /// Queues `step` for the GUI thread and returns at once. Any thread.
  void Post(std::function<void()> step) override;
  /// A single-shot timer on the GUI thread; the GUI thread only.
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> step) override;

  bool OnUiThread() const;

 private:
  // Steps are delivered to this object; destroying it drops steps still queued.
  QObject target_;
};

}  // namespace lumetra
