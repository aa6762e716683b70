/*
 * Builds a complete set of colours as a plain value and publishes the one in force to QML.
 * AppTheme is a stateless factory: light() and dark() each return a fresh Theme. QmlTheme keeps
 * one such value, replaces it whole in setDark() and then emits changed(), which makes every
 * colour binding read again. The font family travels beside the colours with a signal of its own,
 * because it follows the language and not the brightness.
 */
#pragma once
// The app's look in two brightnesses. The colour scheme is the Material 3 scheme generated from the
// brand red (tools/theme), with the primary colour set to exactly that red and white on it.

#include <QColor>
#include <QObject>

namespace tavrin {

// The tag is stored in the Theme it produced, so the brightness and the colours cannot disagree.
enum class Brightness { light, dark };

// Every role of the Material 3 scheme, surface containers included.
struct ColorScheme {
    // The fields are filled by name through the role list in brand_scheme.h, so their order here
    // does not matter. A new role needs a field, an entry in that list, a value in both tables
    // and, for QML, a property with its getter.
    QColor primary;
    // After _build() this pair holds the brand red and white in both brightnesses; the other roles
    // keep the values of the table.
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor background;
    QColor onBackground;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor inverseOnSurface;
    // Stays the generated tone: _build() replaces primary and onPrimary only.
    QColor inversePrimary;
};

struct Theme {
    // QmlTheme::dark() is read from this.
    Brightness brightness;
    ColorScheme scheme;
    // Copies of the scheme's fields of the same names, taken after the brand red has replaced the
    // generated primary. Changing the scheme of a finished Theme does not change them.
    QColor primary;
    QColor onPrimary;
    // The primary colour for text, icons and outlines drawn on the theme's surfaces.
    QColor primaryText;
    // The same colour as scheme.surface, in both brightnesses.
    QColor surface;
    QColor onSurface;
    // Equals surface in the light theme; the dark one has its own fixed colour, 0xFF0E1116.
    QColor pageBackground;
    // White in the dark theme, onSurface in the light one.
    QColor focusOutline; // of icon buttons that have keyboard focus
    // 2.5 in both brightnesses.
    double focusOutlineWidth;
};

class AppTheme {
public:
    // Laid out as 0xAARRGGBB: opaque, with red 0xE2 (226), green 0x17 (23) and blue 0x1D (29). The
    // alpha byte matters, because _build() reads the value with QColor::fromRgba(), where a
    // leading 00 would give a transparent colour.
    static constexpr QRgb brand = 0xFFE2171D;

    // Builds the whole theme anew on each call; a caller that reads many colours should keep the
    // result.
    static Theme light() { return _build(Brightness::light); }
    static Theme dark() { return _build(Brightness::dark); }

private:
    // Keeps the table's primary as primaryText before it overwrites scheme.primary with the brand
    // red. In the other order, primaryText would be the brand red too.
    static Theme _build(Brightness brightness);
};

// The theme in force, for QML (the AppTheme singleton of Tavrin.Ui). The frame sets `dark` from
// the user's theme mode; the colours follow.
class QmlTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    // The language's font. Popups (dialogs, menus, tool tips) stand in the window's overlay,
    // outside the frame's Control, and take only the window's font: they bind to this instead.
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY fontFamilyChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)
    Q_PROPERTY(QColor focusOutline READ focusOutline NOTIFY changed)
    Q_PROPERTY(double focusOutlineWidth READ focusOutlineWidth NOTIFY changed)
    // The rest of the scheme.
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY changed)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor onError READ onError NOTIFY changed)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY changed)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY changed)
    Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed)
    Q_PROPERTY(QColor inverseOnSurface READ inverseOnSurface NOTIFY changed)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY changed)

