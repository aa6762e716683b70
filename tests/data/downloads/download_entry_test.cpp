/*
 * Checks how a download entry is built from a stored JSON item, from a film or from an episode,
 * and how it is written back. The tests take a small valid item, change some fields and read it
 * again: a missing or malformed id, title, stream id or kind refuses the item, while odd optional
 * values fall back to a default. Times come from a manual clock, and a scope guard switches the
 * time zone of the process. The byte formatter is tested on its own at the end.
 */
#include "core/json.h"
#include "data/downloads/download_entry.h"
#include "manual_clock.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Returned by value, so a test can damage its own copy without touching the next case.
boost::json::object baseItem()
{
    return boost::json::object{{"id", "movie:42"}, {"kind", "movie"}, {"streamId", "42"}, {"ext", "mkv"}, {"title", "Heat"}};
}

std::optional<DownloadEntry> read(const boost::json::object& o) { return DownloadEntry::fromJson(o); }

// Changes TZ for the whole process, not just one thread, and puts it back when the scope ends,
// also when an ASSERT leaves the test early.
class ScopedTimeZone {
public:
    // Both members are read in the initializer list, before the body overwrites the variable.
    explicit ScopedTimeZone(const char* tz) : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        // The C library keeps the zone it last worked out, so it has to be told to read TZ again.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // qgetenv() gives an empty array both for an unset and for an empty TZ. Only _had tells
        // them apart, and an unset TZ means the system's own zone.
        if (_had) qputenv("TZ", _old);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray _old;
    bool _had;
};

} // namespace

TEST(DownloadEntryTest, JsonRoundTripKeepsEveryFieldInTableOrder)
{
    ManualClock clock;
    auto o = baseItem();
    o["subtitle"] = "Show · S01E02";
    o["artwork"] = "http://img/x.jpg";
    o["category"] = "7";
    o["series"] = "9";
    o["duration"] = 5400;
    o["state"] = "done";
    o["received"] = 1000;
    o["total"] = 1000;
    o["problem"] = "noSpace";
    o["added"] = "2025-03-07T21:04:05.123";
    auto e = DownloadEntry::fromJson(o, clock);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), MediaKind::movie);
    EXPECT_EQ(e->state(), DownloadState::done);
    EXPECT_EQ(e->problem(), DownloadProblem::noSpace);
    EXPECT_EQ(e->fileName(), QStringLiteral("42.mkv"));
    const auto out = e->toJson();
    std::vector<std::string> keys;
    // Comparing two boost::json objects ignores the order of their keys, so the order is collected
    // and checked separately from the equality below.
    for (const auto& kv : out)
        keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "streamId", "ext", "title", "subtitle", "artwork", "category",
                                              "series", "duration", "state", "received", "total", "problem", "added"}));
    EXPECT_EQ(out, o);

    // Absent optional fields are left out, not written as null.
    auto bare = DownloadEntry::fromJson(baseItem(), clock);
    ASSERT_TRUE(bare);
    const auto bareJson = bare->toJson();
    for (const char* key : {"subtitle", "artwork", "category", "series", "duration", "total", "problem"})
        EXPECT_FALSE(bareJson.contains(key)) << key;
    EXPECT_EQ(bareJson.at("state"), "paused"); // a missing state reads as paused
    EXPECT_EQ(bareJson.at("received"), 0);
}

TEST(DownloadEntryTest, InvalidItemsAreRejected)
{
    struct Case {
        const char* what;
        std::function<void(boost::json::object&)> damage;
    };
    // Each case damages one thing in a fresh valid item, so a rejection can be traced to that one
    // change.
    const std::vector<Case> cases = {
        {"missing id", [](auto& o) { o.erase("id"); }},
        {"blank title", [](auto& o) { o["title"] = "   "; }},
        {"missing stream id", [](auto& o) { o.erase("streamId"); }},
        {"path in stream id", [](auto& o) { o["streamId"] = "../../etc"; }},
        {"slash in stream id", [](auto& o) { o["streamId"] = "a/b"; }},
        {"dot in stream id", [](auto& o) { o["streamId"] = "."; }},
        {"stream id of 65 characters", [](auto& o) { o["streamId"] = std::string(65, 'a'); }},
        {"live kind", [](auto& o) { o["kind"] = "live"; }},
        {"missing kind", [](auto& o) { o.erase("kind"); }},
    };
    for (const auto& c : cases) {
        auto o = baseItem();
        c.damage(o);
        EXPECT_FALSE(read(o)) << c.what;
    }
    // The boundary from the accepted side: 64 characters pass, while the table above has 65
    // refused.
    auto longest = baseItem();
    longest["streamId"] = std::string(64, 'a');
    EXPECT_TRUE(read(longest));
    auto episode = baseItem();
    // The stored word "episode" reads as the kind named series; toJson() turns it back into
    // "episode".
    episode["kind"] = "episode";
    ASSERT_TRUE(read(episode));
    EXPECT_EQ(read(episode)->kind(), MediaKind::series);
}

