// Writes the program's icon, drawn by the same code as the window's and the
// tray icon's: for the desktop's icon theme <folder>/<n>x<n>/apps/<name>.png
// for each of kThemeIconSizes, and <folder>/<name>.ico with kWindowsIconSizes,
// each in 256 colours and in 32-bit colour, for the Windows program. Run at
// build time.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <vector>

#include "shell/app_icon.hpp"
#include "shell/resources/ico_file.hpp"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <icon name>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (const int size : lumetra::kThemeIconSizes) {
    const QImage picture = lumetra::DrawAppIcon(size);
    const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    const QString png = QStringLiteral("%1/%2.png").arg(apps, name);
    if (!QDir().mkpath(apps) || !picture.save(png, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
      return 1;
    }
  }
  std::vector<QImage> ico_images;
  for (const int size : lumetra::kWindowsIconSizes) {
    const QImage picture = lumetra::DrawAppIcon(size);
    ico_images.push_back(lumetra::In256Colours(picture));
    ico_images.push_back(picture);
  }
  QFile ico(QStringLiteral("%1/%2.ico").arg(folder, name));
  const QByteArray bytes = lumetra::IcoFile(ico_images);
  if (!ico.open(QIODevice::WriteOnly) || ico.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(ico.fileName()));
    return 1;
  }
  return 0;
}
