#pragma once
// The program's own icon, for the window and the tray: drawn in code, so no
// image files ship with the program.

#include <QIcon>
#include <QImage>

namespace lumetra {

/// The sizes a Linux desktop asks for: menus and trays (16, 22, 24), the
/// task switcher and launchers (32, 48); the hicolor theme's own sizes.
inline constexpr int kThemeIconSizes[] = {16, 22, 24, 32, 48};
/// The sizes Windows asks for: the caption's and the tray's at 100, 125 and
/// 150 % (16, 20, 24), the taskbar's (32) and Explorer's (48). Without its
/// own image of a size, Windows scales the nearest, and a 20 or 24 pixel icon
/// scaled from 32 comes out blurred.
inline constexpr int kWindowsIconSizes[] = {16, 20, 24, 32, 48};

/// The icon at kThemeIconSizes. Needs the QGuiApplication.
QIcon AppIcon();

/// One picture of the icon, `size` pixels square, 32-bit with alpha.
QImage DrawAppIcon(int size);

}  // namespace lumetra
