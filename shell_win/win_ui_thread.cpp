#include "shell_win/win_ui_thread.hpp"

#include <exception>
#include <future>
#include <memory>

namespace lumetra::win {

WinUiThread::WinUiThread() : thread_id_(GetCurrentThreadId()) {}

void WinUiThread::Post(std::function<void()> step) {
  auto owned = std::make_unique<std::function<void()>>(std::move(step));
  if (PostMessageW(window_, kRunStepMessage, 0, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
  // Otherwise the window is gone: the program is ending, and the step with it.
}

void WinUiThread::RunAndWait(std::function<void()> step) {
  if (GetCurrentThreadId() == thread_id_) {
    step();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  Post([step = std::move(step), done] {
    try {
      step();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  finished.get();
}

void WinUiThread::RunPostedStep(LPARAM step) {
  const std::unique_ptr<std::function<void()>> owned(reinterpret_cast<std::function<void()>*>(step));
  (*owned)();
}

}  // namespace lumetra::win
