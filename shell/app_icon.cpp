#include "shell/app_icon.hpp"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPointF>

namespace lumetra {

QImage DrawAppIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Everything is laid out on a 48-unit grid and scaled, so every size
  // shows the same picture.
  painter.scale(size / 48.0, size / 48.0);

  // A rounded dark tile...
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1f, 0x3a, 0x5f));
  painter.drawRoundedRect(QRectF(1, 1, 46, 46), 9, 9);

  // ...with an indicator line rising across it...
  QPainterPath chart;
  chart.moveTo(7, 35);
  chart.lineTo(17, 25);
  chart.lineTo(25, 31);
  chart.lineTo(40, 13);
  QPen line(QColor(0x5f, 0xe0, 0x9c), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(line);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(chart);

  // ...and a dot where the latest value arrives.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xff, 0xd1, 0x4a));
  painter.drawEllipse(QPointF(40, 13), 5, 5);
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  for (const int size : kThemeIconSizes) icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
  return icon;
}

}  // namespace lumetra
