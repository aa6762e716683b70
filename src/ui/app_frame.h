#pragma once
// The application frame's decisions: the language in force (the one chosen in the settings, else
// the system's, else English) with Qt's own translations of its controls and the interface font
// for that language, right-to-left for Arabic, Persian and Hebrew, and the theme in force for
// the user's theme mode. The QML frame binds to this object and fades between the themes.

#include "data/models/app_settings.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <memory>

class QTranslator;

namespace tavrin {

class AppLocale;
class AppText;
class QmlTheme;
class SystemAppearance;

class AppFrame : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY languageChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY languageChanged)
    Q_PROPERTY(QLocale locale READ locale NOTIFY languageChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(int themeFadeMs READ themeFadeMs CONSTANT)
    // Set by the QML frame: a change of theme is announced first and takes effect on
    // commitTheme(), once the frame has kept a picture of the old look to fade out.
    Q_PROPERTY(bool defersThemeChange MEMBER _defersThemeChange)

public:
    // `text`, `theme` and `appearance` outlive the frame; `appearance` may be null (no portal).
    AppFrame(AppText& text, QmlTheme& theme, SystemAppearance* appearance, QObject* parent = nullptr);
    ~AppFrame() override;

    // The system's locale; QLocale::system() unless a test chose another.
    void setSystemLocale(const QLocale& locale);
    // Applies the language and the theme mode of the settings.
    void apply(const AppSettings& settings);

    QString title() const { return QStringLiteral("Orvelle Tavrin"); }
    QString languageCode() const;
    bool rightToLeft() const;
    QString fontFamily() const { return fontFamilyFor(languageCode()); }
    QLocale locale() const;
    bool dark() const { return _dark; }
    int themeFadeMs() const { return 200; }
    // Names of the translation files of Qt's controls in force ("qtbase_de", ...).
    QStringList qtTranslations() const { return _loadedTranslations; }
    Q_INVOKABLE void commitTheme();

    // The language in force for a stored choice and the system's locale.
    static const AppLocale& chooseLanguage(const std::optional<QString>& localeCode, const QLocale& system);
    // The font whose glyph forms suit the language: Chinese in its simplified forms, Japanese
    // and Korean in theirs, whatever the system's locale is.
    static QString fontFamilyFor(const QString& languageCode);

Q_SIGNALS:
    void languageChanged();
    void darkChanged();
    void aboutToChangeTheme();

private:
    void _setLanguage(const AppLocale& language);
    void _installTranslations(const QString& code);
    void _updateDark();

    AppText& _text;
    QmlTheme& _theme;
    QPointer<SystemAppearance> _appearance;
    QLocale _system = QLocale::system();
    AppThemeMode _mode = AppThemeMode::dark;
    bool _dark = true;
    bool _defersThemeChange = false;
    bool _pendingDark = true;
    QList<QTranslator*> _translators;
    QStringList _loadedTranslations;
};

} // namespace tavrin
