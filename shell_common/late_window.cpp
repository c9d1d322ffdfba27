#include "shell_common/late_window.hpp"

#include <future>
#include <memory>
#include <utility>

#include "shell_common/status_window.hpp"

namespace lumetra {

void LateWindow::Attach(UiThread& ui, StatusWindow& window) {
  window_ = &window;
  std::scoped_lock lock(mutex_);
  // Handed over under the lock: a step posted meanwhile queues behind them.
  for (auto& step : held_) ui.Post(std::move(step));
  held_.clear();
  ui_ = &ui;
}

void LateWindow::Detach() {
  window_ = nullptr;
  std::scoped_lock lock(mutex_);
  ui_ = nullptr;
}

UiThread* LateWindow::AttachedUi() {
  std::scoped_lock lock(mutex_);
  return ui_;
}

void LateWindow::TellUser(const std::string& text) {
  try {
    RunAndWait([this, &text] {
      if (window_ != nullptr) window_->TellUser(text);
    });
  } catch (const StepNotTaken&) {
    // The window's loop is gone: there is no one to tell, and the caller
    // must still go on to its end.
  }
}

void LateWindow::RunAndWait(std::function<void()> step) {
  if (UiThread* ui = AttachedUi()) {
    ui->RunAndWait(std::move(step));
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  Post([step = std::move(step), done] {
    try {
      step();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  ran.get();
}

void LateWindow::Post(std::function<void()> step) {
  std::scoped_lock lock(mutex_);
  if (ui_ != nullptr) {
    ui_->Post(std::move(step));
    return;
  }
  held_.push_back(std::move(step));
}

// Called from a step on the UI thread, so the window is there.
void LateWindow::PostAfter(std::chrono::milliseconds delay, std::function<void()> step) {
  if (UiThread* ui = AttachedUi()) ui->PostAfter(delay, std::move(step));
}

void LateWindow::ShowServerStatus() {
  if (window_ != nullptr) window_->ShowServerStatus();
}

void LateWindow::ShowActiveDownloads(int active_downloads) {
  if (window_ != nullptr) window_->ShowActiveDownloads(active_downloads);
}

void LateWindow::ShowBufferCount(int buffer_count) {
  if (window_ != nullptr) window_->ShowBufferCount(buffer_count);
}

void LateWindow::ChangePendingQueue(const QueueLinesChange& change) {
  if (window_ != nullptr) window_->ChangePendingQueue(change);
}

}  // namespace lumetra
