#pragma once
// The UI thread of the Windows program: steps reach it as window messages,
// run by the window procedure on the thread's message loop.

#include <windows.h>

#include <functional>
#include <map>

#include "broker/ui_bridge.hpp"

namespace lumetra::win {

/// The message that carries one step (its LPARAM owns a std::function).
inline constexpr UINT kRunStepMessage = WM_APP + 1;

class WinUiThread : public UiThread {
 public:
  /// On the UI thread, before any other thread may post; one per thread.
  WinUiThread();
  /// Drops the timed steps still waiting. On the UI thread.
  ~WinUiThread() override;
  WinUiThread(const WinUiThread&) = delete;
  WinUiThread& operator=(const WinUiThread&) = delete;
  /// The window whose procedure runs the steps; set before the window
  /// attaches to the relay (StatusWindow::FormCreate), which holds what it
  /// posts until then.
  void Attach(HWND window) { window_ = window; }

  /// Throws StepNotTaken when the step cannot be posted (no window, or
  /// the window is gone): its caller would otherwise wait for ever.
  void RunAndWait(std::function<void()> step) override;
  /// A step that cannot be posted is dropped: nobody waits for it.
  void Post(std::function<void()> step) override;
  /// A thread timer (SetTimer without a window); the UI thread only. Its
  /// WM_TIMER is dispatched by the message loop to the timer's procedure.
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> step) override;

  /// The window procedure's part: runs the step a kRunStepMessage carries.
  static void RunPostedStep(LPARAM step);

 private:
  /// Posts `step` to the window; false, the step dropped, when that fails.
  bool TryPost(std::function<void()> step);
  /// A thread timer's procedure: runs the step of `timer`, once.
  static void CALLBACK RunTimedStep(HWND, UINT, UINT_PTR timer, DWORD);

  const DWORD thread_id_;
  HWND window_ = nullptr;
  std::map<UINT_PTR, std::function<void()>> timed_steps_;  // by timer id; the UI thread only
};

}  // namespace lumetra::win
