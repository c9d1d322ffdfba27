// The program's icon: one picture at the sizes desktops ask for, drawn in code.

#include <gtest/gtest.h>

#include <QSet>

#include "qt_test_app.hpp"
#include "shell/app_icon.hpp"

namespace lumetra::testing {
namespace {

TEST(AppIconTest, HasTheIconThemesSizes) {
  QtTestApp();
  const QList<QSize> sizes = AppIcon().availableSizes();
  // Only membership is checked, so the icon may offer further sizes without failing here.
  for (const int size : {16, 22, 24, 32, 48}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST(AppIconTest, EachSizeIsAPictureOnATransparentGround) {
  QtTestApp();
  for (const int size : {16, 20, 22, 24, 32, 48}) {
    SCOPED_TRACE(size);
    const QImage image = DrawAppIcon(size);
    // Fatal on a mismatch, since the pixel reads below rely on these bounds.
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corners stay transparent";
    // A point in the lower left, (4, 12) at size 16 and (5, 17) at 22, must be fully opaque.
    EXPECT_EQ(qAlpha(image.pixel(size / 4, size - size / 4)), 255);
    // QRgb carries alpha, so the transparent corner counts as one of the colours.
    QSet<QRgb> colours;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 4) << "a ground, a tile, a line and a dot";
  }
}

}  // namespace
}  // namespace lumetra::testing
