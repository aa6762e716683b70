/*
 * Checks how a Profile is stored, loaded, copied and shown, and how AccountInfo judges a panel's
 * answer. Cases start from a fully filled Profile or from literal JSON, go through fromJson and
 * toJson, and compare fields, key order or text. The round trip to the microsecond runs once per
 * time zone, under a fixture that changes the process-wide TZ variable and puts it back. Two tests
 * pass a ManualClock, so that fallback times and expiry can be compared with a known moment.
 */
#include "data/models/account_info.h"
#include "data/models/profile.h"

#include "manual_clock.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdlib>
#include <ctime>

namespace tavrin {
namespace {

// Takes only texts known to parse and to hold an object at the root, since the result is
// dereferenced without a check.
boost::json::object parse(std::string_view text) { return parseJson(text)->as_object(); }

// Fills all eleven stored fields. The kind and format differ from the fallbacks xtream and
// automatic, so a field lost on the way shows up as a difference instead of being hidden by its
// default.
Profile sampleProfile()
{
    Profile p;
    p.id = QStringLiteral("p1");
    p.name = QStringLiteral("Home");
    p.kind = PlaylistKind::m3u;
    p.baseUrl = QUrl(QStringLiteral("https://lists.example.com/get.php?type=m3u"));
    p.username = QStringLiteral("user");
    p.password = QStringLiteral("secret");
    p.epgUrl = QUrl(QStringLiteral("http://guide.example.com/xmltv.xml.gz"));
    p.format = StreamFormat::hls;
    p.userAgent = QStringLiteral("Agent/1.0");
    // The fraction .123456 has digits down to the microsecond; a path that kept only milliseconds
    // would bring back .123 and fail the equality check. The next time ends on a whole
    // millisecond.
    p.createdAt = LocalDateTime::fromEpochUs(1'700'000'000'123'456LL);
    p.lastUsedAt = LocalDateTime::fromEpochUs(1'700'000'500'250'000LL);
    return p;
}

TEST(Profile, WritesKeysInOrderWithNullsForAbsentValues)
{
    Profile p = sampleProfile();
    p.epgUrl.reset();
    p.userAgent.reset();
    p.lastUsedAt.reset();
    const auto o = p.toJson();
    // A Boost.JSON object iterates in the order of insertion, so this list shows the order in
    // which toJson wrote the keys. The three values reset above must still appear, as null, and
    // not be left out.
    std::vector<std::string> keys;
    for (const auto& kv : o)
        keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "kind", "baseUrl", "username", "password", "epgUrl",
                                              "format", "userAgent", "createdAt", "lastUsedAt"}));
    EXPECT_EQ(o.at("kind"), "m3u");
    EXPECT_EQ(o.at("format"), "hls");
    EXPECT_TRUE(o.at("epgUrl").is_null());
    EXPECT_TRUE(o.at("userAgent").is_null());
    EXPECT_TRUE(o.at("lastUsedAt").is_null());
    EXPECT_EQ(qstr(o.at("createdAt").as_string()), p.createdAt.toIsoText());
}

// Runs each case under the zone named by its parameter. TZ belongs to the whole process, so it has
// to be restored or later tests would run in the wrong zone.
class ProfileTimeZone : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // Copied into a string because the later setenv may overwrite the storage that getenv
        // points to. An unset variable is kept apart from an empty one, so that TearDown can unset
        // it again.
        const char* old = std::getenv("TZ");
        _old = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TZ", GetParam(), 1);
        // The C library may go on using the earlier zone until tzset reads TZ again, so it follows
        // each change.
        tzset();
    }
    void TearDown() override
    {
        if (_old) setenv("TZ", _old->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> _old;
};

TEST_P(ProfileTimeZone, RoundTripKeepsEveryFieldToTheMicrosecond)
{
    // Writing and reading both happen under the same zone; a text written in one zone and read in
    // another is not covered here.
    const Profile p = sampleProfile();
    const auto text = serializeJson(p.toJson());
    const auto back = Profile::fromJson(*parseJson(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    // Saved again, nothing drifts.
    EXPECT_EQ(serializeJson(back->toJson()), text);
}

// At the sample times, in November 2023, the offsets are 0, -5:00, +5:30 and +13:45. That covers
// zones behind and ahead of UTC and offsets that are not whole hours; in the last two the local
// date is already the 15th while UTC is on the 14th.
INSTANTIATE_TEST_SUITE_P(Zones, ProfileTimeZone,
                         ::testing::Values("UTC", "America/New_York", "Asia/Kolkata", "Pacific/Chatham"));

TEST(Profile, UnusableRecordsGiveNothing)
{
    // A record needs a plain value for id and an address with a scheme. "//a.example:8080/" has a
    // host and a port and still fails; a null id or an address inside an array counts as missing.
    for (const char* text : {
             R"({"baseUrl":"http://a.example"})",
             R"({"id":"x"})",
             R"({"id":"x","baseUrl":"   "})",
             R"({"id":"x","baseUrl":"//a.example:8080/"})",
             R"({"id":"x","baseUrl":"/only/a/path"})",
             R"({"id":"x","baseUrl":"no scheme here"})",
             R"({"id":null,"baseUrl":"http://a.example"})",
             R"({"id":"x","baseUrl":["http://a.example"]})",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Profile::fromJson(*parseJson(text)));
    }
    // A root that is not an object gives an empty result too, with no exception.
    EXPECT_FALSE(Profile::fromJson(boost::json::value(42)));
    EXPECT_FALSE(Profile::fromJson(boost::json::value(boost::json::array{1, 2})));
}

// Addresses are stored fully encoded, so that an encoded blank reads back; a document written
// before, with a literal blank, still reads and is written back encoded.
TEST(Profile, AddressesWithEncodedBlanksSurviveSaveAndLoad)
{
    // The third row guards the escapes: %26 decoded to "&" would end the value of y early, and %2B
    // decoded to "+" is read as a blank by many servers. The last two rows hold literal blanks and
    // must come out as %20.
    const struct {
        const char* stored;
        const char* written;
    } cases[] = {
        {"http://h/my%20list.m3u", "http://h/my%20list.m3u"},
        {"http://h:8080/get.php?username=u&password=a%20b&type=m3u", "http://h:8080/get.php?username=u&password=a%20b&type=m3u"},
        {"http://h/a%2Bb?x=1%2B2&y=%26", "http://h/a%2Bb?x=1%2B2&y=%26"},
        {"http://h/my list.m3u", "http://h/my%20list.m3u"},
        {"http://h/get.php?password=a b", "http://h/get.php?password=a%20b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The same text goes into both address fields, so one row proves the rule for each of
        // them.
        boost::json::object record{{"id", "p"}, {"baseUrl", c.stored}, {"epgUrl", c.stored}};
        const auto read = Profile::fromJson(Json(record));
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->epgUrl);
        const auto written = read->toJson();
        EXPECT_EQ(written.at("baseUrl"), c.written);
        EXPECT_EQ(written.at("epgUrl"), c.written);
        // The second load shows that the encoded form is stable: %20 must not turn into %2520 or
        // back into a blank.
        const auto again = Profile::fromJson(Json(written));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->baseUrl, read->baseUrl);
        EXPECT_EQ(again->epgUrl, read->epgUrl);
        EXPECT_EQ(again->toJson().at("baseUrl"), c.written);
    }
}

TEST(Profile, ToleratesMissingAndUnknownValues)
{
    test::ManualClock clock;
    const auto p = Profile::fromJson(
        Json(parse(R"({"id":7,"baseUrl":"http://panel.example:8080","kind":"bogus","format":"mkv","epgUrl":"",
                      "userAgent":"  ","createdAt":"yesterday","lastUsedAt":"never"})")),
        clock);
    ASSERT_TRUE(p);
    // The numeric id becomes text. An unknown kind or format falls back instead of spoiling the
    // record, and an empty epgUrl or a blank userAgent counts as absent.
    EXPECT_EQ(p->id, "7");
    EXPECT_EQ(p->name, "Playlist");
    EXPECT_EQ(p->kind, PlaylistKind::xtream);
    EXPECT_EQ(p->format, StreamFormat::automatic);
    EXPECT_EQ(p->username, "");
    EXPECT_EQ(p->password, "");
    EXPECT_FALSE(p->epgUrl);
    EXPECT_FALSE(p->userAgent);
    // The two times fail differently: createdAt must have a value, so unreadable text becomes the
    // clock's now, while lastUsedAt stays empty, as for a profile not yet used.
    EXPECT_EQ(p->createdAt, LocalDateTime::now(clock));
    EXPECT_FALSE(p->lastUsedAt);
    EXPECT_TRUE(p->toJson().at("epgUrl").is_null());
}

TEST(Profile, ReadsTimesInEveryStoredShape)
{
    // The bare number is taken as seconds: 1700000000 is 2023-11-14 22:13:20 UTC, the same instant
    // as the text beside it, so both fields must equal 1'700'000'000'000 ms.
    const auto p = Profile::fromJson(*parseJson(
        R"({"id":"a","baseUrl":"http://h","createdAt":1700000000,"lastUsedAt":"2023-11-14T22:13:20Z"})"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->createdAt, LocalDateTime::fromEpochMs(1'700'000'000'000LL));
    EXPECT_EQ(p->lastUsedAt, LocalDateTime::fromEpochMs(1'700'000'000'000LL));
}

TEST(Profile, CopyWithChangesOnlyTheGivenFields)
{
    const Profile p = sampleProfile();
    const auto later = LocalDateTime::fromEpochMs(1'800'000'000'000LL);
    // Designated initialisers must follow the declaration order of the fields, hence lastUsedAt
    // before name.
    const Profile c = p.copyWith({.lastUsedAt = later, .name = QStringLiteral("Renamed")});
    EXPECT_EQ(c.name, "Renamed");
    EXPECT_EQ(c.lastUsedAt, later);
    // Starting from p and changing just the two fields lets a single comparison prove that the
    // rest were carried over.
    Profile expected = p;
    expected.name = c.name;
    expected.lastUsedAt = later;
    EXPECT_EQ(c, expected);
    EXPECT_EQ(p.copyWith({}), p);
}

TEST(Profile, RedactedShowsHostAndPortButNoCredentials)
{
    // Without a port in the address the scheme supplies it, 443 for https and 80 for http; an
    // explicit 8080 stays.
    struct Case { const char* url; const char* expected; };
    for (const Case& c : {
             Case{"https://user:pw@tv.example.com/get.php?username=user&password=pw", "Home <tv.example.com:443>"},
             Case{"http://tv.example.com", "Home <tv.example.com:80>"},
             Case{"http://tv.example.com:8080/", "Home <tv.example.com:8080>"},
         }) {
        Profile p = sampleProfile();
        p.baseUrl = QUrl(QString::fromLatin1(c.url));
        // The fields hold the same credentials as the first address, so a leak from the fields,
        // the user part or the query would be caught by the checks below.
        p.username = QStringLiteral("user");
        p.password = QStringLiteral("pw");
        const QString r = p.redacted();
        EXPECT_EQ(r, QString::fromLatin1(c.expected));
        EXPECT_FALSE(r.contains(QLatin1String("pw")));
        EXPECT_FALSE(r.contains(QLatin1String("user")));
    }
}

TEST(AccountInfo, ReadsThePanelAnswer)
{
    // Numbers and flags come both bare and quoted, as in "active_cons": "2" beside
    // "max_connections": 3, and both must read alike. The message is trimmed.
    const auto a = AccountInfo::fromJson(*parseJson(R"({
        "user_info": {"auth": 1, "status": "Active", "exp_date": "1700000000", "is_trial": "0",
                      "active_cons": "2", "max_connections": 3, "message": " Welcome "},
        "server_info": {"url": "x"}})"));
    EXPECT_TRUE(a.active);
    EXPECT_EQ(a.status, "Active");
    ASSERT_TRUE(a.expiresAt);
    // Turned to UTC first, so that the year and month do not depend on the zone of the machine.
    const QDateTime utc = a.expiresAt->toQDateTime().toUTC();
    EXPECT_EQ(utc.date().year(), 2023);
    EXPECT_EQ(utc.date().month(), 11);
    // No clock is passed, so this relies on the current date being later than the expiry in
    // November 2023.
    EXPECT_TRUE(a.isExpired());
    EXPECT_FALSE(a.isTrial);
    EXPECT_EQ(a.activeConnections, 2);
    EXPECT_EQ(a.maxConnections, 3);
    EXPECT_EQ(a.message, "Welcome");
}

TEST(AccountInfo, ActiveFollowsAuthOrElseTheStatus)
{
    // In seconds this is 1'600'000'000, between the two expiry dates below: 1500000000 has passed
    // and 1700000000 is still to come.
    test::ManualClock clock(1'600'000'000'000'000LL);
    // active follows auth when it is present and otherwise the status, in any letter case.
    // isActive is stricter: with auth "yes" and status "Banned" active is true but isActive is
    // false, and a past expiry has the same effect.
    struct Case { const char* json; bool active; bool isActive; };
    for (const Case& c : {
             Case{R"({"user_info":{"auth":0,"status":"Active"}})", false, false},
             Case{R"({"user_info":{"status":"ACTIVE"}})", true, true},
             Case{R"({"user_info":{"auth":"yes","status":"Banned"}})", true, false},
             Case{R"({"user_info":{"auth":true}})", true, true},
             Case{R"({"user_info":{"status":"Disabled"}})", false, false},
             Case{R"({"user_info":{"auth":1,"exp_date":1500000000}})", true, false},
             Case{R"({"user_info":{"auth":1,"exp_date":1700000000}})", true, true},
             Case{R"({"user_info":"nope"})", false, false},
             Case{R"([1,2,3])", false, false},
         }) {
        SCOPED_TRACE(c.json);
        const auto a = AccountInfo::fromJson(*parseJson(c.json));
        EXPECT_EQ(a.active, c.active);
        EXPECT_EQ(a.isActive(clock), c.isActive);
    }
}

} // namespace
} // namespace tavrin
