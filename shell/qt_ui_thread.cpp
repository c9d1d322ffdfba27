/*
 * Runs steps on the thread `target_` lives on: each goes to that object's event loop as a queued
 * call or a timer, and the caller waits only in RunAndWait.
 */
#include "shell/qt_ui_thread.hpp"

#include <QTimer>

#include <QThread>

#include <exception>
#include <stdexcept>

namespace lumetra {

bool QtUiThread::OnUiThread() const { return QThread::currentThread() == target_.thread(); }

void QtUiThread::RunAndWait(std::function<void()> step) {
  // Waiting for our own event loop from inside it would never end.
  if (OnUiThread()) return step();
  std::exception_ptr failure;
  const bool delivered = QMetaObject::invokeMethod(
      &target_,
      [&] {
        // The exception is caught here so that it doesn't unwind through Qt's event loop. Writing
        // to the caller's `failure` by reference works because the caller stays blocked until the
        // step has ended.
        try {
          step();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (!delivered) throw StepNotTaken();
  if (failure) std::rethrow_exception(failure);
}

void QtUiThread::PostAfter(std::chrono::milliseconds delay, std::function<void()> step) {
  QTimer::singleShot(delay, &target_, std::move(step));
}

void QtUiThread::Post(std::function<void()> step) {
  QMetaObject::invokeMethod(&target_, std::move(step), Qt::QueuedConnection);
}

}  // namespace lumetra
