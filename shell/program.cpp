#include "shell/program.hpp"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/app_icon.hpp"
#include "shell/ending_signals.hpp"
#include "shell/main_window.hpp"

namespace lumetra {

int RunProgram(const ShellConfig& config, ProgramRelay& relay) {
  // Closing the last visible window must not end the program: in the tray no
  // window is visible, and a message box closed then would otherwise quit it.
  // The program ends only when Form1 closes.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(AppIcon());

  auto form = std::make_unique<TForm1>(config, relay);
  if (form->FormCreate() == StartupOutcome::kServerNotBound) return kServerNotBoundExitCode;

  EndingSignalWatcher ending_signals([&form] { form->close(); });
  QObject::connect(form.get(), &TForm1::Closed, qApp, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  QApplication::exec();

  // The server is off. Download workers may still wait for DownloadLock, fetch
  // or wait for the UI thread: nothing they use may be destroyed, so the
  // process ends here, without clean-up.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace lumetra