TEST(DownloadEntryTest, ToleratesOddValues)
{
    struct ExtCase {
        boost::json::value ext;
        const char* expected;
    };
    // Spaces around the extension are dropped and capitals lowered. What is still unfit, such as
    // nine letters, an inner dot or slash, an empty string or null, becomes mp4.
    const std::vector<ExtCase> exts = {{" MKV ", "mkv"}, {"m/4", "mp4"}, {"", "mp4"}, {"abcdefghi", "mp4"},
                                       {"ts", "ts"},     {"a.b", "mp4"}, {nullptr, "mp4"}};
    for (const auto& c : exts) {
        auto o = baseItem();
        o["ext"] = c.ext;
        EXPECT_EQ(read(o)->ext(), QString::fromLatin1(c.expected)) << serializeJson(c.ext);
    }
    // None of these rejects the item: -5 received bytes read as 0, a total of 0 as unknown, an
    // unknown state as paused and an unknown problem as none.
    auto o = baseItem();
    o["received"] = -5;
    o["total"] = 0;
    o["state"] = "exploded";
    o["problem"] = "gremlins";
    auto e = read(o);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->received(), 0);
    EXPECT_FALSE(e->total());
    EXPECT_EQ(e->state(), DownloadState::paused);
    EXPECT_FALSE(e->problem());
}

TEST(DownloadEntryTest, AddedTimeSurvivesSaveAndLoadInAnyZone)
{
    ManualClock clock;
    for (const char* zone : {"America/New_York", "Asia/Tokyo", "Asia/Kathmandu", "UTC", "Europe/Berlin"}) {
        ScopedTimeZone scoped(zone);
        auto o = baseItem();
        // Berlin's clocks jump from 02:00 to 03:00 that night, so 02:30 does not exist there. The
        // test does not fix which time it becomes, only that a further save and load no longer
        // moves it.
        o["added"] = "2025-03-30T02:30:00.250"; // inside Berlin's spring-forward gap
        auto first = read(o);
        ASSERT_TRUE(first) << zone;
        auto written = first->toJson();
        auto again = DownloadEntry::fromJson(written, clock);
        ASSERT_TRUE(again) << zone;
        EXPECT_EQ(again->added(), first->added()) << zone;
        EXPECT_EQ(again->toJson().at("added"), written.at("added")) << zone;
        // Written with the clock's now, read back unchanged.
        auto made = DownloadEntry::fromJson(baseItem(), clock)->copyWith({});
        auto back = DownloadEntry::fromJson(made.toJson(), clock);
        EXPECT_EQ(back->added(), LocalDateTime::now(clock)) << zone;
        // A space in place of the T is accepted, and the missing milliseconds are written as .000.
        o["added"] = "2025-07-01 23:30:00";
        EXPECT_EQ(read(o)->toJson().at("added"), "2025-07-01T23:30:00.000") << zone;
    }

    // Unreadable or missing reads as now.
    auto o = baseItem();
    o["added"] = "yesterday-ish";
    auto e = DownloadEntry::fromJson(o, clock);
    EXPECT_EQ(e->added(), LocalDateTime::now(clock));
}

TEST(DownloadEntryTest, CopyWithAndFraction)
{
    auto o = baseItem();
    o["total"] = 200;
    o["received"] = 50;
    auto e = *read(o);
    // 50 of 200 bytes is 0.25; with 500 received the plain quotient would be 2.5.
    EXPECT_DOUBLE_EQ(*e.fraction(), 0.25);
    EXPECT_DOUBLE_EQ(*e.copyWith({.received = 500}).fraction(), 1.0); // more than announced stays at 1
    // Fields left out of copyWith() keep their value, so emptying one takes a flag of its own. The
    // flag wins over a value given with it: total ends up empty, not 10.
    auto cleared = e.copyWith({.state = DownloadState::failed, .total = 10, .problem = DownloadProblem::refused, .clearTotal = true});
    EXPECT_FALSE(cleared.total());
    EXPECT_FALSE(cleared.fraction());
    EXPECT_EQ(cleared.problem(), DownloadProblem::refused);
    EXPECT_EQ(cleared.copyWith({.problem = DownloadProblem::network, .clearProblem = true}).problem(), std::nullopt);
    EXPECT_EQ(cleared.title(), e.title());
}

