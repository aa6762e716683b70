#include "ui/app_theme.h"

namespace tavrin {
namespace {

// A neutral tone of the brand hue; `tone` is the lightness in percent.
QColor neutral(double tone)
{
    const QColor brand = QColor::fromRgba(AppTheme::brand).toHsl();
    return QColor::fromHslF(brand.hslHueF(), 0.16f, float(tone / 100.0)).toRgb();
}

} // namespace

Theme AppTheme::_build(Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    Theme theme;
    theme.brightness = brightness;
    theme.primary = QColor::fromRgba(brand);
    theme.onPrimary = QColor(Qt::white);
    theme.surface = neutral(dark ? 6 : 98);
    theme.onSurface = neutral(dark ? 90 : 10);
    theme.pageBackground = dark ? QColor::fromRgba(0xFF0E1116) : theme.surface;
    theme.focusOutline = dark ? QColor(Qt::white) : theme.onSurface;
    theme.focusOutlineWidth = 2.5;
    return theme;
}

QmlTheme::QmlTheme(QObject* parent)
    : QObject(parent)
    , _theme(AppTheme::dark())
{
}

void QmlTheme::setDark(bool dark)
{
    if (dark == this->dark())
        return;
    _theme = dark ? AppTheme::dark() : AppTheme::light();
    Q_EMIT changed();
}

} // namespace tavrin
