/*
 * Checks how settings and the state of the system become the language and the brightness in force.
 * The tests put AppSettings into a frame with apply, then read the result back from the frame and
 * from the AppText and QmlTheme it was given, so that both sides are seen to agree. Rules that
 * need no frame, such as choosing a language or reading a portal value, are checked from tables.
 * The last test puts a fake desktop portal on the session bus. Its answers arrive asynchronously,
 * so that test turns the event loop with spinUntil before it looks at the frame.
 */
#include "ui/app_frame.h"
#include "ui/app_theme.h"
#include "ui/system_appearance.h"

#include "l10n/app_locale.h"
#include "l10n/app_text.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "async_test.h"

using namespace tavrin;
using namespace tavrin::test;

TEST(AppFrameLanguage, ChosenElseSystemElseEnglish)
{
    // A stored code wins when it is one of the known codes; otherwise the language of the system
    // locale is used, and English when that is not offered either. The rows iw, in and mo are
    // older codes that have to end at he, id and ro. An empty stored string counts as no choice,
    // just like a missing one.
    const struct {
        std::optional<QString> stored;
        const char* system;
        const char* expected;
    } cases[] = {
        {QStringLiteral("hu"), "en_GB", "hu"},
        {std::nullopt, "de_AT", "de"},
        {std::nullopt, "pt_BR", "pt"},
        {std::nullopt, "iw_IL", "he"},
        {std::nullopt, "in_ID", "id"},
        {std::nullopt, "mo_MD", "ro"},
        {std::nullopt, "gsw_CH", "en"}, // Swiss German is a language of its own
        {std::nullopt, "sw_KE", "en"},
        {QStringLiteral("xx"), "fr_FR", "fr"}, // an unknown stored code counts as no choice
        {QStringLiteral("EN"), "ja_JP", "ja"}, // codes compare exactly
        {QStringLiteral(""), "ko_KR", "ko"},
    };
    for (const auto& c : cases) {
        const AppLocale& chosen = AppFrame::chooseLanguage(c.stored, QLocale(QString::fromLatin1(c.system)));
        EXPECT_EQ(chosen.code(), QString::fromLatin1(c.expected)) << c.system;
    }
}

TEST(AppFrameLanguage, AppliesTheLanguageWithQtsTranslationsFontAndDirection)
{
    AppText text;
    QmlTheme theme;
    AppFrame frame(text, theme, nullptr);
    // Pins the fallback, so the row without a code gives English on a machine with another locale.
    // It comes before the spy so that a signal sent here is not counted.
    frame.setSystemLocale(QLocale(QStringLiteral("en_US")));
    QSignalSpy changed(&frame, &AppFrame::languageChanged);

    // The order of the rows matters: each names another language than the row before it, which is
    // what lets the number of signals be compared with the number of rows below. Two neighbouring
    // rows with the same code would give one signal fewer.
    const struct {
        std::optional<QString> code;
        const char* expected;
        bool rightToLeft;
        const char* font;
    } cases[] = {
        {QStringLiteral("ar"), "ar", true, "Noto Sans"},
        {QStringLiteral("fa"), "fa", true, "Noto Sans"},
        {QStringLiteral("he"), "he", true, "Noto Sans"},
        {QStringLiteral("zh"), "zh", false, "Noto Sans CJK SC"},
        {QStringLiteral("ja"), "ja", false, "Noto Sans CJK JP"},
        {QStringLiteral("ko"), "ko", false, "Noto Sans CJK KR"},
        {QStringLiteral("de"), "de", false, "Noto Sans"},
        {std::nullopt, "en", false, "Noto Sans"},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.localeCode = c.code;
        frame.apply(settings);
        EXPECT_EQ(frame.languageCode(), QString::fromLatin1(c.expected));
        EXPECT_EQ(text.code(), QString::fromLatin1(c.expected)) << "every page's lookup follows";
        EXPECT_EQ(frame.rightToLeft(), c.rightToLeft) << c.expected;
        EXPECT_EQ(frame.fontFamily(), QString::fromLatin1(c.font)) << c.expected;
        // Only the language is compared, not the country. The result of byCode is dereferenced, so
        // a new row needs a code that AppLocale knows.
        EXPECT_EQ(frame.locale().language(), AppLocale::byCode(QString::fromLatin1(c.expected))->locale().language());
    }
    EXPECT_EQ(changed.count(), int(std::size(cases)));

    AppSettings german;
    german.localeCode = QStringLiteral("de");
    frame.apply(german);
    EXPECT_TRUE(frame.qtTranslations().contains(QStringLiteral("qtbase_de")));
    EXPECT_TRUE(frame.qtTranslations().contains(QStringLiteral("qtdeclarative_de")));
    // Looks a text up through the application itself: the names in the list show what was loaded,
    // this shows that the translator is installed and answers.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    // A bare language finds the files of its usual country.
    for (const auto& [code, file] : {std::pair{"zh", "qtbase_zh_CN"}, std::pair{"pt", "qtbase_pt_BR"}}) {
        AppSettings other;
        other.localeCode = QString::fromLatin1(code);
        frame.apply(other);
        EXPECT_TRUE(frame.qtTranslations().contains(QString::fromLatin1(file))) << frame.qtTranslations().join(QLatin1Char(' ')).toStdString();
    }
    // The loop above ended on Portuguese, so German is applied once more before counting. The
    // count then starts after that change, and the second apply is a true repeat.
    frame.apply(german);
    const int before = changed.count();
    frame.apply(german);
    EXPECT_EQ(changed.count(), before) << "the same language again rebuilds nothing";
    // Settings without a code fall back to the en_US set above. English needs no translation
    // files, so the list empties, and the lookup returns its source text only if the German
    // translator was removed.
    frame.apply(AppSettings{});
    EXPECT_TRUE(frame.qtTranslations().isEmpty());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST(AppFrameTheme, FollowsTheThemeMode)
{
    // The system's brightness matters in the system mode alone; the fixed modes appear with both
    // values to show that it changes nothing for them.
    const struct {
        AppThemeMode mode;
        bool systemDark;
        bool dark;
    } cases[] = {
        {AppThemeMode::dark, false, true},
        {AppThemeMode::dark, true, true},
        {AppThemeMode::light, true, false},
        {AppThemeMode::light, false, false},
        {AppThemeMode::system, true, true},
        {AppThemeMode::system, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usesDarkTheme(c.mode, c.systemDark), c.dark);

    AppText text;
    QmlTheme theme;
    AppFrame frame(text, theme, nullptr);
    EXPECT_EQ(frame.themeFadeMs(), 200);
    AppSettings settings;
    // A QmlTheme starts dark, so light is the mode whose effect on it can be seen.
    settings.themeMode = AppThemeMode::light;
    frame.apply(settings);
    EXPECT_FALSE(frame.dark());
    EXPECT_FALSE(theme.dark()) << "the theme in force follows";
    settings.themeMode = AppThemeMode::system;
    frame.apply(settings);
    EXPECT_EQ(frame.dark(), toolkitPrefersDark()) << "without a portal the toolkit's hint decides";
    EXPECT_FALSE(frame.dark()) << "the tests' toolkit draws light";
}

TEST(SystemAppearanceValue, ThePortalsColourScheme)
{
    const struct {
        QVariant value;
        // An empty optional is not the same as false: it means that the value gave no usable
        // answer, while false means light.
        std::optional<bool> dark;
    } cases[] = {
        {QVariant(uint(1)), true},
        {QVariant(uint(2)), false},
        // No preference is how a default desktop answers, and it draws light.
        {QVariant(uint(0)), false},
        {QVariant(uint(7)), std::nullopt},
        {QVariant(), std::nullopt},
        {QVariant(QStringLiteral("dark")), std::nullopt},
        // Read answers a variant inside a variant.
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(uint(2)))))), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemAppearance::darkFromPortal(c.value), c.dark) << c.value.toString().toStdString();
}

