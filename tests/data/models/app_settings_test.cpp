/*
 * Checks how the player's settings behave when read from JSON, written back and copied, along with
 * the language table and the parental PIN that travel with them. Most tests push a document
 * through fromJson and compare fields, or send an object through toJson and fromJson and expect an
 * equal one. Input that can't be used is expected to give a default rather than an error, and that
 * is settled field by field. PIN tests go from create or deriveHash to matches, then through
 * ParentalControls, where the verifier is stored beside the locks and the attempt counters. The
 * tests share no state, so their order doesn't matter.
 */
#include "data/models/app_settings.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace tavrin {
namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON; odd shapes and
// values are fine, broken syntax is not.
AppSettings read(std::string_view text) { return AppSettings::fromJson(*parseJson(text)); }

// boost::json::object iterates in insertion order, so the returned list also shows the order in
// which toJson added the keys.
std::vector<std::string> keysOf(const boost::json::object& o)
{
    std::vector<std::string> keys;
    for (const auto& kv : o)
        keys.emplace_back(kv.key());
    return keys;
}

TEST(AppSettings, EmptyDocumentGivesTheDefaults)
{
    const AppSettings s = read("{}");
    EXPECT_EQ(s, AppSettings{});
    EXPECT_FALSE(s.audioLanguageId);
    EXPECT_FALSE(s.subtitleLanguageId);
    EXPECT_EQ(s.subtitleMode, SubtitleMode::off);
    EXPECT_EQ(s.subtitleSize, SubtitleSize::medium);
    EXPECT_EQ(s.subtitleBackground, SubtitleBackground::translucent);
    EXPECT_TRUE(s.subtitleShadow);
    EXPECT_FALSE(s.localeCode);
    EXPECT_EQ(s.themeMode, AppThemeMode::dark);
    EXPECT_EQ(s.decodeMode, DecodeMode::automatic);
    EXPECT_EQ(s.networkMode, NetworkMode::standard);
    EXPECT_FALSE(s.easyInterface);
    EXPECT_FALSE(s.autostart);
    EXPECT_EQ(s.refreshPolicy, RefreshPolicy::daily);
    EXPECT_EQ(s.parental, ParentalControls{});
    // Whatever the document's shape, the defaults.
    EXPECT_EQ(AppSettings::fromJson(boost::json::value(nullptr)), AppSettings{});
    EXPECT_EQ(AppSettings::fromJson(boost::json::value("settings")), AppSettings{});
    EXPECT_EQ(AppSettings::fromJson(boost::json::value(boost::json::array{1, 2})), AppSettings{});
}

TEST(AppSettings, UnknownAndOddValuesFallBackPerField)
{
    // One document mixes values that convert with values that don't, to show that a bad field
    // doesn't spoil its neighbours. 42 is no policy name, so daily stays, and a string in place of
    // the parental object gives default controls.
    const AppSettings s = read(R"({"subtitle_size":"enormous","subtitle_shadow":"no","easy_interface":"yes",
        "autostart":1,"theme_mode":"LIGHT","decode_mode":"auto","subtitle_mode":"auto","refresh_policy":42,
        "audio_language":"  fre ","locale":"","parental":"locked"})");
    EXPECT_EQ(s.subtitleSize, SubtitleSize::medium);
    // The default is true, so false proves that the string "no" was converted and not just
    // ignored. The next two work the other way round: their default is false, and "yes" and the
    // number 1 turn them on.
    EXPECT_FALSE(s.subtitleShadow);
    EXPECT_TRUE(s.easyInterface);
    EXPECT_TRUE(s.autostart);
    EXPECT_EQ(s.themeMode, AppThemeMode::dark); // names are case-sensitive
    EXPECT_EQ(s.decodeMode, DecodeMode::automatic);
    // The default mode is off, so this result can only come from recognising "auto".
    EXPECT_EQ(s.subtitleMode, SubtitleMode::automatic);
    EXPECT_EQ(s.refreshPolicy, RefreshPolicy::daily);
    // Surrounding spaces are trimmed before the id is kept, while an empty string, as in the
    // locale below, counts as no value.
    EXPECT_EQ(s.audioLanguageId, "fre");
    EXPECT_FALSE(s.localeCode);
    EXPECT_EQ(s.parental, ParentalControls{});
}

