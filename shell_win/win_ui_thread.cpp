#include "shell_win/win_ui_thread.hpp"

#include <exception>
#include <future>
#include <memory>
#include <stdexcept>

namespace lumetra::win {

namespace {
// The WinUiThread of the calling thread. A thread timer's procedure is handed
// nothing of ours, but it runs on the thread that set the timer.
thread_local WinUiThread* ui_of_this_thread = nullptr;
}  // namespace

WinUiThread::WinUiThread() : thread_id_(GetCurrentThreadId()) { ui_of_this_thread = this; }

WinUiThread::~WinUiThread() {
  for (const auto& waiting : timed_steps_) KillTimer(nullptr, waiting.first);
  if (ui_of_this_thread == this) ui_of_this_thread = nullptr;
}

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

void CALLBACK WinUiThread::RunTimedStep(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);  // once
  WinUiThread* const ui = ui_of_this_thread;
  if (ui == nullptr) return;
  const auto found = ui->timed_steps_.find(timer);
  if (found == ui->timed_steps_.end()) return;
  const std::function<void()> step = std::move(found->second);
  ui->timed_steps_.erase(found);
  step();
}

void WinUiThread::PostAfter(std::chrono::milliseconds delay, std::function<void()> step) {
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), RunTimedStep);
  if (timer == 0) {
    Post(std::move(step));  // no timer to be had: at once rather than never
    return;
  }
  timed_steps_[timer] = std::move(step);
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
