/*
 * Turns pictures into the bytes of one icon file, in memory. IcoFile builds each image's block
 * with ImageData first, because the directory ahead of the blocks must already give their sizes
 * and offsets. For a 256-colour variant the caller passes the picture through In256Colours
 * beforehand; the Indexed8 format of the result then selects the palette layout. Both paths count
 * a pixel as clear when its alpha is below 128, so palette and mask agree.
 */
#include "shell/resources/ico_file.hpp"

#include <QDataStream>
#include <QIODevice>

namespace lumetra {

namespace {

constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoHeaderSize = 40;

// Rows of a bitmap are padded to 4 bytes.
int RowBytes(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// One image as it follows the directory: the header, the palette, the colour
// rows and the mask rows, both bottom-up.
QByteArray ImageData(const QImage& image) {
  const bool indexed = image.format() == QImage::Format_Indexed8;
  const QImage colours = indexed ? image : image.convertToFormat(QImage::Format_ARGB32);
  const int width = colours.width();
  const int height = colours.height();
  const int bits = indexed ? 8 : 32;
  const int colour_row = RowBytes(width, bits);
  // At a width of 48 the mask needs 6 bytes, padded to (48 + 31) / 32 * 4 = 8.
  const int mask_row = RowBytes(width, 1);

  QByteArray data;
  QDataStream out(&data, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out << quint32(kInfoHeaderSize) << qint32(width) << qint32(height * 2)  // colours and mask
      << quint16(1) << quint16(bits) << quint32(0)                          // planes, bits, no compression
      << quint32((colour_row + mask_row) * height) << qint32(0) << qint32(0)
      << quint32(indexed ? 256 : 0) << quint32(0);
  if (indexed) {
    QList<QRgb> palette = colours.colorTable();
    // The header announces 256 entries, so a shorter palette is filled up with black; otherwise
    // readers would look for the colour rows in the wrong place.
    palette.resize(256, qRgb(0, 0, 0));
    for (const QRgb colour : palette) {
      out << quint8(qBlue(colour)) << quint8(qGreen(colour)) << quint8(qRed(colour)) << quint8(0);
    }
  }
  auto clear = [&](int x, int y) {
    // For an indexed image the alpha comes from the palette entry, since the palette as written
    // holds no alpha.
    const QRgb pixel = indexed ? colours.color(colours.pixelIndex(x, y)) : colours.pixel(x, y);
    return qAlpha(pixel) < 128;
  };
  for (int y = height - 1; y >= 0; --y) {
    QByteArray row(colour_row, '\0');
    for (int x = 0; x < width; ++x) {
      if (indexed) {
        row[x] = static_cast<char>(colours.pixelIndex(x, y));
      } else {
        const QRgb pixel = colours.pixel(x, y);
        row[4 * x] = static_cast<char>(qBlue(pixel));
        row[4 * x + 1] = static_cast<char>(qGreen(pixel));
        row[4 * x + 2] = static_cast<char>(qRed(pixel));
        row[4 * x + 3] = static_cast<char>(qAlpha(pixel));
      }
    }
    out.writeRawData(row.constData(), row.size());
  }
  for (int y = height - 1; y >= 0; --y) {
    QByteArray row(mask_row, '\0');
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
      if (clear(x, y)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    out.writeRawData(row.constData(), row.size());
  }
  return data;
}

}  // namespace

QImage In256Colours(const QImage& picture) {
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  // Dropping alpha first keeps half-clear shades out of the palette, so only the entry appended
  // below is clear.
  const QImage opaque = argb.convertToFormat(QImage::Format_RGB32);
  QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  QList<QRgb> table = indexed.colorTable();
  if (table.size() > 255) {
    // One index is kept for "clear": the rest take a 6x6x6 colour cube.
    table.clear();
    for (int red = 0; red < 6; ++red)
      for (int green = 0; green < 6; ++green)
        for (int blue = 0; blue < 6; ++blue) table.append(qRgb(red * 51, green * 51, blue * 51));
    // Converted again from `opaque`, as the old indices mean nothing in the new table. The cube
    // has 216 colours, so the clear entry becomes index 216.
    indexed = opaque.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
  }
  // The clear colour is black: Windows draws the colour through where the
  // mask is set, and black leaves what lies beneath as it is.
  table.append(qRgba(0, 0, 0, 0));
  // The longer table must be set before setPixel, which refuses an index outside it.
  indexed.setColorTable(table);
  const int clear = static_cast<int>(table.size()) - 1;
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(argb.pixel(x, y)) < 128) indexed.setPixel(x, y, clear);
    }
  }
  return indexed;
}

QByteArray IcoFile(const std::vector<QImage>& images) {
  QByteArray file;
  QDataStream out(&file, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out << quint16(0) << quint16(1) << quint16(images.size());
  std::vector<QByteArray> data;
  for (const QImage& image : images) data.push_back(ImageData(image));
  // Offsets count from the start of the file: with two images the first block begins at 6 + 16 * 2
  // = 38.
  quint32 offset = kDirectorySize + kEntrySize * static_cast<quint32>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const bool indexed = images[i].format() == QImage::Format_Indexed8;
    out << quint8(images[i].width() % 256) << quint8(images[i].height() % 256)  // 0 stands for 256
        << quint8(0)                                                             // 256 colours or more
        << quint8(0) << quint16(1) << quint16(indexed ? 8 : 32) << quint32(data[i].size()) << quint32(offset);
    offset += data[i].size();
  }
  for (const QByteArray& image : data) out.writeRawData(image.constData(), image.size());
  return file;
}

}  // namespace lumetra
