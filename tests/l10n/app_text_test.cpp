/*
 * Checks how a message key becomes displayed text and how a language record is picked. An AppText
 * keeps one AppLocale in force; a lookup tries that record's messages, then English, then gives
 * back the key, and afterwards fills the named placeholders. The language changes either by
 * handing over a record or by code, and a code without a record leads to the system's language.
 * The record tests pin the list, its order and the matching of codes and system locales that those
 * lookups depend on.
 */
#include "l10n/app_locale.h"
#include "l10n/app_text.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QJSEngine>
#include <QSignalSpy>

using namespace tavrin;

namespace {

// A language of the test's own, so that the lookup's fallbacks show whatever the real tables hold.
constexpr l10n::Message kTestTable[] = {
    {"common.retry", "Újra"},
    {"failure.connectingTo", "Kapcsolódás: {name}"},
};
// Stands before kTestLocale, which is given its address: objects of one file are initialised in
// the order they are written.
const l10n::MessageTable kTestMessages{kTestTable};
// The code "xx" belongs to no record in AppLocale::all(), so this locale is put in force by
// handing over the object, not by its code.
const AppLocale kTestLocale("xx", "Test", "Test", &kTestMessages);

} // namespace

// Three keys reach the three stages: "common.retry" is in the test table, "common.ok" only in
// English, and "no.such.key" in neither.
TEST(AppTextLookup, TakesTheLanguageInForceThenEnglishThenTheKey)
{
    AppText text;
    EXPECT_EQ(text.call("common.retry"), QStringLiteral("Try again"));

    text.setLocale(kTestLocale);
    EXPECT_EQ(text.call("common.retry"), QStringLiteral("Újra"));
    EXPECT_EQ(text.call("common.ok"), QStringLiteral("OK")) << "a key the language lacks shows English";
    EXPECT_EQ(text.call("no.such.key"), QStringLiteral("no.such.key"));

    text.setCode("hu");
    EXPECT_EQ(text.call("common.retry"), QStringLiteral("Újrapróbálás"));

    // A record without its own "common.retry" gives an empty value here, and then the English text
    // is expected, so an untranslated key follows the same fallback in each language.
    for (const AppLocale& record : AppLocale::all()) {
        EXPECT_EQ(AppText::lookup(record, "no.such.key"), QStringLiteral("no.such.key")) << record.code().toStdString();
        const QString own = record.messages().value("common.retry");
        EXPECT_EQ(AppText::lookup(record, "common.retry"), own.isEmpty() ? QStringLiteral("Try again") : own);
    }
}

TEST(AppTextLookup, ReplacesNamedPlaceholders)
{
    // Args keep the order they are written in, and the result depends on it. With name first,
    // "{name}" becomes "{count}" and then "3"; with count first there is no "{count}" to replace
    // yet, so the one that name brings in stays.
    const struct {
        const char* key;
        AppText::Args args;
        const char* expected;
    } cases[] = {
        {"failure.connectingTo", {{"name", "Living room"}}, "Connecting to Living room"},
        // A value with braces goes in as it is.
        {"failure.connectingTo", {{"name", "{count} {name}"}}, "Connecting to {count} {name}"},
        {"failure.blocked.bodyBy", {{"who", "Shield"}, {"host", "tv.example"}},
         "Shield blocked the connection to tv.example before the sign-in reached the server. Allow "
         "tv.example in the settings of Shield and try again."},
        // A placeholder left out stays visible; a name the text lacks changes nothing.
        {"settings.connectionsInUse", {{"active", "2"}, {"unused", "x"}}, "2 of {max} in use"},
        {"settings.connectionsInUse", {}, "{active} of {max} in use"},
        // Each replacement works on the result of the one before.
        {"failure.connectingTo", {{"name", "{count}"}, {"count", "3"}}, "Connecting to 3"},
        {"failure.connectingTo", {{"count", "3"}, {"name", "{count}"}}, "Connecting to {count}"},
        {"common.retry", {{"name", "x"}}, "Try again"},
        {"no.such.key", {{"name", "x"}}, "no.such.key"},
    };
    // A default-constructed AppText has English in force, which is why the expected texts are
    // English.
    const AppText text;
    for (const auto& c : cases)
        EXPECT_EQ(text.call(c.key, c.args), QString::fromUtf8(c.expected)) << c.key;

    // The constructor that takes a locale must have the same effect as setLocale, placeholders
    // included.
    AppText test(kTestLocale);
    EXPECT_EQ(test.call("failure.connectingTo", {{"name", "Nappali"}}), QStringLiteral("Kapcsolódás: Nappali"));
}

