#pragma once
// SIGTERM, SIGINT and SIGHUP end the program like its exit command: they are
// blocked in every thread and read from a signalfd on the GUI thread, so no
// signal handler and no global state is needed.

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace lumetra {

/// Blocks the ending signals in the calling thread and in every thread it
/// starts later. Call first in main, before any thread exists.
void BlockEndingSignals();

/// A write that fails must not end the program: SIGXFSZ (a log.txt that has
/// reached the file size limit) and SIGPIPE (a log.txt made a pipe whose
/// reader has gone) are ignored, so the write returns its error instead and
/// the path for an entry that cannot be written takes over.
void IgnoreFailedWriteSignals();

class EndingSignalWatcher : public QObject {
 public:
  /// Calls `on_signal` on the GUI thread whenever an ending signal arrives.
  /// Signals that were not blocked keep their default action.
  explicit EndingSignalWatcher(std::function<void()> on_signal, QObject* parent = nullptr);
  ~EndingSignalWatcher() override;

 private:
  void ReadSignal();

  int fd_ = -1;
  std::function<void()> on_signal_;
  std::unique_ptr<QSocketNotifier> notifier_;  // goes before fd_ is closed
};

}  // namespace lumetra
