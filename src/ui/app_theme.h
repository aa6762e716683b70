#pragma once
// The app's look in two brightnesses, from the brand red. The scheme's neutrals are tones of the
// brand hue: the brand hue at low saturation (HSL), lightness 98 % (light surface) or 6 % (dark
// surface), and 10 % / 90 % for the text on them, which keeps them readable on either surface.

#include <QColor>
#include <QObject>

namespace tavrin {

enum class Brightness { light, dark };

struct Theme {
    Brightness brightness;
    QColor primary;
    QColor onPrimary;
    QColor surface;
    QColor onSurface;
    QColor pageBackground;
    QColor focusOutline; // of icon buttons that have keyboard focus
    double focusOutlineWidth;
};

class AppTheme {
public:
    static constexpr QRgb brand = 0xFFE2171D;

    static Theme light() { return _build(Brightness::light); }
    static Theme dark() { return _build(Brightness::dark); }

private:
    static Theme _build(Brightness brightness);
};

// The theme in force, for QML (the AppTheme singleton of Tavrin.Ui). The frame sets `dark` from
// the user's theme mode; the colours follow.
class QmlTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)
    Q_PROPERTY(QColor focusOutline READ focusOutline NOTIFY changed)
    Q_PROPERTY(double focusOutlineWidth READ focusOutlineWidth NOTIFY changed)

public:
    explicit QmlTheme(QObject* parent = nullptr);

    const Theme& theme() const { return _theme; }
    bool dark() const { return _theme.brightness == Brightness::dark; }
    void setDark(bool dark);
    QColor primary() const { return _theme.primary; }
    QColor onPrimary() const { return _theme.onPrimary; }
    QColor surface() const { return _theme.surface; }
    QColor onSurface() const { return _theme.onSurface; }
    QColor pageBackground() const { return _theme.pageBackground; }
    QColor focusOutline() const { return _theme.focusOutline; }
    double focusOutlineWidth() const { return _theme.focusOutlineWidth; }

Q_SIGNALS:
    void changed();

private:
    Theme _theme;
};

} // namespace tavrin
