#pragma once
// The program's own icon, for the window and the tray: drawn in code, so no
// image files ship with the program.

#include <QIcon>
#include <QImage>

namespace lumetra {

/// The icon at 16, 32 and 48 pixels square. Needs the QGuiApplication.
QIcon AppIcon();

/// One picture of the icon, `size` pixels square, 32-bit with alpha.
QImage DrawAppIcon(int size);

}  // namespace lumetra
