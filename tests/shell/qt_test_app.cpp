#include "qt_test_app.hpp"

#include <QThread>

#include <cstdlib>

// Fontconfig keeps a cache for the life of the process that LeakSanitizer
// reports at exit; it is not ours to free. Read only in sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace lumetra::testing {

QApplication& QtTestApp() {
  // Never destroyed: Qt objects must not outlive their application, and
  // tearing it down during static destruction is undefined.
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);  // also outside ctest
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Events from other threads arrive at any time; look again shortly.
    QThread::usleep(200);
  }
  return true;
}

}  // namespace lumetra::testing
