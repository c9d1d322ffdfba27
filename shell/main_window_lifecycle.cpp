// Form1's life: its start-up steps, the trips to the tray and back, the end,
// and the path a failed download takes on this platform.

#include <QCloseEvent>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include "shell/error_log.hpp"
#include "shell/log_file.hpp"
#include "shell/main_window.hpp"
#include "shell/message_box.hpp"
#include "shell/restart.hpp"
#include "shell_common/texts.hpp"

namespace lumetra {

TForm1::StartupOutcome TForm1::FormCreate() { return RunStartup(*this); }

void TForm1::StartRelay() { relay_.Start(); }

std::optional<std::string> TForm1::CreateLogFileIfMissing() {
  return lumetra::CreateLogFileIfMissing(config_.log_path);
}

void TForm1::ShowErrorBox(const std::string& text) { lumetra::ShowErrorBox(texts::kErrorBoxTitle, text); }

void TForm1::ShowWindowNormal() { showNormal(); }

bool TForm1::TrayAvailable() const {
  return config_.tray_available ? config_.tray_available()
                                : QSystemTrayIcon::isSystemTrayAvailable();
}

void TForm1::HideToTray() {
  if (!TrayAvailable()) {
    // A hidden window with no tray icon could never be reached again.
    showMinimized();
    return;
  }
  TrayIcon1->show();
  hide();  // a hidden window has no taskbar entry
}

void TForm1::RestoreFromTray() {
  showNormal();
  raise();
  activateWindow();
  TrayIcon1->hide();
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    // Hiding a window from inside its own state change confuses some window
    // managers; do it once the change is through.
    QTimer::singleShot(0, this, &TForm1::ApplicationEvents1Minimize);
  }
}

void TForm1::ApplicationEvents1Minimize() {
  if (isMinimized()) HideToTray();
}

void TForm1::TrayIcon1Click(QSystemTrayIcon::ActivationReason reason) {
  // A right click opens PopupMenu1 instead; Qt shows it on its own. A left
  // press within the double-click time of the one before, on the same spot,
  // reaches us as DoubleClick only (Qt tells them apart by time and place,
  // whatever window the first went to): a user who hides the window and
  // clicks the icon again at once must still get it back.
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
}

void TForm1::Button1Click() { close(); }

void TForm1::N1Click() { close(); }

void TForm1::Button2Click() { Memo2->clear(); }

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing by any route ends the program; no question is asked.
  event->accept();
  relay_.StopServer();
  TrayIcon1->hide();
  emit Closed();
}

void TForm1::WriteErrorLog(const std::string& entry) {
  const LogEntryOutcome outcome = lumetra::WriteErrorLog(config_.log_path, entry);
  if (!outcome) SayLogEntryLost(config_.log_path, outcome.reason);
}

void TForm1::Restart() {
  RestartProgram({
      .executable = FreshCopyExecutable(),
      .report_failure =
          [this](const std::string& text) {
            // Widgets belong to the UI thread; this runs on the worker's.
            ui_.RunAndWait([&text] { ShowMessageBox(texts::kWindowCaption, text); });
          },
  });
}

}  // namespace lumetra