public:
    // Starts with the dark theme; AppFrame takes its own first state from here.
    explicit QmlTheme(QObject* parent = nullptr);

    // The reference stays valid across setDark(), but the object behind it is then overwritten
    // with the other theme. Copy it to keep the old colours, for instance to compare them.
    const Theme& theme() const { return _theme; }
    bool dark() const { return _theme.brightness == Brightness::dark; }
    // Does nothing if the brightness is already the one asked for; otherwise the whole theme is
    // replaced before changed() is emitted, so no listener sees a mixture of the two.
    void setDark(bool dark);
    // The brand red, meant as a fill with onPrimary on it; for text and icons on a surface, use
    // primaryText.
    QColor primary() const { return _theme.primary; }
    QColor onPrimary() const { return _theme.onPrimary; }
    QColor primaryText() const { return _theme.primaryText; }
    QColor surface() const { return _theme.surface; }
    QColor onSurface() const { return _theme.onSurface; }
    QColor pageBackground() const { return _theme.pageBackground; }
    QColor focusOutline() const { return _theme.focusOutline; }
    double focusOutlineWidth() const { return _theme.focusOutlineWidth; }
    // From here on the getters read the scheme itself, since Theme has no fields of its own for
    // these roles.
    QColor primaryContainer() const { return _theme.scheme.primaryContainer; }
    QColor onPrimaryContainer() const { return _theme.scheme.onPrimaryContainer; }
    QColor secondary() const { return _theme.scheme.secondary; }
    QColor onSecondary() const { return _theme.scheme.onSecondary; }
    QColor secondaryContainer() const { return _theme.scheme.secondaryContainer; }
    QColor onSecondaryContainer() const { return _theme.scheme.onSecondaryContainer; }
    QColor tertiary() const { return _theme.scheme.tertiary; }
    QColor onTertiary() const { return _theme.scheme.onTertiary; }
    QColor tertiaryContainer() const { return _theme.scheme.tertiaryContainer; }
    QColor onTertiaryContainer() const { return _theme.scheme.onTertiaryContainer; }
    QColor error() const { return _theme.scheme.error; }
    QColor onError() const { return _theme.scheme.onError; }
    QColor errorContainer() const { return _theme.scheme.errorContainer; }
    QColor onErrorContainer() const { return _theme.scheme.onErrorContainer; }
    QColor background() const { return _theme.scheme.background; }
    QColor onBackground() const { return _theme.scheme.onBackground; }
    QColor surfaceVariant() const { return _theme.scheme.surfaceVariant; }
    QColor onSurfaceVariant() const { return _theme.scheme.onSurfaceVariant; }
    QColor surfaceDim() const { return _theme.scheme.surfaceDim; }
    QColor surfaceBright() const { return _theme.scheme.surfaceBright; }
    QColor surfaceContainerLowest() const { return _theme.scheme.surfaceContainerLowest; }
    QColor surfaceContainerLow() const { return _theme.scheme.surfaceContainerLow; }
    QColor surfaceContainer() const { return _theme.scheme.surfaceContainer; }
    QColor surfaceContainerHigh() const { return _theme.scheme.surfaceContainerHigh; }
    QColor surfaceContainerHighest() const { return _theme.scheme.surfaceContainerHighest; }
    QColor outline() const { return _theme.scheme.outline; }
    QColor outlineVariant() const { return _theme.scheme.outlineVariant; }
    QColor shadow() const { return _theme.scheme.shadow; }
    QColor scrim() const { return _theme.scheme.scrim; }
    QColor inverseSurface() const { return _theme.scheme.inverseSurface; }
    QColor inverseOnSurface() const { return _theme.scheme.inverseOnSurface; }
    QColor inversePrimary() const { return _theme.scheme.inversePrimary; }

    QString fontFamily() const { return _fontFamily; }
    // Called by AppFrame at its construction and after each change of language.
    void setFontFamily(const QString& family)
    {
        // Languages that share a font, such as English and German with Noto Sans, cause no signal
        // and no new layout of the popups.
        if (family == _fontFamily)
            return;
        _fontFamily = family;
        Q_EMIT fontFamilyChanged();
    }

Q_SIGNALS:
    // One signal for the brightness and all colours, because they only ever change together.
    void changed();
    void fontFamilyChanged();

private:
    Theme _theme;
    // The same family that AppFrame::fontFamilyFor() gives for languages without a font of their
    // own.
    QString _fontFamily = QStringLiteral("Noto Sans");
};

} // namespace tavrin
