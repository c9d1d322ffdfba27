/*
 * Turns blocked ending signals into a plain callback: the set that is blocked is also the set the
 * signalfd accepts, and its notifier has ReadSignal drain the descriptor and run the callback from
 * the event loop.
 */
#include "shell/ending_signals.hpp"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <system_error>

namespace lumetra {

namespace {

sigset_t EndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  return ending;
}

}  // namespace

void BlockEndingSignals() {
  const sigset_t ending = EndingSignals();
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

void IgnoreFailedWriteSignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

EndingSignalWatcher::EndingSignalWatcher(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  const sigset_t ending = EndingSignals();
  fd_ = ::signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
  // A throw here skips the destructor, which is right: no descriptor was opened.
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &EndingSignalWatcher::ReadSignal);
}

EndingSignalWatcher::~EndingSignalWatcher() {
  notifier_.reset();
  ::close(fd_);
}

void EndingSignalWatcher::ReadSignal() {
  signalfd_siginfo info;
  // Several signals may be pending at once: SIGTERM and SIGINT together take two reads but give
  // one callback. The non-blocking read fails once none is left.
  bool arrived = false;
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) arrived = true;
  if (arrived && on_signal_) on_signal_();
}

}  // namespace lumetra
