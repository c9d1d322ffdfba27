#pragma once
// The Windows icon file (.ico) of the program's icon: each size twice, in 256
// colours and in 32-bit colour with alpha, as Windows expects of a program's
// icon; the resource compiler packs it into the .exe.

#include <QByteArray>
#include <QImage>

#include <vector>

namespace lumetra {

/// The .ico file holding every image of `images`: an 8-bit image (Indexed8)
/// is written with its palette, any other as 32-bit BGRA. Each image carries
/// the 1-bit mask older Windows draws with: set where the image is clear.
QByteArray IcoFile(const std::vector<QImage>& images);

/// `picture` (32-bit with alpha) in at most 256 colours: pixels at least half
/// clear take the palette's last entry, black with alpha 0; the rest lose
/// their alpha.
QImage In256Colours(const QImage& picture);

}  // namespace lumetra
