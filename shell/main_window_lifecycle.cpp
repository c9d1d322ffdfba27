// Form1's states on this platform: shown, hidden, minimised, in the tray, and
// closed; and its boxes.

#include <QCloseEvent>
#include <QEvent>

#include "shell/main_window.hpp"
#include "shell/message_box.hpp"

namespace lumetra {

void TForm1::ShowWindowAtNormalSize() { showNormal(); }

void TForm1::RestoreWindowInFront() {
  showNormal();
  raise();
  activateWindow();
}

void TForm1::HideWindow() { hide(); }

void TForm1::MinimiseWindow() { showMinimized(); }

bool TForm1::WindowMinimised() const { return isMinimized(); }

void TForm1::CloseWindow() { close(); }

bool TForm1::ShowTrayIcon() {
  const bool tray_available =
      config_.tray_available ? config_.tray_available() : QSystemTrayIcon::isSystemTrayAvailable();
  if (!tray_available) return false;
  TrayIcon1->show();
  return true;
}

void TForm1::HideTrayIcon() { TrayIcon1->hide(); }

void TForm1::SetTrayTip(const std::string& text) {
  const QString tip = QString::fromUtf8(text);
  if (TrayIcon1->toolTip() != tip) TrayIcon1->setToolTip(tip);
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized()) WindowWasMinimised();
}

void TForm1::TrayIcon1Click(QSystemTrayIcon::ActivationReason reason) {
  // A right click opens PopupMenu1 instead; Qt shows it on its own. A left
  // press within the double-click time of the one before, on the same spot,
  // reaches us as DoubleClick only (Qt tells them apart by time and place,
  // whatever window the first went to): a user who hides the window and
  // clicks the icon again at once must still get it back.
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing by any route ends the program; no question is asked.
  event->accept();
  WindowClosing();
  emit Closed();
}

void TForm1::ShowErrorDialog(const std::string& title, const std::string& text) { lumetra::ShowErrorBox(title, text); }

void TForm1::ShowMessageDialog(const std::string& title, const std::string& text) { lumetra::ShowMessageBox(title, text); }


}  // namespace lumetra