TEST(AppTextLookup, TakesScriptArgumentsInTheirPropertyOrder)
{
    QJSEngine engine;
    const AppText text;
    // Script objects list their string keys in the order of insertion, so name is replaced before
    // count as in the native case. The number 3 must arrive as the text "3".
    const QJSValue ordered = engine.evaluate("({name: '{count}', count: 3})");
    EXPECT_EQ(text.text("failure.connectingTo", ordered), QStringLiteral("Connecting to 3"));
    const QJSValue both = engine.evaluate("({who: 'Shield', host: 'tv.example'})");
    EXPECT_EQ(text.text("failure.blocked.bodyBy", both), text.call("failure.blocked.bodyBy", {{"who", "Shield"}, {"host", "tv.example"}}));
    // With no argument object the placeholders stay visible; a null one, below, is accepted as
    // having no arguments.
    EXPECT_EQ(text.text("settings.connectionsInUse"), QStringLiteral("{active} of {max} in use"));
    EXPECT_EQ(text.text("common.retry", QJSValue(QJSValue::NullValue)), QStringLiteral("Try again"));
}

TEST(AppTextLanguage, AnnouncesOnlyAChangeOfRecord)
{
    AppText text;
    // The spy counts from here on and is not reset, so the later counts are totals: 0 after
    // setting English again, 1 after Hungarian, still 1 after repeating it.
    QSignalSpy changed(&text, &AppText::localeChanged);
    text.setLocale(AppLocale::english());
    EXPECT_EQ(changed.count(), 0);
    text.setCode("hu");
    // Compares addresses: the locale in force is the shared record itself, not a copy of it.
    EXPECT_EQ(&text.locale(), AppLocale::byCode("hu"));
    EXPECT_EQ(text.nativeName(), QStringLiteral("Magyar"));
    EXPECT_EQ(changed.count(), 1);
    text.setCode("hu");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(text.rightToLeft());
    for (const char* code : {"ar", "fa", "he"}) {
        text.setCode(code);
        EXPECT_TRUE(text.rightToLeft()) << code;
    }
    // An unknown code takes the system's language (and that English).
    text.setCode("EN");
    // The system's language differs between machines, so the expected record is worked out by the
    // same call instead of being written down.
    EXPECT_EQ(&text.locale(), &AppLocale::forSystem(QLocale::system()));
}

