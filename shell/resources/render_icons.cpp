// Writes the program's icon for the desktop's icon theme, drawn by the same
// code as the window's and the tray icon's: <folder>/<n>x<n>/apps/<name>.png
// for n = 16, 32 and 48. Run at build time; the files are installed with the
// program.

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

#include "shell/app_icon.hpp"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <icon name>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (const int size : {16, 32, 48}) {
    const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    const QString png = QStringLiteral("%1/%2.png").arg(apps, name);
    if (!QDir().mkpath(apps) || !lumetra::DrawAppIcon(size).save(png, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
      return 1;
    }
  }
  return 0;
}
