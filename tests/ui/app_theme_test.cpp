/*
 * Checks the colours of the two themes, the switch between them that QML sees, and the width
 * limits of the layout classes. Readability is measured rather than judged by eye: contrast
 * compares the luminance of two colours, and the theme tests set lower bounds on it.
 */
#include "ui/app_theme.h"
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace tavrin;

namespace {

// Undoes the sRGB curve of each channel before weighting it. The weights add up to 1, so black
// gives 0 and white 1.
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. The result runs
// from 1 for equal colours to 1.05 / 0.05 = 21 for black on white.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(AppThemeColours, BrandRedAndTheSurfacesOfEachBrightness)
{
    const Theme dark = AppTheme::dark();
    const Theme light = AppTheme::light();
    EXPECT_EQ(dark.brightness, Brightness::dark);
    EXPECT_EQ(light.brightness, Brightness::light);
    for (const Theme& theme : {dark, light}) {
        EXPECT_EQ(theme.primary.rgba(), 0xFFE2171Du);
        EXPECT_EQ(theme.onPrimary.rgba(), 0xFFFFFFFFu);
        EXPECT_EQ(theme.focusOutlineWidth, 2.5);
        EXPECT_GE(contrast(theme.surface, theme.onSurface), 7.0) << "text on the surface must read well";
        EXPECT_GE(contrast(theme.pageBackground, theme.onSurface), 7.0);
    }
    EXPECT_EQ(dark.pageBackground.rgba(), 0xFF0E1116u);
    EXPECT_EQ(dark.focusOutline.rgba(), 0xFFFFFFFFu);
    EXPECT_LT(luminance(dark.surface), 0.02);

    EXPECT_EQ(light.pageBackground, light.surface);
    EXPECT_EQ(light.focusOutline, light.onSurface);
    EXPECT_GT(luminance(light.surface), 0.9);
}

TEST(AppThemeColours, FollowTheBrightnessChosenForQml)
{
    QmlTheme theme;
    QSignalSpy changed(&theme, &QmlTheme::changed);
    EXPECT_TRUE(theme.dark()) << "the dark theme comes first";
    EXPECT_EQ(theme.pageBackground().rgba(), 0xFF0E1116u);
    // Already dark, so this must stay silent; only a real change is signalled.
    theme.setDark(true);
    EXPECT_EQ(changed.count(), 0);
    theme.setDark(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(theme.pageBackground(), AppTheme::light().surface);
    EXPECT_EQ(theme.focusOutline(), AppTheme::light().onSurface);
}

TEST(LayoutWidthClasses, SwitchAt700And1100)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each limit belongs to the wider class: 699.9 is compact, 700 is medium. NaN fails every
    // comparison, so expanded has to be what remains when no upper limit holds.
    const std::pair<double, Layout::Value> cases[] = {
        {0, Layout::compact}, {-1, Layout::compact}, {699.9, Layout::compact},
        {700, Layout::medium}, {1099.9, Layout::medium},
        {1100, Layout::expanded}, {2560, Layout::expanded}, {inf, Layout::expanded},
        {nan, Layout::expanded},
    };
    for (const auto& [width, expected] : cases)
        EXPECT_EQ(Layout::of(width), expected) << width;
}
