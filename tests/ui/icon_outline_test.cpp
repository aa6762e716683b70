// The outlined shape of an icon: the edge of the filled glyph, in the glyph's own box, painted
// as a QPainter would on the screen.
#include "ui/quick/icon_outline.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace tavrin;

namespace {

constexpr const char* kIconFont = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

QImage paintOutline(const QString& name, qreal size, QColor colour, QSizeF box)
{
    IconOutline outline;
    outline.setName(name);
    outline.setSize(size);
    outline.setColor(colour);
    outline.setWidth(box.width());
    outline.setHeight(box.height());
    QImage image(box.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    outline.paint(&painter);
    return image;
}

bool drawn(const QImage& image, int x, int y) { return image.pixelColor(x, y).alphaF() > 0.5; }

class IconOutlineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFont)); }
};

} // namespace

// "stop" is a square over the middle half of its box: drawn along its edges a twelfth of the
// size wide, hollow inside, nothing outside.
TEST_F(IconOutlineTest, DrawsTheEdgeOfTheFilledGlyph)
{
    QSizeF box;
    const QPainterPath square = IconOutline::glyphPath(QStringLiteral("stop"), 48, &box);
    ASSERT_FALSE(square.isEmpty()) << "the icon font is there";
    EXPECT_EQ(box, QSizeF(48, 48));
    EXPECT_TRUE(square.contains(QPointF(24, 24))) << "the glyph is placed in its box";

    const QImage image = paintOutline(QStringLiteral("stop"), 48, Qt::black, QSizeF(48, 48));
    EXPECT_TRUE(drawn(image, 13, 24)) << "left edge";
    EXPECT_TRUE(drawn(image, 34, 24)) << "right edge";
    EXPECT_TRUE(drawn(image, 24, 13)) << "top edge";
    EXPECT_FALSE(drawn(image, 24, 24)) << "hollow inside";
    EXPECT_FALSE(drawn(image, 18, 24)) << "a band a twelfth of the size wide, no more";
    EXPECT_FALSE(drawn(image, 10, 24)) << "nothing outside the shape";
    EXPECT_FALSE(drawn(image, 24, 10)) << "nothing outside the shape";
    EXPECT_EQ(image.pixelColor(13, 24).rgb(), QColor(Qt::black).rgb());
}

// In a wider item the shape stands in the middle, where the text would stand; in any colour.
TEST_F(IconOutlineTest, StandsCentredInItsItemInItsColour)
{
    const QImage image = paintOutline(QStringLiteral("stop"), 48, Qt::red, QSizeF(88, 48));
    EXPECT_TRUE(drawn(image, 20 + 13, 24));
    EXPECT_FALSE(drawn(image, 20 + 10, 24));
    const QColor edge = image.pixelColor(20 + 13, 24);
    EXPECT_EQ(QColor(edge.rgb()), QColor(Qt::red));
}

// A name the font lacks gives no shape, never the letters of a fallback font.
TEST_F(IconOutlineTest, UnknownNameDrawsNothing)
{
    EXPECT_TRUE(IconOutline::glyphPath(QStringLiteral("no_such_icon_here"), 24).isEmpty());
    const QImage image = paintOutline(QStringLiteral("no_such_icon_here"), 24, Qt::black, QSizeF(200, 24));
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            ASSERT_FALSE(drawn(image, x, y)) << x << "," << y;
}
