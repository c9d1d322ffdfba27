#pragma once
// The broker's only ways to the user interface. The shell implements them on
// the UI thread's event loop; tests implement them on a plain thread.

#include <chrono>
#include <functional>
#include <stdexcept>

#include "broker/queue_lines.hpp"

namespace lumetra {

/// Thrown by UiThread::RunAndWait when the UI thread could not be handed
/// the step (its loop or window is gone): the step has not run.
class StepNotTaken : public std::runtime_error {
 public:
  StepNotTaken() : std::runtime_error("The UI thread did not take the step") {}
};

/// Hands work to the UI thread.
class UiThread {
 public:
  virtual ~UiThread() = default;
  /// Runs `step` on the UI thread and waits until it has run. An exception
  /// thrown inside the step is thrown again here; StepNotTaken when the step
  /// could not be handed over. Safe to call on the UI thread itself (the
  /// step then runs at once).
  virtual void RunAndWait(std::function<void()> step) = 0;
  /// Queues `step` for the UI thread and returns at once.
  virtual void Post(std::function<void()> step) = 0;
  /// Runs `step` on the UI thread once `delay` has passed. Call it on the UI
  /// thread only (the timers live there). A step still waiting when the
  /// program ends may never run.
  virtual void PostAfter(std::chrono::milliseconds delay, std::function<void()> step) = 0;
};

/// What the window shows of the broker. Called on the UI thread only.
class StatusView {
 public:
  virtual ~StatusView() = default;
  /// Whether the local server is on.
  virtual void ShowServerStatus() = 0;
  /// The number of downloads in progress.
  virtual void ShowActiveDownloads(int active_downloads) = 0;
  /// The number of replies waiting in the buffer.
  virtual void ShowBufferCount(int buffer_count) = 0;
  /// The pending queue's URLs, oldest first, one per line; `change` says
  /// which of the lines shown go and which join them.
  virtual void ChangePendingQueue(const QueueLinesChange& change) = 0;
};

}  // namespace lumetra
