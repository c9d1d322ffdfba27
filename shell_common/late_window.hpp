#pragma once
// The window as the relay sees it from the moment it serves. The relay binds
// and serves before the window system is opened, since a display may take
// long to answer, or never; so the steps it posts for the UI thread are held
// here until the window attaches, then handed over in order. Nothing the
// relay does waits for them: the publisher keeps at most a few queued.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "broker/ui_bridge.hpp"

namespace lumetra {

class StatusWindow;

class LateWindow : public UiThread, public StatusView {
 public:
  LateWindow() = default;
  LateWindow(const LateWindow&) = delete;
  LateWindow& operator=(const LateWindow&) = delete;

  /// The window is built: the held steps go to `ui` in the order they came,
  /// and every later one straight there. On `ui`'s thread.
  void Attach(UiThread& ui, StatusWindow& window);
  /// The window goes (tests end one and go on): steps handed over already
  /// find no window and show nothing; later ones are held again. On the UI
  /// thread, once nothing of the relay runs any more.
  void Detach();
  /// Shows `text` in a box and returns once it is dismissed: on the UI
  /// thread, once the window is there. Any thread but the UI thread.
  void TellUser(const std::string& text);

  // UiThread. Before the window comes, RunAndWait waits for it.
  void RunAndWait(std::function<void()> step) override;
  void Post(std::function<void()> step) override;
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> step) override;

  // StatusView: on the UI thread, passed on to the window while it is there.
  void ShowServerStatus() override;
  void ShowActiveDownloads(int active_downloads) override;
  void ShowBufferCount(int buffer_count) override;
  void ChangePendingQueue(const QueueLinesChange& change) override;

 private:
  UiThread* AttachedUi();

  std::mutex mutex_;
  UiThread* ui_ = nullptr;                   // guarded by mutex_
  std::vector<std::function<void()>> held_;  // guarded by mutex_
  StatusWindow* window_ = nullptr;           // UI thread only
};

}  // namespace lumetra
