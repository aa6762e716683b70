// The app library carries the two brand lock-ups: light artwork for the dark theme and dark
// artwork for the light theme.
#include <gtest/gtest.h>

#include <QImage>
#include <QLibrary>

namespace {

// The mean lightness of the opaque pixels that are not the brand red (the letters).
double inkLightness(const QImage& image)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 255 || c.rgb() == qRgb(0xE2, 0x17, 0x1D))
                continue;
            sum += c.lightnessF();
            ++count;
        }
    }
    return count ? sum / count : -1;
}

} // namespace

TEST(BrandAssets, TheAppLibraryCarriesBothLockUps)
{
    QLibrary app(QStringLiteral(TAVRIN_APP_BUILD_PATH));
    ASSERT_TRUE(app.load()) << app.errorString().toStdString();

    const QImage light(QStringLiteral(":/assets/brand/orvelle_tavrin_lockup.png"));
    const QImage dark(QStringLiteral(":/assets/brand/orvelle_tavrin_lockup_dark.png"));
    ASSERT_FALSE(light.isNull());
    ASSERT_FALSE(dark.isNull());
    EXPECT_TRUE(light.hasAlphaChannel());
    EXPECT_GT(inkLightness(light), 0.9);
    EXPECT_GE(inkLightness(dark), 0.0);
    EXPECT_LT(inkLightness(dark), 0.2);
}
