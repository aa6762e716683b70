/*
 * Turns the settings and the system's dark preference into one language and one theme, and pushes
 * both to the objects the interface reads. apply() settles the language first, which updates the
 * texts, Qt's translators, the layout direction and the font, and then the theme mode. A theme
 * change takes two steps: _updateDark() decides and commitTheme() carries it out, with
 * _pendingDark holding the decision in between.
 */
#include "ui/app_frame.h"

#include "l10n/app_locale.h"
#include "l10n/app_text.h"
#include "ui/app_theme.h"
#include "ui/system_appearance.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tavrin {

AppFrame::AppFrame(AppText& text, QmlTheme& theme, SystemAppearance* appearance, QObject* parent)
    : QObject(parent)
    , _text(text)
    , _theme(theme)
    , _appearance(appearance)
{
    if (appearance)
        connect(appearance, &SystemAppearance::prefersDarkChanged, this, &AppFrame::_updateDark);
    // Starts from what the theme already shows, so that the first apply() announces a change only
    // if there is one.
    _dark = _theme.dark();
    _theme.setFontFamily(fontFamily());
    _installTranslations(languageCode());
}

AppFrame::~AppFrame()
{
    for (QTranslator* translator : _translators)
        QCoreApplication::removeTranslator(translator);
    // The translators are created without a parent, so the frame deletes them itself.
    qDeleteAll(_translators);
}

void AppFrame::setSystemLocale(const QLocale& locale)
{
    _system = locale;
}

// A stored code that byCode() does not find falls back to the system's language, just as no choice
// does.
const AppLocale& AppFrame::chooseLanguage(const std::optional<QString>& localeCode, const QLocale& system)
{
    if (localeCode) {
        if (const AppLocale* chosen = AppLocale::byCode(*localeCode))
            return *chosen;
    }
    return AppLocale::forSystem(system);
}

QString AppFrame::fontFamilyFor(const QString& languageCode)
{
    if (languageCode == QLatin1String("zh"))
        return QStringLiteral("Noto Sans CJK SC");
    if (languageCode == QLatin1String("ja"))
        return QStringLiteral("Noto Sans CJK JP");
    if (languageCode == QLatin1String("ko"))
        return QStringLiteral("Noto Sans CJK KR");
    return QStringLiteral("Noto Sans");
}

void AppFrame::apply(const AppSettings& settings)
{
    _setLanguage(chooseLanguage(settings.localeCode, _system));
    _mode = settings.themeMode;
    _updateDark();
}

QString AppFrame::languageCode() const
{
    return _text.code();
}

bool AppFrame::rightToLeft() const
{
    return _text.rightToLeft();
}

QLocale AppFrame::locale() const
{
    return _text.locale().locale();
}

void AppFrame::_setLanguage(const AppLocale& language)
{
    // Locales are compared by address, not by code; applying the same language again stops here.
    if (&language == &_text.locale())
        return;
    // Must come first: rightToLeft() and fontFamily() below read the language back from _text.
    _text.setLocale(language);
    _installTranslations(language.code());
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    _theme.setFontFamily(fontFamily());
    Q_EMIT languageChanged();
}

void AppFrame::_installTranslations(const QString& code)
{
    for (QTranslator* translator : _translators)
        QCoreApplication::removeTranslator(translator);
    qDeleteAll(_translators);
    _translators.clear();
    _loadedTranslations.clear();
    // Qt's own source texts are English, so having removed the old translators is enough.
    if (code == QLatin1String("en"))
        return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The three sets of Qt's own texts: the old catalogue, Qt Base and Qt Quick's controls.
    for (const char* set : {"qt", "qtbase", "qtdeclarative"}) {
        auto* translator = new QTranslator;
        // By locale, so that a bare language finds the file of its usual country ("zh" finds
        // qtbase_zh_CN, "pt" qtbase_pt_BR).
        if (translator->load(QLocale(code), QString::fromLatin1(set), QStringLiteral("_"), folder)
            && QCoreApplication::installTranslator(translator)) {
            _translators << translator;
            _loadedTranslations << QFileInfo(translator->filePath()).completeBaseName();
        } else {
            delete translator;
        }
    }
}

void AppFrame::_updateDark()
{
    _pendingDark = usesDarkTheme(_mode, _appearance ? _appearance->prefersDark() : toolkitPrefersDark());
    // A change taken back before its commit also ends here: with dark in force, light announced
    // and dark chosen again, _pendingDark equals _dark and a late commitTheme() changes nothing.
    if (_pendingDark == _dark)
        return;
    if (_defersThemeChange)
        Q_EMIT aboutToChangeTheme();
    else
        commitTheme();
}

void AppFrame::commitTheme()
{
    // The colours change before darkChanged() goes out, so its listeners already read the new
    // ones.
    _theme.setDark(_pendingDark);
    if (_pendingDark == _dark)
        return;
    _dark = _pendingDark;
    Q_EMIT darkChanged();
}

} // namespace tavrin
