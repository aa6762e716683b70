// The settings page's decisions: expiry and account texts, picker options and their search, and
// the one change each pick or switch makes to the settings.
#include "features/settings/licence_page.h"
#include "features/settings/settings_screen.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "temp_dir.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

// One hour in microseconds: 60 × 60 × 1,000,000.
constexpr qint64 hourUs = 3'600'000'000LL;
// A fixed moment keeps the day counts and dates below independent of the day the tests run. It is
// noon in UTC, so ordinary time zones agree on the date.
const LocalDateTime now = LocalDateTime::fromEpochUs(1'765'972'800'000'000LL); // mid-December 2025

// The cases fit whole days cut toward zero: -20 hours and 23 hours both give 0 and read as today,
// -30 hours gives -1 and reads as expired, and 74 hours gives 3 days.
TEST(SettingsExpiry, LessThanADayEitherWayIsToday)
{
    // An empty days value means that the case does not look for a day count.
    struct Case {
        qint64 offsetHours;
        const char* key;
        QString days;
    };
    const std::vector<Case> cases = {
        {-20, "settings.expiresTodayOn", {}}, {-30, "settings.expired", {}}, {-24 * 400, "settings.expired", {}},
        {0, "settings.expiresTodayOn", {}}, {5, "settings.expiresTodayOn", {}}, {23, "settings.expiresTodayOn", {}},
        {24, "settings.expiresInDaysOn", QStringLiteral("1")}, {24 * 3 + 2, "settings.expiresInDaysOn", QStringLiteral("3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetHours);
        // For the last case this adds 74 × 3,600,000,000 = 266,400,000,000 microseconds.
        const auto expiry = LocalDateTime::fromEpochUs(now.epochUs() + c.offsetHours * hourUs);
        const SettingsText text = describeExpiry(expiry, now, QStringLiteral("en"));
        EXPECT_EQ(text.key, QLatin1String(c.key));
        ASSERT_GE(text.args.size(), 1);
        EXPECT_EQ(text.args[0].first, QStringLiteral("date"));
        // The year is taken from the expiry and not from now: 400 days back lies in 2024. The
        // exact form of the date is left to the next test.
        EXPECT_TRUE(text.args[0].second.contains(QString::number(expiry.toQDateTime().date().year())));
        if (!c.days.isEmpty()) {
            // The size has to be known before the second argument is read, so a missing day count
            // ends the test instead of reading past the end.
            ASSERT_EQ(text.args.size(), 2);
            EXPECT_EQ(text.args[1], std::make_pair(QStringLiteral("days"), c.days));
        }
    }
}

TEST(SettingsExpiry, DateIsYearShortMonthAndDayAsTheLanguageWritesThem)
{
    const auto expiry = LocalDateTime::fromEpochUs(now.epochUs() + 24 * 10 * hourUs);
    // All the texts below are written for this one day. If the local date were another, the test
    // would stop here and not blame the formatting.
    ASSERT_EQ(expiry.toQDateTime().date(), QDate(2025, 12, 27));
    const struct {
        const char* code;
        QString date;
    } cases[] = {
        {"en", QStringLiteral("Dec 27, 2025")},
        {"de", QStringLiteral("27. Dez. 2025")},
        {"ja", QStringLiteral("2025年12月27日")},
        {"hu", QStringLiteral("2025. dec. 27.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeExpiry(expiry, now, QString::fromLatin1(c.code)).args[0].second, c.date) << c.code;
    // iw is the older code for Hebrew and he the current one; both have to give the same date.
    EXPECT_EQ(describeExpiry(expiry, now, QStringLiteral("iw")).args[0].second,
              describeExpiry(expiry, now, QStringLiteral("he")).args[0].second);
}

// One account is changed step by step, so each check also depends on the fields set before it. The
// order shows which field wins: a trial over plain active, inactive over a trial, and the panel's
// own status word over the inactive text.
TEST(SettingsAccount, StatusAndConnections)
{
    AccountInfo a;
    a.active = true;
    EXPECT_EQ(subscriptionStatus(a, now).key, QStringLiteral("settings.statusActive"));
    a.isTrial = true;
    EXPECT_EQ(subscriptionStatus(a, now).key, QStringLiteral("settings.statusTrial"));
    a.active = false;
    EXPECT_EQ(subscriptionStatus(a, now).key, QStringLiteral("settings.statusInactive"));
    a.status = QStringLiteral("Banned");
    // The panel's word is passed on as it stands, in the third field, with no key to translate.
    EXPECT_EQ(subscriptionStatus(a, now), (SettingsText{{}, {}, QStringLiteral("Banned")}));

    EXPECT_FALSE(connectionsText(a));
    // Without a limit there is no text at all. A limit alone gives the allowed text, and a current
    // count as well gives the text with both numbers.
    a.maxConnections = 2;
    EXPECT_EQ(connectionsText(a)->key, QStringLiteral("settings.connectionsAllowed"));
    a.activeConnections = 1;
    EXPECT_EQ(connectionsText(a)->key, QStringLiteral("settings.connectionsInUse"));
    EXPECT_EQ(connectionsText(a)->args.size(), 2);
}

// Each case starts from the same filled settings, makes one pick and looks at the one value it
// should change. No value is a pick of its own: it has to clear the language and not store an
// empty one.
TEST(SettingsPickers, EachPickChangesOneValueAndNoneDiffersFromAValue)
{
    AppSettings base;
    // No picker sets autostart, so it serves as the witness: a pick that built new settings
    // instead of changing the given ones would lose it.
    base.autostart = true;
    base.localeCode = QStringLiteral("fr");
    // The language fields start filled, because clearing a field that was already empty would
    // prove nothing.
    base.audioLanguageId = QStringLiteral("ger");
    base.subtitleLanguageId = QStringLiteral("fre");

    // The value is what the picker hands over, with nullopt for no choice, and holds looks at the
    // settings after the pick.
    struct Case {
        SettingsPicker picker;
        std::optional<QString> value;
        std::function<bool(const AppSettings&)> holds;
    };
    // Picks arrive as strings and end up as enum values, and the two need not be spelled alike:
    // "auto" is stored as DecodeMode::automatic.
    const std::vector<Case> cases = {
        {SettingsPicker::interfaceLanguage, std::nullopt, [](const AppSettings& s) { return !s.localeCode; }},
        {SettingsPicker::interfaceLanguage, QStringLiteral("ar"), [](const AppSettings& s) { return s.localeCode == QStringLiteral("ar"); }},
        {SettingsPicker::audioLanguage, std::nullopt, [](const AppSettings& s) { return !s.audioLanguageId; }},
        {SettingsPicker::audioLanguage, QStringLiteral("spa"), [](const AppSettings& s) { return s.audioLanguageId == QStringLiteral("spa"); }},
        {SettingsPicker::subtitleLanguage, std::nullopt, [](const AppSettings& s) { return !s.subtitleLanguageId; }},
        {SettingsPicker::theme, QStringLiteral("light"), [](const AppSettings& s) { return s.themeMode == AppThemeMode::light; }},
        {SettingsPicker::subtitleSize, QStringLiteral("huge"), [](const AppSettings& s) { return s.subtitleSize == SubtitleSize::huge; }},
        {SettingsPicker::subtitleBackground, QStringLiteral("solid"), [](const AppSettings& s) { return s.subtitleBackground == SubtitleBackground::solid; }},
        {SettingsPicker::decoding, QStringLiteral("auto"), [](const AppSettings& s) { return s.decodeMode == DecodeMode::automatic; }},
        {SettingsPicker::buffering, QStringLiteral("slow"), [](const AppSettings& s) { return s.networkMode == NetworkMode::slow; }},
        {SettingsPicker::refresh, QStringLiteral("manual"), [](const AppSettings& s) { return s.refreshPolicy == RefreshPolicy::manual; }},
    };
    for (const Case& c : cases) {
        // Names the picker in a failure message, since all the cases share the same checks.
        SCOPED_TRACE(pickerSpec(c.picker).titleKey.toStdString());
        const AppSettings after = applyPick(base, c.picker, c.value);
        EXPECT_TRUE(c.holds(after));
        EXPECT_TRUE(after.autostart);
        // Every option the picker lists is one the pick understands, and it is then selected.
        for (const PickerOption& o : pickerSpec(c.picker).options)
            EXPECT_EQ(pickerCurrent(c.picker, applyPick(base, c.picker, o.value)), o.value);
    }
    // With no language stored, the interface picker shows the text for the system setting, under
    // the key named after the theme.
    EXPECT_EQ(pickerValueText(SettingsPicker::interfaceLanguage, applyPick(base, SettingsPicker::interfaceLanguage, std::nullopt)).key,
              QStringLiteral("settings.themeSystem"));
}

// An id that no option carries reads as the stream default, but pickerCurrent() must not match it
// to an option, so the picker opens with nothing marked.
TEST(SettingsPickers, UnknownStoredLanguageSelectsNothing)
{
    AppSettings s;
    s.audioLanguageId = QStringLiteral("xxx");
    EXPECT_EQ(pickerValueText(SettingsPicker::audioLanguage, s).key, QStringLiteral("common.streamDefault"));
    const auto current = pickerCurrent(SettingsPicker::audioLanguage, s);
    for (const PickerOption& o : pickerSpec(SettingsPicker::audioLanguage).options)
        EXPECT_NE(o.value, current);
}

TEST(SettingsPickers, SearchFindsByLabelOrDetail)
{
    const auto& en = AppLocale::english();
    const auto languages = pickerSpec(SettingsPicker::audioLanguage);
    EXPECT_TRUE(languages.searchable);
    // One option more than there are languages.
    EXPECT_EQ(languages.options.size(), 1 + Language::all().size());
    // The query is trimmed and its case ignored. The label "German" does not contain "deu", so the
    // match has to come from the option's detail.
    const auto deu = filterOptions(languages.options, QStringLiteral("  DEU "), en);
    ASSERT_EQ(deu.size(), 1u);
    EXPECT_EQ(deu[0].label, QStringLiteral("German"));
    EXPECT_TRUE(filterOptions(languages.options, QStringLiteral("zzzz"), en).empty());
    // An empty query filters nothing out.
    EXPECT_EQ(filterOptions(languages.options, QString(), en).size(), languages.options.size());

    const auto locales = pickerSpec(SettingsPicker::interfaceLanguage);
    // A fixed count: adding or dropping an interface language means changing this number too.
    EXPECT_EQ(locales.options.size(), 41u);
    const auto arabic = filterOptions(locales.options, QStringLiteral("arabic"), en);
    ASSERT_EQ(arabic.size(), 1u);
    EXPECT_EQ(arabic[0].value, QStringLiteral("ar"));
    EXPECT_FALSE(pickerSpec(SettingsPicker::theme).searchable);
}

// Switching off overwrites the mode, so the earlier automatic is not remembered and switching on
// again gives preferred.
TEST(SettingsSwitches, SubtitlesOnIsPreferred)
{
    AppSettings s;
    s.subtitleMode = SubtitleMode::automatic;
    EXPECT_EQ(applySubtitlesSwitch(s, false).subtitleMode, SubtitleMode::off);
    EXPECT_EQ(applySubtitlesSwitch(applySubtitlesSwitch(s, false), true).subtitleMode, SubtitleMode::preferred);
}

class LicencePageTest : public TempDirTest {};

TEST_F(LicencePageTest, ListsTheNoticesThenEveryLinkedLibraryWithItsLicence)
{
    // Called before the page entries and the registry are read, so that both see the same notices.
    registerNativeLicenses();
    const auto entries = licencePageEntries();
    const auto notices = LicenceRegistry::instance().collect();
    // The loops below index the entries by the number of notices, so the sizes have to fit before
    // they run.
    ASSERT_EQ(entries.size(), notices.size() + linkedLibraries().size());
    for (size_t i = 0; i < notices.size(); ++i)
        EXPECT_EQ(entries[i], notices[i]);
    QStringList names;
    // The libraries follow directly after the notices, so counting on from notices.size() visits
    // exactly those.
    for (size_t i = notices.size(); i < entries.size(); ++i)
        names << entries[i].packages;
    // The order is part of the check: a new library has to be added here at its place in the list.
    EXPECT_EQ(names, (QStringList{"Qt", "QtKeychain", "QCoro", "Boost", "zlib", "SQLite", "libmpv", "FFmpeg", "expat", "libdeflate"}));
    // This machine's packages state the licences.
    const auto byName = [&](const QString& n) {
        // Finds the entry that carries this one name alone and gives its first paragraph. If there
        // is none, the empty string makes the check fail without reading from a missing entry.
        for (const auto& e : entries)
            if (e.packages == QStringList{n})
                return e.paragraphs().first();
        return QString();
    };
    EXPECT_TRUE(byName(QStringLiteral("Qt")).contains(QStringLiteral("LGPL-3")));
    EXPECT_TRUE(byName(QStringLiteral("zlib")).contains(QStringLiteral("Zlib")));
    EXPECT_TRUE(byName(QStringLiteral("libmpv")).contains(QStringLiteral("LGPL-2.1+")));
}

TEST_F(LicencePageTest, MissingCopyrightFileFallsBackToTheKnownLicence)
{
    QDir(path()).mkpath(QStringLiteral("zlib1g"));
    QFile f(path() + QStringLiteral("/zlib1g/copyright"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first section covers only the packaging and names another licence. The reader has to
    // take Zlib from the section whose files include *, not the first licence it meets.
    f.write("Format: x\n\nFiles: debian/*\nLicense: GPL-2+\n\nFiles: * contrib/*\nCopyright: someone\nLicense: Zlib\n");
    // Closing writes out the buffered text; the file has to be complete before the entries are
    // built from it.
    f.close();
    const auto entries = licencePageEntries(path());
    for (const auto& e : entries) {
        if (e.packages == QStringList{QStringLiteral("zlib")}) {
            EXPECT_TRUE(e.paragraphs().first().endsWith(QStringLiteral("Zlib.")));
            EXPECT_TRUE(e.text.contains(QStringLiteral("Copyright: someone")));
        }
        // SQLite has no folder here, so its whole text is the one sentence made from the known
        // licence.
        if (e.packages == QStringList{QStringLiteral("SQLite")})
            EXPECT_EQ(e.text, QStringLiteral("SQLite is used under the licence public-domain."));
    }
}

} // namespace