TEST(AppSettings, WritesEveryKeyInOrderAndReadsItBack)
{
    // Each field set here differs from its default, so one that toJson or fromJson forgot would
    // come back as the default and break the equality below. The subtitle language stays unset to
    // show how an absent value is written.
    AppSettings s;
    s.audioLanguageId = QStringLiteral("ger");
    s.subtitleMode = SubtitleMode::preferred;
    s.subtitleSize = SubtitleSize::huge;
    s.subtitleBackground = SubtitleBackground::solid;
    s.subtitleShadow = false;
    s.localeCode = QStringLiteral("hu");
    s.themeMode = AppThemeMode::system;
    s.decodeMode = DecodeMode::quality;
    s.networkMode = NetworkMode::slow;
    s.easyInterface = true;
    s.autostart = true;
    s.refreshPolicy = RefreshPolicy::manual;
    s.parental = ParentalControls{ParentalPin{QStringLiteral("c2FsdHNhbHQ="), QStringLiteral("aGFzaA==")}, true, true};

    const auto o = s.toJson();
    EXPECT_EQ(keysOf(o), (std::vector<std::string>{"audio_language", "subtitle_language", "subtitle_mode",
                                                   "subtitle_size", "subtitle_background", "subtitle_shadow",
                                                   "locale", "theme_mode", "decode_mode", "network_mode",
                                                   "easy_interface", "autostart", "refresh_policy", "parental"}));
    // An unset optional is written as null and its key is kept, so the key list is the same
    // whatever has been chosen.
    EXPECT_TRUE(o.at("subtitle_language").is_null());
    EXPECT_EQ(o.at("decode_mode"), "quality");
    // The attempt counters sit flat beside "pin", not inside it, so they have a place in the
    // document even when the pin is null.
    EXPECT_EQ(keysOf(o.at("parental").as_object()),
              (std::vector<std::string>{"pin", "lock_flagged", "lock_settings", "pin_misses", "pin_wait_until"}));
    EXPECT_EQ(keysOf(o.at("parental").at("pin").as_object()), (std::vector<std::string>{"salt", "hash"}));

    // This trip goes through serialized text; the next one hands the JSON object over directly.
    EXPECT_EQ(AppSettings::fromJson(*parseJson(serializeJson(o))), s);
    EXPECT_EQ(AppSettings::fromJson(AppSettings{}.toJson()), AppSettings{});
    EXPECT_TRUE(AppSettings{}.toJson().at("parental").at("pin").is_null());
}

TEST(AppSettings, EveryChoiceRoundTripsByName)
{
    // Looping up to enumCount brings a newly added choice under test by itself. The cast from
    // index needs enumerators numbered from 0 without gaps. A choice whose name can't be read back
    // would return as the default and fail here.
    for (std::size_t i = 0; i < enumCount<SubtitleMode>(); ++i) {
        const auto v = SubtitleMode(i);
        EXPECT_EQ(AppSettings::fromJson(AppSettings{}.copyWith({.subtitleMode = v}).toJson()).subtitleMode, v);
    }
    for (std::size_t i = 0; i < enumCount<DecodeMode>(); ++i) {
        const auto v = DecodeMode(i);
        EXPECT_EQ(AppSettings::fromJson(AppSettings{}.copyWith({.decodeMode = v}).toJson()).decodeMode, v);
    }
    for (std::size_t i = 0; i < enumCount<RefreshPolicy>(); ++i) {
        const auto v = RefreshPolicy(i);
        EXPECT_EQ(AppSettings::fromJson(AppSettings{}.copyWith({.refreshPolicy = v}).toJson()).refreshPolicy, v);
    }
    // "auto" is a C++ keyword and can't be an enumerator, so the stored name differs from the one
    // in code. These names are the document format: after a rename, saved documents would fall
    // back to the default for that field.
    EXPECT_EQ(enumName(SubtitleMode::automatic), "auto");
    EXPECT_EQ(enumName(NetworkMode::slow), "slow");
    EXPECT_EQ(enumName(AppThemeMode::system), "system");
    EXPECT_EQ(enumName(SubtitleBackground::none), "none");
}

