#include "shell/message_box.hpp"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace lumetra {

namespace {

void WriteToStderr(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

void ShowBox(QMessageBox::Icon icon, const std::string& title, const std::string& text) {
  if (BoxesGoToStderr()) return WriteToStderr(title, text);
  // No parent: the box is centred on the screen, also while the window is
  // hidden in the tray.
  QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace

bool BoxesGoToStderr() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void ShowErrorBox(const std::string& title, const std::string& text) {
  ShowBox(QMessageBox::Critical, title, text);
}

void ShowMessageBox(const std::string& title, const std::string& text) {
  ShowBox(QMessageBox::NoIcon, title, text);
}

}  // namespace lumetra
