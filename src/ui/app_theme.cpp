#include "ui/app_theme.h"

#include "brand_scheme.h"

namespace tavrin {
namespace {

ColorScheme schemeOf(const QRgb (&table)[brand_scheme::roleCount])
{
    ColorScheme scheme;
    int i = 0;
#define TAVRIN_TAKE(role) scheme.role = QColor::fromRgba(table[i++]);
    TAVRIN_SCHEME_ROLES(TAVRIN_TAKE)
#undef TAVRIN_TAKE
    return scheme;
}

} // namespace

Theme AppTheme::_build(Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    Theme theme;
    theme.brightness = brightness;
    theme.scheme = schemeOf(dark ? brand_scheme::dark : brand_scheme::light);
    // The scheme's own tone of the red reads on its surfaces, where the brand red does not.
    theme.primaryText = theme.scheme.primary;
    // The brand red itself, not the scheme's tone of it.
    theme.scheme.primary = QColor::fromRgba(brand);
    theme.scheme.onPrimary = QColor(Qt::white);
    theme.primary = theme.scheme.primary;
    theme.onPrimary = theme.scheme.onPrimary;
    theme.surface = theme.scheme.surface;
    theme.onSurface = theme.scheme.onSurface;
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