TEST(AppSettings, CopyWithKeepsAbsentFieldsAndClearFlagsWin)
{
    AppSettings s;
    s.audioLanguageId = QStringLiteral("eng");
    s.subtitleLanguageId = QStringLiteral("hun");
    s.localeCode = QStringLiteral("de");
    s.autostart = true;

    EXPECT_EQ(s.copyWith({}), s);
    // An absent field means "keep", so emptying an optional needs its own flag. When a value and
    // the flag are both given, the flag wins and "fr" is dropped.
    const AppSettings a = s.copyWith({.localeCode = QStringLiteral("fr"), .clearLocale = true});
    EXPECT_FALSE(a.localeCode);
    EXPECT_EQ(a.audioLanguageId, "eng");
    EXPECT_TRUE(a.autostart); // copied, never changed here

    // A clear flag touches only its own field: audio is replaced, subtitles are emptied and the
    // locale stays "de", all in one call.
    const AppSettings b = s.copyWith({.audioLanguageId = QStringLiteral("fre"), .clearSubtitleLanguage = true});
    EXPECT_EQ(b.audioLanguageId, "fre");
    EXPECT_FALSE(b.subtitleLanguageId);
    EXPECT_EQ(b.localeCode, "de");

    const AppSettings c = s.copyWith({.clearAudioLanguage = true});
    EXPECT_FALSE(c.audioLanguageId);
    EXPECT_EQ(c.subtitleLanguageId, "hun");
}

TEST(AppSettings, PreferredLanguageCodesForThePlayer)
{
    struct Case { std::optional<QString> id; const char* codes; };
    // The stored id comes first, then the two-letter code, then the other three-letter code if it
    // differs. English has "eng" for both, so its list is just "eng,en". An unknown or unset id
    // gives an empty string.
    for (const Case& c : {
             Case{QStringLiteral("fre"), "fre,fr,fra"},
             Case{QStringLiteral("ger"), "ger,de,deu"},
             Case{QStringLiteral("eng"), "eng,en"},
             Case{QStringLiteral("xyz"), ""},
             Case{QStringLiteral("de"), ""}, // only the ISO 639-2 identity is stored
             Case{std::nullopt, ""},
         }) {
        AppSettings s;
        s.audioLanguageId = c.id;
        s.subtitleLanguageId = c.id;
        EXPECT_EQ(s.alang(), QString::fromLatin1(c.codes));
        EXPECT_EQ(s.slang(), QString::fromLatin1(c.codes));
    }
}

TEST(Language, TableHoldsTheTwentyFourRowsInOrder)
{
    const auto& all = Language::all();
    // ASSERT stops the test here on a wrong size, because the lines below index into the table and
    // take its ends.
    ASSERT_EQ(all.size(), 24u);
    EXPECT_EQ(all.front().name, "Hungarian");
    EXPECT_EQ(all[1].iso2, "eng");
    EXPECT_EQ(all.back().name, "Finnish");
    EXPECT_EQ(Language::byId(QStringLiteral("gre"))->codes(), (QStringList{"gre", "el", "ell"}));
    EXPECT_EQ(Language::byId(QStringLiteral("nor"))->name, "Norwegian");
    // The set collapses duplicates, so 24 entries from 24 rows means that no id occurs twice and
    // byId has a single candidate.
    QSet<QString> ids;
    for (const auto& l : all)
        ids.insert(l.iso2);
    EXPECT_EQ(ids.size(), 24);
}

TEST(SubtitleSize, ScalesAndFontSizes)
{
    EXPECT_DOUBLE_EQ(subtitleScale(SubtitleSize::small), 0.75);
    EXPECT_DOUBLE_EQ(subtitleScale(SubtitleSize::medium), 1.0);
    EXPECT_DOUBLE_EQ(subtitleScale(SubtitleSize::large), 1.35);
    EXPECT_DOUBLE_EQ(subtitleFontSize(SubtitleSize::huge), 56.0);
    // One week is 604,800,000 ms. The manual policy below yields a result that tests false instead
    // of a period.
    EXPECT_EQ(refreshMaxAgeMs(RefreshPolicy::weekly), 7LL * 24 * 3600 * 1000);
    EXPECT_FALSE(refreshMaxAgeMs(RefreshPolicy::manual));
}

