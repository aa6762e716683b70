// The playable's factories with the real clients' address builders (no network is reached).
#include "data/client_factory.h"
#include "data/downloads/download_entry.h"
#include "state/playable.h"

#include <QDateTime>
#include <functional>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

// The user name, the password and the base address with its port all come back in the stream
// addresses expected below, as in movie/user/pw/1001.mkv. The format decides which live addresses
// a client builds.
Profile panelProfile(StreamFormat format)
{
    Profile p;
    p.id = QStringLiteral("pp");
    p.name = QStringLiteral("Panel");
    p.baseUrl = QUrl(QStringLiteral("http://panel.example:8080"));
    p.username = QStringLiteral("user");
    p.password = QStringLiteral("pw");
    p.format = format;
    return p;
}

// Starts from the panel profile and changes the kind and the address, which here is that of a
// whole playlist. The format stays automatic, so a live channel of this profile also gets an
// alternate address.
Profile m3uProfile()
{
    Profile p = panelProfile(StreamFormat::automatic);
    p.kind = PlaylistKind::m3u;
    p.baseUrl = QUrl(QStringLiteral("http://lists.example/get.php?username=user&password=pw&type=m3u_plus"));
    return p;
}

Channel channel()
{
    Channel c;
    c.streamId = QStringLiteral("42");
    c.name = QStringLiteral("News");
    c.streamIcon = QStringLiteral("http://img.example/42.png");
    c.epgChannelId = QStringLiteral("news.example");
    return c;
}

// An M3U channel carries its own address, and the same text serves as its stream identity. The
// playable's identity is therefore "live:" followed by a full address.
Channel m3uChannel()
{
    Channel c = channel();
    c.streamId = QStringLiteral("http://streams.example/live/user/pw/42.ts");
    c.url = c.streamId;
    return c;
}

// The end is derived from the length: 45 minutes are 45 * 60'000 = 2'700'000 ms after the start.
// The catch-up case gets its 45min back from these two times.
Programme programme(qint64 startMs, qint64 minutes)
{
    Programme p;
    p.channelId = QStringLiteral("news.example");
    p.title = QStringLiteral("Evening news");
    p.start = LocalDateTime::fromEpochMs(startMs);
    p.end = LocalDateTime::fromEpochMs(startMs + minutes * 60'000);
    return p;
}

Movie film()
{
    Movie m;
    m.streamId = QStringLiteral("1001");
    m.name = QStringLiteral("A Film");
    m.streamIcon = QStringLiteral("http://img.example/f.png");
    m.containerExtension = QStringLiteral("mkv");
    return m;
}

Series show()
{
    Series s;
    s.seriesId = QStringLiteral("77");
    s.name = QStringLiteral("The Show");
    s.cover = QStringLiteral("http://img.example/cover.png");
    return s;
}

// The two parameters are the ones a playable may have to replace: without an image the series
// cover is used, and the seconds give way to a running time passed to the factory.
Episode episodeOf(std::optional<QString> image, std::optional<qint64> seconds)
{
    Episode e;
    e.id = QStringLiteral("5005");
    e.title = QStringLiteral("Pilot");
    e.season = 1;
    e.episodeNum = 2;
    e.containerExtension = QStringLiteral("mp4");
    e.image = image;
    e.durationSeconds = seconds;
    return e;
}

// The playable is made by a function, not stored ready-made, so the factory runs inside the loop
// under the trace that names the case.
struct Case {
    const char* name;
    std::function<Playable()> make;
    Playable expected;
};

// Fields that fill does not touch keep their defaults. A case therefore also states what must stay
// unset: no alternateUrl, no duration or no resume point, for example.
Playable expect(std::function<void(Playable&)> fill)
{
    Playable p;
    fill(p);
    return p;
}

// The last three digits are not zero, so an identity built from whole seconds would differ from
// the expected one.
const qint64 kStartMs = 1'700'000'000'123LL;

} // namespace

