#include "shell_win/win_ui_thread.hpp"

#include <exception>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>

namespace lumetra::win {

WinUiThread::WinUiThread() : thread_id_(GetCurrentThreadId()) {}

bool WinUiThread::TryPost(std::function<void()> step) {
  // Without a window, PostMessageW would queue the step on the calling
  // thread, where nothing ever runs it.
  if (window_ == nullptr) return false;
  auto owned = std::make_unique<std::function<void()>>(std::move(step));
  if (!PostMessageW(window_, kRunStepMessage, 0, reinterpret_cast<LPARAM>(owned.get()))) return false;
  owned.release();  // the window procedure owns it now
  return true;
}

void WinUiThread::Post(std::function<void()> step) { TryPost(std::move(step)); }

namespace {
// Steps waiting for their thread timer, by timer id; the UI thread only.
std::map<UINT_PTR, std::function<void()>>& TimedSteps() {
  static std::map<UINT_PTR, std::function<void()>> steps;
  return steps;
}

void CALLBACK RunTimedStep(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);  // once
  auto& steps = TimedSteps();
  const auto found = steps.find(timer);
  if (found == steps.end()) return;
  const std::function<void()> step = std::move(found->second);
  steps.erase(found);
  step();
}
}  // namespace

void WinUiThread::PostAfter(std::chrono::milliseconds delay, std::function<void()> step) {
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), RunTimedStep);
  if (timer == 0) {
    Post(std::move(step));  // no timer to be had: at once rather than never
    return;
  }
  TimedSteps()[timer] = std::move(step);
}

void WinUiThread::RunAndWait(std::function<void()> step) {
  if (GetCurrentThreadId() == thread_id_) {
    step();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  const bool posted = TryPost([step = std::move(step), done] {
    try {
      step();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  if (!posted) throw StepNotTaken();
  finished.get();
}

void WinUiThread::RunPostedStep(LPARAM step) {
  const std::unique_ptr<std::function<void()>> owned(reinterpret_cast<std::function<void()>*>(step));
  (*owned)();
}

}  // namespace lumetra::win