TEST(ParentalPin, WellFormedPins)
{
    struct Case { QString pin; bool ok; };
    // Four to eight ASCII digits pass; 3 and 9 digits probe just outside the limits. Spaces are
    // not trimmed here, unlike in language ids. A Unicode-aware digit test such as QChar::isDigit
    // would accept the Arabic-Indic case, so the check has to compare against '0' to '9'.
    for (const Case& c : {
             Case{QStringLiteral("1234"), true},
             Case{QStringLiteral("12345678"), true},
             Case{QStringLiteral("0000"), true},
             Case{QStringLiteral("123"), false},
             Case{QStringLiteral("123456789"), false},
             Case{QStringLiteral("12a4"), false},
             Case{QStringLiteral(" 1234"), false},
             Case{QString::fromUtf8("\u0661\u0662\u0663\u0664"), false}, // Arabic-Indic digits
             Case{QString(), false},
         }) {
        SCOPED_TRACE(c.pin.toStdString());
        EXPECT_EQ(ParentalPin::isWellFormed(c.pin), c.ok);
    }
}

TEST(ParentalPin, CreatedPinMatchesOnlyItself)
{
    const ParentalPin a = ParentalPin::create(QStringLiteral("2468"));
    EXPECT_EQ(a.salt.size(), 12);
    // A SHA-256 digest has 32 bytes, which Base64 turns into 44 characters including one '=' of
    // padding. The URL-safe alphabet has '-' and '_' in place of '+' and '/', which the next line
    // checks on the salt.
    EXPECT_EQ(a.hash.size(), 44);
    EXPECT_FALSE(a.salt.contains(QLatin1Char('+')) || a.salt.contains(QLatin1Char('/')));
    EXPECT_TRUE(a.matches(QStringLiteral("2468")));
    EXPECT_FALSE(a.matches(QStringLiteral("2469")));
    // The right PIN with a digit added must fail too, so a matching prefix is not enough.
    EXPECT_FALSE(a.matches(QStringLiteral("24680")));
    EXPECT_FALSE(a.matches(QString()));

    const ParentalPin b = ParentalPin::create(QStringLiteral("2468"));
    // Each create call draws a new salt, so the same PIN gives a different salt and hash while
    // both still match it.
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.hash, b.hash);
    EXPECT_TRUE(b.matches(QStringLiteral("2468")));

    // Stored and read back, the verifier still works; the PIN itself is nowhere in the document.
    const std::string stored = serializeJson(ParentalControls{a, false, true}.toJson());
    EXPECT_EQ(stored.find("2468"), std::string::npos);
    const auto back = ParentalControls::fromJson(*parseJson(stored));
    // ASSERT rather than EXPECT, since the next line dereferences the optional.
    ASSERT_TRUE(back.pin);
    EXPECT_TRUE(back.pin->matches(QStringLiteral("2468")));
    EXPECT_TRUE(back.lockSettings);
}

TEST(ParentalPin, HashIsIteratedSha256OfSaltColonPin)
{
    // Recomputed independently: 64,000 rounds over "salt:pin".
    const QString salt = QStringLiteral("AAECAwQFBgc=");
    // The salt enters as its Base64 text, not as decoded bytes. Only the first round sees this
    // text; the other 63,999 hash the previous raw 32-byte digest, and Base64 is applied once at
    // the end. The stored pin holds just salt and hash, with no round count, so changing any of
    // this would stop existing PINs from matching.
    QByteArray d = QByteArray("AAECAwQFBgc=:1234");
    for (int i = 0; i < 64000; ++i)
        d = QCryptographicHash::hash(d, QCryptographicHash::Sha256);
    const QString expected = QString::fromLatin1(d.toBase64(QByteArray::Base64UrlEncoding));
    EXPECT_EQ(ParentalPin::deriveHash(salt, QStringLiteral("1234")), expected);

    const ParentalPin pin{salt, expected};
    EXPECT_TRUE(pin.matches(QStringLiteral("1234")));
    // Right length, last character different: no match.
    QString tampered = expected;
    // The last character is the '=' padding, so it becomes 'A' here and the length stays 44.
    tampered[tampered.size() - 1] = tampered.back() == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_FALSE((ParentalPin{salt, tampered}).matches(QStringLiteral("1234")));
    // Without its padding the hash has 43 characters and must be refused, even though the digest
    // part is intact.
    EXPECT_FALSE((ParentalPin{salt, expected.left(43)}).matches(QStringLiteral("1234")));
}