TEST(PlayableTest, FactoriesMakeTheItemsThePlayerOpens)
{
    // The cases below capture these clients by reference and use them when the loop runs, so the
    // clients have to live until the end of the test.
    auto tsClient = clientFor(panelProfile(StreamFormat::ts));
    auto hlsClient = clientFor(panelProfile(StreamFormat::hls));
    auto autoClient = clientFor(panelProfile(StreamFormat::automatic));
    auto listClient = clientFor(m3uProfile());
    // One client's headers serve as the expectation for the panel clients of all three formats.
    // They must not be empty, or a playable that lost its headers would still compare equal.
    const StreamHeaders headers = autoClient->streamHeaders();
    ASSERT_FALSE(headers.isEmpty());
    const QString base = QStringLiteral("http://panel.example:8080/");

    auto entry = DownloadEntry::forEpisode(episodeOf(std::nullopt, 1500), show());
    ASSERT_TRUE(entry.has_value());
    // The 0 is the running time in seconds. It counts as unknown, so the downloaded film below is
    // expected to have no duration.
    auto movieEntry = DownloadEntry::forMovie(film(), 0);
    ASSERT_TRUE(movieEntry.has_value());

    const std::vector<Case> cases{
        {"film with running time and resume", [&] { return Playable::movie(film(), *autoClient, 5400, {.resumeFrom = 90s}); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("movie:1001");
             p.title = QStringLiteral("A Film");
             p.url = QUrl(base + QStringLiteral("movie/user/pw/1001.mkv"));
             p.headers = headers;
             p.poster = QStringLiteral("http://img.example/f.png");
             p.resumeFrom = 90s;
             p.kind = MediaKind::movie;
             p.duration = 5400s;
         })},
        {"film of 0 seconds, starting over", [&] { return Playable::movie(film(), *autoClient, 0, {.startOver = true}); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("movie:1001");
             p.title = QStringLiteral("A Film");
             p.url = QUrl(base + QStringLiteral("movie/user/pw/1001.mkv"));
             p.headers = headers;
             p.poster = QStringLiteral("http://img.example/f.png");
             p.kind = MediaKind::movie;
             // No duration is expected here: a running time of 0 seconds is taken as unknown, not
             // as a length. Starting over also comes without a resume point.
             p.startOver = true;
         })},
        {"episode without an image takes the cover",
         [&] { return Playable::episode(episodeOf(std::nullopt, 1500), show(), *autoClient, 60s); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("episode:5005");
             p.title = QStringLiteral("Pilot");
             // Season 1 and episode 2 are padded to two digits each, giving S01E02 after the
             // series name.
             p.subtitle = QStringLiteral("The Show · S01E02");
             p.url = QUrl(base + QStringLiteral("series/user/pw/5005.mp4"));
             p.headers = headers;
             p.poster = QStringLiteral("http://img.example/cover.png");
             p.resumeFrom = 60s;
             p.kind = MediaKind::series;
             p.seriesId = QStringLiteral("77");
             p.duration = 1500s;
         })},
        {"episode's given running time wins over its own",
         [&] { return Playable::episode(episodeOf(QStringLiteral("http://img.example/e.png"), 1500), show(), *autoClient, std::nullopt, 1800); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("episode:5005");
             p.title = QStringLiteral("Pilot");
             p.subtitle = QStringLiteral("The Show · S01E02");
             p.url = QUrl(base + QStringLiteral("series/user/pw/5005.mp4"));
             p.headers = headers;
             p.poster = QStringLiteral("http://img.example/e.png");
             p.kind = MediaKind::series;
             p.seriesId = QStringLiteral("77");
             // The episode itself says 1500 seconds, but the 1800 passed to the factory wins. The
             // episode's image likewise goes before the series cover.
             p.duration = 1800s;
         })},
        {"live channel, format hls: one address", [&] { return Playable::liveChannel(channel(), *hlsClient); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("live:42");
             p.title = QStringLiteral("News");
             // A fixed format leaves alternateUrl unset, so the player has no second address to
             // turn to.
             p.url = QUrl(base + QStringLiteral("live/user/pw/42.m3u8"));
             p.headers = headers;
             p.isLive = true;
             p.poster = QStringLiteral("http://img.example/42.png");
             p.kind = MediaKind::live;
             p.channel = channel();
         })},
        {"live channel, format ts", [&] { return Playable::liveChannel(channel(), *tsClient); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("live:42");
             p.title = QStringLiteral("News");
             p.url = QUrl(base + QStringLiteral("live/user/pw/42.ts"));
             p.headers = headers;
             p.isLive = true;
             p.poster = QStringLiteral("http://img.example/42.png");
             p.kind = MediaKind::live;
             p.channel = channel();
         })},
        {"live channel, format auto: transport stream, then HLS",
         [&] { return Playable::liveChannel(channel(), *autoClient, programme(kStartMs, 30)); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("live:42");
             p.title = QStringLiteral("News");
             // The subtitle comes from the programme given to the factory. The two live cases
             // above pass none and expect no subtitle.
             p.subtitle = QStringLiteral("Evening news");
             p.url = QUrl(base + QStringLiteral("live/user/pw/42.ts"));
             p.alternateUrl = QUrl(base + QStringLiteral("live/user/pw/42.m3u8"));
             p.headers = headers;
             p.isLive = true;
             p.poster = QStringLiteral("http://img.example/42.png");
             p.kind = MediaKind::live;
             p.channel = channel();
         })},
        {"M3U channel, format auto: the same address twice", [&] { return Playable::liveChannel(m3uChannel(), *listClient); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("live:") + m3uChannel().streamId;
             p.title = QStringLiteral("News");
             p.url = *m3uChannel().url;
             // The channel's address is fixed, so asking the client for another format changes
             // nothing. The alternate is still set, because the profile's format is automatic.
             p.alternateUrl = *m3uChannel().url;
             p.headers = listClient->streamHeaders();
             p.isLive = true;
             p.poster = QStringLiteral("http://img.example/42.png");
             p.kind = MediaKind::live;
             p.channel = m3uChannel();
         })},
        {"M3U channel with its own headers: they replace the client's",
         [&] {
             Channel c = m3uChannel();
             c.userAgent = QStringLiteral("Box/2.0");
             c.referer = QStringLiteral("http://site.example/");
             return Playable::liveChannel(c, *listClient);
         },
         expect([&](Playable& p) {
             Channel c = m3uChannel();
             c.userAgent = QStringLiteral("Box/2.0");
             c.referer = QStringLiteral("http://site.example/");
             p.id = QStringLiteral("live:") + c.streamId;
             p.title = QStringLiteral("News");
             p.url = *c.url;
             p.alternateUrl = *c.url;
             // The expectation starts from the client's headers, and insert replaces a value under
             // a key that is already there. Headers other than these two must stay as the client
             // gave them.
             p.headers = listClient->streamHeaders();
             p.headers.insert(QStringLiteral("User-Agent"), QStringLiteral("Box/2.0"));
             p.headers.insert(QStringLiteral("Referer"), QStringLiteral("http://site.example/"));
             p.isLive = true;
             p.poster = QStringLiteral("http://img.example/42.png");
             p.kind = MediaKind::live;
             p.channel = c;
         })},
        {"catch-up: identity from the start in whole milliseconds, not live",
         [&] { return Playable::catchup(channel(), programme(kStartMs, 45), *autoClient); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("catchup:42:1700000000123");
             p.title = QStringLiteral("Evening news");
             p.subtitle = QStringLiteral("News · catch-up");
             // The address is taken from the client, so this case checks the start and the length
             // handed over, not how the address is written. The 45 minutes are the programme's end
             // minus its start.
             p.url = autoClient->timeshiftUrl(channel(), LocalDateTime::fromEpochMs(kStartMs), 45min);
             p.headers = headers;
             p.poster = QStringLiteral("http://img.example/42.png");
             // The kind is live although isLive stays false: the item belongs to a channel but is
             // a recording with a start and an end.
             p.kind = MediaKind::live;
             p.channel = channel();
         })},
        {"downloaded episode: a file address and the streaming identity",
         [&] { return Playable::downloaded(*entry, QStringLiteral("/tmp/dl/5005.mp4"), {.resumeFrom = 30s}); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("episode:5005");
             p.title = entry->title();
             p.subtitle = entry->subtitle();
             // A local file needs no request headers, so they are expected to be empty. The scheme
             // "file" is also what makes isLocal() true in the loop below.
             p.url = QUrl::fromLocalFile(QStringLiteral("/tmp/dl/5005.mp4"));
             p.poster = entry->artwork();
             p.resumeFrom = 30s;
             p.kind = MediaKind::series;
             p.seriesId = entry->series();
             p.duration = 1500s;
         })},
        {"downloaded film of unknown length", [&] { return Playable::downloaded(*movieEntry, QStringLiteral("/tmp/dl/1001.mkv")); },
         expect([&](Playable& p) {
             p.id = QStringLiteral("movie:1001");
             p.title = QStringLiteral("A Film");
             p.subtitle = movieEntry->subtitle();
             p.url = QUrl::fromLocalFile(QStringLiteral("/tmp/dl/1001.mkv"));
             p.poster = movieEntry->artwork();
             p.kind = MediaKind::movie;
             p.seriesId = movieEntry->series();
         })},
    };
    // The fields are compared one by one, so a failure names the field that differs and the trace
    // names the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Playable made = c.make();
        EXPECT_EQ(made.id, c.expected.id);
        EXPECT_EQ(made.title, c.expected.title);
        EXPECT_EQ(made.subtitle, c.expected.subtitle);
        EXPECT_EQ(made.url, c.expected.url);
        EXPECT_EQ(made.alternateUrl, c.expected.alternateUrl);
        EXPECT_EQ(made.headers, c.expected.headers);
        EXPECT_EQ(made.isLive, c.expected.isLive);
        EXPECT_EQ(made.poster, c.expected.poster);
        EXPECT_EQ(made.resumeFrom, c.expected.resumeFrom);
        EXPECT_EQ(made.kind, c.expected.kind);
        EXPECT_EQ(made.channel, c.expected.channel);
        EXPECT_EQ(made.seriesId, c.expected.seriesId);
        EXPECT_EQ(made.duration, c.expected.duration);
        EXPECT_EQ(made.startOver, c.expected.startOver);
        EXPECT_EQ(made.isLocal(), made.url.scheme() == QLatin1String("file"));
    }

    // The downloaded copy shares its identity (so its resume point) with the streamed film.
    EXPECT_EQ(Playable::downloaded(*movieEntry, QStringLiteral("/x/1001.mkv")).id, Playable::movie(film(), *autoClient).id);
    // Catch-ups of one channel differ by their start, and never share the live identity.
    const Playable first = Playable::catchup(channel(), programme(kStartMs, 30), *autoClient);
    // The second programme starts 30 * 60'000 = 1'800'000 ms later, so the identities end in
    // 1700000000123 and 1700001800123.
    const Playable second = Playable::catchup(channel(), programme(kStartMs + 30 * 60'000, 30), *autoClient);
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.id, Playable::liveChannel(channel(), *autoClient).id);
    // A start before 1970 rounds down, not towards zero.
    Programme early = programme(0, 30);
    // -1500 microseconds are -1.5 ms. Rounding down gives -2, where an integer division in C++
    // would give -1. The positive 1500 further down gives 1 either way.
    early.start = LocalDateTime::fromEpochUs(-1500);
    EXPECT_EQ(Playable::catchup(channel(), early, *autoClient).id, QStringLiteral("catchup:42:-2"));
    early.start = LocalDateTime::fromEpochUs(1500);
    EXPECT_EQ(Playable::catchup(channel(), early, *autoClient).id, QStringLiteral("catchup:42:1"));
}

