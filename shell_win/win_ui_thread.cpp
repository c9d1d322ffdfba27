#include "shell_win/win_ui_thread.hpp"

#include <exception>
#include <future>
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