namespace {

// The desktop portal's settings interface, on the tests' private session bus.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Unsigned because the value's type travels over D-Bus with it, and darkFromPortal is tested
    // with unsigned numbers; 1 stands for dark.
    uint scheme = 1;
public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
        return QDBusVariant(QVariant());
    }
Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

} // namespace

TEST(SystemAppearanceValue, FollowsTheDesktopPortal)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    // The portal on a connection of its own, as a separate process would be.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    FakePortal portal;
    // The object is registered before the service name, so whoever finds the name also finds the
    // object. Both come before SystemAppearance is created, so that its first question can be
    // answered.
    ASSERT_TRUE(bus.registerObject(QString::fromLatin1(SystemAppearance::portalPath), &portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(bus.registerService(QString::fromLatin1(SystemAppearance::portalService)));

    AppText text;
    QmlTheme theme;
    SystemAppearance appearance(QDBusConnection::sessionBus());
    AppFrame frame(text, theme, &appearance);
    AppSettings settings;
    settings.themeMode = AppThemeMode::system;
    frame.apply(settings);
    // The toolkit here draws light: the portal's answer is what turns it dark.
    ASSERT_TRUE(spinUntil([&] { return appearance.prefersDark(); })) << "the desktop prefers dark";
    // Neither check waits for itself: the frame and the theme must have followed by the time
    // spinUntil sees the new preference.
    EXPECT_TRUE(frame.dark());
    EXPECT_TRUE(theme.dark());

    // The signal is built by hand and sent on the portal's own connection. The portal's scheme
    // stays 1, so light can only come from the value the signal carries; reading the setting again
    // would still give dark. That value is wrapped once, where the answer of Read is wrapped
    // twice.
    QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(SystemAppearance::portalPath),
        QString::fromLatin1(SystemAppearance::portalInterface), QStringLiteral("SettingChanged"));
    changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
            << QVariant::fromValue(QDBusVariant(QVariant(uint(0))));
    ASSERT_TRUE(bus.send(changed));
    ASSERT_TRUE(spinUntil([&] { return !appearance.prefersDark(); })) << "no preference is light";
    EXPECT_FALSE(frame.dark());
    EXPECT_FALSE(theme.dark());

    // The desktop's last word was light, so dark here can only come from the mode.
    settings.themeMode = AppThemeMode::dark;
    frame.apply(settings);
    EXPECT_TRUE(frame.dark()) << "a fixed mode ignores the desktop";

    // The name goes before the object, the reverse of the setup. Qt keeps a named connection until
    // it is disconnected by that name.
    bus.unregisterService(QString::fromLatin1(SystemAppearance::portalService));
    bus.unregisterObject(QString::fromLatin1(SystemAppearance::portalPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

#include "app_frame_test.moc"