TEST(ParentalControls, PinNeedsBothSaltAndHash)
{
    struct Case { const char* json; bool hasPin; };
    // A pin exists only if salt and hash are both non-blank strings inside an object; a bare
    // "1234" is not taken as one. Only presence counts: "abc" and "def" pass although create makes
    // much longer values.
    for (const Case& c : {
             Case{R"({"pin":{"salt":"abc","hash":""}})", false},
             Case{R"({"pin":{"salt":"abc"}})", false},
             Case{R"({"pin":{"salt":" ","hash":"x"}})", false},
             Case{R"({"pin":null})", false},
             Case{R"({"pin":"1234"})", false},
             Case{R"({"pin":{"salt":"abc","hash":"def"}})", true},
         }) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ParentalControls::fromJson(*parseJson(c.json)).pin.has_value(), c.hasPin);
    }
    const auto c = ParentalControls::fromJson(*parseJson(R"({"lock_flagged":"1","lock_settings":"on"})"));
    EXPECT_TRUE(c.lockFlagged);
    EXPECT_TRUE(c.lockSettings);
    // An explicit false is a value to set, distinct from an absent field: lockSettings goes off
    // while lockFlagged keeps its true.
    EXPECT_EQ(c.copyWith({.lockSettings = false}).lockFlagged, true);
    EXPECT_FALSE(c.copyWith({.lockSettings = false}).lockSettings);
}

TEST(ParentalControls, PinAttemptsAreKeptWithTheSettingsAndOlderDocumentsStillRead)
{
    struct Case {
        const char* json;
        int misses;
        // Milliseconds since the epoch, such as 1,700,000,060,000, don't fit in 32 bits.
        qint64 waitUntil;
    };
    // Numbers are also accepted as strings; negative, non-numeric, null and missing values become
    // 0, which means no misses and no wait.
    for (const Case& c : {
             Case{R"({"lock_settings":true})", 0, 0}, // written before attempts were kept
             Case{R"({"pin_misses":6,"pin_wait_until":1700000060000})", 6, 1'700'000'060'000},
             Case{R"({"pin_misses":"7","pin_wait_until":"1700000060000"})", 7, 1'700'000'060'000},
             Case{R"({"pin_misses":-3,"pin_wait_until":-5})", 0, 0},
             Case{R"({"pin_misses":"many","pin_wait_until":null})", 0, 0},
         }) {
        SCOPED_TRACE(c.json);
        const ParentalControls read = ParentalControls::fromJson(*parseJson(c.json));
        EXPECT_EQ(read.attempts.wrongInRow, c.misses);
        EXPECT_EQ(read.attempts.nextAttemptAtMs, c.waitUntil);
        // Holds for the corrected inputs too: -3 is read as 0, written as 0 and read as 0 again.
        EXPECT_EQ(ParentalControls::fromJson(read.toJson()), read);
    }

    // A wait-until far ahead (a clock set back, a doctored document) waits no longer than the
    // longest wait.
    PinAttempts far{.wrongInRow = 9, .nextAttemptAtMs = 1'700'000'000'000 + 24 * 3'600'000};
    // The stored time is 24 hours ahead, 86,400,000 ms, yet the answer is capped at maxDelayMs. At
    // the stored moment itself the wait is already 0.
    EXPECT_EQ(far.waitMs(1'700'000'000'000), PinAttempts::maxDelayMs);
    EXPECT_EQ(far.waitMs(far.nextAttemptAtMs), 0);
}

} // namespace
} // namespace tavrin