TEST(PlayableTest, DerivedCopies)
{
    auto client = clientFor(panelProfile(StreamFormat::automatic));
    const Playable live = Playable::liveChannel(channel(), *client);
    const Playable fresh = Playable::movie(film(), *client);
    const Playable resumed = Playable::movie(film(), *client, std::nullopt, {.resumeFrom = 10s});
    const Playable over = Playable::movie(film(), *client, std::nullopt, {.startOver = true});

    // withUrl: that address, no alternate, the rest unchanged.
    const Playable moved = live.withUrl(QUrl(QStringLiteral("http://other.example/x.ts")));
    EXPECT_EQ(moved.url, QUrl(QStringLiteral("http://other.example/x.ts")));
    EXPECT_FALSE(moved.alternateUrl.has_value());
    // Putting the two old addresses back must give the original again. The comparison of whole
    // objects then shows that withUrl changed no other field.
    Playable same = moved;
    same.url = live.url;
    same.alternateUrl = live.alternateUrl;
    EXPECT_EQ(same, live);

    struct Row {
        const char* name;
        // A reference to one of the playables above, which must outlive the rows. The loop
        // compares the result with this same object.
        const Playable& item;
        std::optional<std::chrono::milliseconds> position;
        std::optional<std::chrono::milliseconds> expected;
    };
    // A saved position of 50 s is taken in just one row: the item is not live, has no start of its
    // own and is not set to start over. The resumed film keeps its 10 s.
    const std::vector<Row> rows{
        {"live never resumes", live, 50s, std::nullopt},
        {"a start already given stays", resumed, 50s, 10s},
        {"starting over stays so", over, 50s, std::nullopt},
        {"no position", fresh, std::nullopt, std::nullopt},
        {"a saved position is taken", fresh, 50s, 50s},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Playable out = r.item.withSavedResume(r.position);
        EXPECT_EQ(out.resumeFrom, r.expected);
        Playable rest = out;
        // With the old resume point put back the copy must equal the item, so withSavedResume may
        // change nothing else.
        rest.resumeFrom = r.item.resumeFrom;
        EXPECT_EQ(rest, r.item);
    }
}