TEST(DownloadEntryTest, MadeForFilmsAndEpisodes)
{
    ManualClock clock;
    Movie movie{.streamId = "1234", .name = "Heat", .categoryId = "7", .streamIcon = "http://img/heat.jpg",
                .containerExtension = " MKV "};
    auto film = DownloadEntry::forMovie(movie, 6000, clock);
    ASSERT_TRUE(film);
    EXPECT_EQ(film->id(), QStringLiteral("movie:1234"));
    EXPECT_EQ(film->kind(), MediaKind::movie);
    EXPECT_EQ(film->fileName(), QStringLiteral("1234.mkv"));
    EXPECT_EQ(film->title(), QStringLiteral("Heat"));
    EXPECT_EQ(film->artwork(), QStringLiteral("http://img/heat.jpg"));
    EXPECT_EQ(film->category(), QStringLiteral("7"));
    EXPECT_EQ(film->duration(), 6000);
    EXPECT_EQ(film->state(), DownloadState::queued);
    EXPECT_EQ(film->received(), 0);
    EXPECT_FALSE(film->total());
    EXPECT_EQ(film->added(), LocalDateTime::now(clock));
    // The stream id becomes the file name, so separators, dot names, blanks and an empty id yield
    // no entry at all.
    for (const char* unsafe : {"a/b", "..", "", "12 34", "x\\y"}) {
        movie.streamId = QString::fromLatin1(unsafe);
        EXPECT_FALSE(DownloadEntry::forMovie(movie, std::nullopt, clock)) << unsafe;
    }
    movie.streamId = QString(65, QLatin1Char('9'));
    EXPECT_FALSE(DownloadEntry::forMovie(movie, std::nullopt, clock));

    Series series{.seriesId = "55", .name = "The Wire", .categoryId = "3", .cover = "http://img/cover.jpg"};
    // The extension "m/4" is unfit, which is why the file name below ends in mp4.
    Episode episode{.id = "9001", .title = "The Target", .season = 1, .episodeNum = 5, .containerExtension = "m/4",
                    .durationSeconds = 3500};
    auto ep = DownloadEntry::forEpisode(episode, series, clock);
    ASSERT_TRUE(ep);
    EXPECT_EQ(ep->id(), QStringLiteral("episode:9001"));
    EXPECT_EQ(ep->kind(), MediaKind::series);
    EXPECT_EQ(ep->fileName(), QStringLiteral("9001.mp4"));
    // Series name first, then season and episode, each padded to two digits.
    EXPECT_EQ(ep->subtitle(), QStringLiteral("The Wire · S01E05"));
    EXPECT_EQ(ep->artwork(), QStringLiteral("http://img/cover.jpg")); // no episode image: the series cover
    EXPECT_EQ(ep->category(), QStringLiteral("3"));
    EXPECT_EQ(ep->series(), QStringLiteral("55"));
    EXPECT_EQ(ep->duration(), 3500);
    EXPECT_EQ(ep->toJson().at("kind"), "episode");
    episode.image = "http://img/ep.jpg";
    EXPECT_EQ(DownloadEntry::forEpisode(episode, series, clock)->artwork(), QStringLiteral("http://img/ep.jpg"));
    episode.id = "../9001";
    EXPECT_FALSE(DownloadEntry::forEpisode(episode, series, clock));
}

TEST(DownloadEntryTest, FormatBytes)
{
    // Units step by 1024. B, KB and MB are rounded to whole numbers, so 1536 bytes (1.5 KB) give 2
    // KB; small GB and TB values keep one decimal. Nothing comes after TB, hence 5000 TB. The LL
    // suffix keeps the larger products from overflowing int.
    const std::vector<std::pair<qint64, const char*>> cases = {
        {0, "0 B"},
        {512, "512 B"},
        {1536, "2 KB"},
        {1024 * 1024 * 5 + 1024 * 600, "6 MB"},
        {1'610'612'736, "1.5 GB"},
        {12LL * 1024 * 1024 * 1024, "12 GB"},
        {3LL * 1024 * 1024 * 1024 * 1024, "3.0 TB"},
        {5000LL * 1024 * 1024 * 1024 * 1024, "5000 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatBytes(bytes), QString::fromLatin1(text)) << bytes;
}