TEST(AppLocaleRecords, AreTheFortyLanguagesInTheirFixedOrder)
{
    // Each row holds code, English name and native name. Rows are matched by index, so a new
    // language or a changed order must be entered here too.
    const char* expected[][3] = {
        {"en", "English", "English"}, {"hu", "Hungarian", "Magyar"}, {"de", "German", "Deutsch"},
        {"sk", "Slovak", "Slovenčina"}, {"cs", "Czech", "Čeština"}, {"pl", "Polish", "Polski"},
        {"ro", "Romanian", "Română"}, {"hr", "Croatian", "Hrvatski"}, {"sr", "Serbian", "Srpski"},
        {"sl", "Slovenian", "Slovenščina"}, {"fr", "French", "Français"}, {"it", "Italian", "Italiano"},
        {"es", "Spanish", "Español"}, {"pt", "Portuguese", "Português"}, {"nl", "Dutch", "Nederlands"},
        {"tr", "Turkish", "Türkçe"}, {"el", "Greek", "Ελληνικά"}, {"ru", "Russian", "Русский"},
        {"uk", "Ukrainian", "Українська"}, {"sv", "Swedish", "Svenska"}, {"nb", "Norwegian", "Norsk"},
        {"da", "Danish", "Dansk"}, {"fi", "Finnish", "Suomi"}, {"ar", "Arabic", "العربية"},
        {"bg", "Bulgarian", "Български"}, {"zh", "Chinese", "中文"}, {"sq", "Albanian", "Shqip"},
        {"mk", "Macedonian", "Македонски"}, {"bs", "Bosnian", "Bosanski"}, {"lt", "Lithuanian", "Lietuvių"},
        {"lv", "Latvian", "Latviešu"}, {"et", "Estonian", "Eesti"}, {"fa", "Persian", "فارسی"},
        {"he", "Hebrew", "עברית"}, {"ja", "Japanese", "日本語"}, {"ko", "Korean", "한국어"},
        {"hi", "Hindi", "हिन्दी"}, {"vi", "Vietnamese", "Tiếng Việt"}, {"id", "Indonesian", "Bahasa Indonesia"},
        {"th", "Thai", "ไทย"},
    };
    const auto all = AppLocale::all();
    // Both size checks are assertions because the loop indexes expected and supported up to
    // all.size(); a mismatch would read past the end.
    ASSERT_EQ(all.size(), std::size(expected));
    const QList<QLocale> supported = AppLocale::supportedLocales();
    ASSERT_EQ(supported.size(), qsizetype(all.size()));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].code(), QString::fromUtf8(expected[i][0]));
        EXPECT_EQ(all[i].englishName(), QString::fromUtf8(expected[i][1]));
        EXPECT_EQ(all[i].nativeName(), QString::fromUtf8(expected[i][2]));
        // The address must match although all is a local variable, so all() has to return a view
        // of the records and not copies of them.
        EXPECT_EQ(AppLocale::byCode(all[i].code()), &all[i]);
        // Only the language part is compared, which leaves the region and script of a supported
        // locale free.
        EXPECT_EQ(QLocale::languageToCode(supported[i].language(), QLocale::ISO639Part1), all[i].code());
        EXPECT_EQ(all[i].locale(), supported[i]);
    }
}

// The match is on the whole code and its case, and a miss gives null, so a caller must check the
// pointer before using it.
TEST(AppLocaleRecords, AreFoundByTheirExactCode)
{
    EXPECT_EQ(AppLocale::byCode("en"), &AppLocale::english());
    EXPECT_EQ(AppLocale::byCode("EN"), nullptr);
    EXPECT_EQ(AppLocale::byCode("en_US"), nullptr);
    EXPECT_EQ(AppLocale::byCode(""), nullptr);
    EXPECT_EQ(AppLocale::byCode(QString()), nullptr);
}

TEST(AppLocaleRecords, FollowTheSystemLanguage)
{
    // Region and script are dropped ("pt_BR" gives "pt"), the older codes "iw", "in" and "mo" lead
    // to the records for "he", "id" and "ro", and a language with no record, such as "gsw", gives
    // English.
    const std::pair<const char*, const char*> cases[] = {
        {"iw_IL", "he"}, {"iw", "he"}, {"in_ID", "id"}, {"mo_MD", "ro"}, {"mo", "ro"},
        {"pt_BR", "pt"}, {"de_AT", "de"}, {"gsw_CH", "en"}, {"zh_Hant_TW", "zh"}, {"sr_Latn_RS", "sr"},
        {"nb_NO", "nb"}, {"hu_HU", "hu"}, {"en_GB", "en"}, {"xx_YY", "en"}, {"C", "en"},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(AppLocale::forSystem(QLocale(QString::fromUtf8(name))).code(), QString::fromUtf8(code)) << name;
}
