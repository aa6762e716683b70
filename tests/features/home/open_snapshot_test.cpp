// Opening a remembered snapshot: each kind of snapshot leads to the right player item, page,
// fetch or message, with the right start position and the line logged under "resume".
#include "core/log.h"
#include "data/xtream/xtream_client.h"
#include "features/home/open_snapshot.h"
#include "manual_clock.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;
using Action = SnapshotOpening::Action;

namespace {

// Decides what opening a remembered snapshot leads to by calling the deciding functions directly
// and reading the SnapshotOpening they return, so no player or page takes part. The fixture holds
// what a decision draws on: a client that supplies the stream addresses, and a map of resume
// points behind the lookup callback. A test fills the map with remember(), calls open() and checks
// the action first, because that tells which other fields are filled. Where the action is a fetch,
// a second decision takes the fetched details and picks the page, the player or a message.
class OpenSnapshotTest : public ::testing::Test {
protected:
    // The clock counts in microseconds, so this fixed start is 1 700 000 000 seconds after the
    // epoch.
    OpenSnapshotTest() : clock(1'700'000'000'000'000)
    {
        Profile p;
        p.id = QStringLiteral("p1");
        p.name = QStringLiteral("Test");
        // Address, username and password all show up in the expected stream addresses: base, kind,
        // "u", "p", then stream id and extension.
        p.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/"));
        p.username = QStringLiteral("u");
        p.password = QStringLiteral("p");
        client = std::make_unique<XtreamClient>(p, clock);
    }

    // The decision sees stored points only through this lookup, so a test controls them by filling
    // the map before it calls open().
    SnapshotOpening open(const MediaSnapshot& s, bool resume)
    {
        return decideSnapshotOpening(s, resume, [this](const QString& key) -> std::optional<ResumePoint> {
            auto it = points.find(key);
            // A key that was never remembered gives nullopt, which the decision logs as "nothing
            // stored".
            return it == points.end() ? std::nullopt : std::optional(it->second);
        }, *client);
    }
    // The key is both the map's key and the point's own id. Remembering the same key again
    // replaces the earlier point.
    void remember(const QString& key, std::chrono::milliseconds position, std::chrono::milliseconds duration)
    {
        points[key] = ResumePoint{.id = key, .position = position, .duration = duration};
    }

    // Members are destroyed in reverse order, so the client goes before the clock it was given.
    ManualClock clock;
    std::unique_ptr<XtreamClient> client;
    std::map<QString, ResumePoint> points;
};

// Fills in only kind, id and title. What a test leaves unset matters: without streamId, ext and
// storageKey the decision has nothing but the identity to go by.
MediaSnapshot snap(MediaKind kind, QString id, QString title)
{
    MediaSnapshot s;
    s.kind = kind;
    s.id = std::move(id);
    s.title = std::move(title);
    return s;
}

TEST_F(OpenSnapshotTest, NoSnapshotOpensNothing)
{
    // Without a snapshot there is no key to look up, so no lookup is supplied.
    EXPECT_EQ(decideSnapshotOpening(std::nullopt, true, {}, *client).action, Action::nothing);
}

TEST_F(OpenSnapshotTest, LiveSnapshotPlaysTheChannelAndNotesIt)
{
    MediaSnapshot s = snap(MediaKind::live, QStringLiteral("17"), QStringLiteral("News"));
    s.poster = QStringLiteral("http://127.0.0.1:9/logo.png");
    const auto o = open(s, true);
    // An ASSERT, because the lines below dereference playable; an EXPECT would carry on into an
    // empty optional.
    ASSERT_EQ(o.action, Action::player);
    EXPECT_EQ(o.noteWatched, QStringLiteral("17"));
    EXPECT_TRUE(o.playable->isLive);
    // The playable's id carries the "live:" prefix, while noteWatched holds the bare channel id.
    EXPECT_EQ(o.playable->id, QStringLiteral("live:17"));
    EXPECT_EQ(o.playable->title, QStringLiteral("News"));
    EXPECT_EQ(o.playable->poster, s.poster);
    EXPECT_FALSE(o.playable->subtitle);
    // A live channel has no position to return to, so nothing is logged even though resuming was
    // asked for.
    EXPECT_FALSE(o.resumeLog);
}

TEST_F(OpenSnapshotTest, FilmWithAddressStartsAtThePointOnlyWhenResuming)
{
    MediaSnapshot s = snap(MediaKind::movie, QStringLiteral("123"), QStringLiteral("Film"));
    s.streamId = QStringLiteral("123");
    s.ext = QStringLiteral("mkv");
    s.poster = QStringLiteral("http://127.0.0.1:9/p.jpg");
    // Films are looked up under "movie:" followed by their id. 1834 s of 5400 s is about a third
    // of the way in, neither barely started nor finished.
    remember(QStringLiteral("movie:123"), 1834s, 5400s);

    const auto resumed = open(s, true);
    ASSERT_EQ(resumed.action, Action::player);
    EXPECT_EQ(resumed.playable->resumeFrom, std::chrono::milliseconds(1834s));
    EXPECT_EQ(resumed.playable->duration, std::chrono::milliseconds(5400s));
    // The log gives the position in whole seconds, though the point holds milliseconds.
    EXPECT_EQ(resumed.resumeLog, QStringLiteral("movie:123: 1834s"));
    EXPECT_EQ(resumed.playable->url.toString(), QStringLiteral("http://127.0.0.1:9/movie/u/p/123.mkv"));
    EXPECT_EQ(resumed.playable->poster, s.poster);

    const auto card = open(s, false);
    EXPECT_FALSE(card.playable->resumeFrom);
    EXPECT_EQ(card.playable->duration, std::chrono::milliseconds(5400s)); // the running time is known anyway
    // The stored position is logged even when it is not used, which tells this case apart from a
    // film with no point at all.
    EXPECT_EQ(card.resumeLog, QStringLiteral("movie:123: 1834s (not resuming)"));

    // Both ids change, so neither the lookup key nor the address still refers to the remembered
    // film 123.
    s.id = QStringLiteral("124");
    s.streamId = QStringLiteral("124");
    const auto unknown = open(s, true);
    EXPECT_FALSE(unknown.playable->resumeFrom);
    EXPECT_FALSE(unknown.playable->duration);
    EXPECT_EQ(unknown.resumeLog, QStringLiteral("movie:124: nothing stored (not resuming)"));
}

TEST_F(OpenSnapshotTest, FinishedOrBarelyStartedPointIsNotResumed)
{
    MediaSnapshot s = snap(MediaKind::movie, QStringLiteral("5"), QStringLiteral("Film"));
    s.streamId = QStringLiteral("5");
    s.ext = QStringLiteral("mp4");
    // Thirty seconds into ninety minutes is too early to resume. The point is still found, so the
    // log names the 30 s and adds "not resuming".
    remember(QStringLiteral("movie:5"), 30s, 5400s);
    const auto o = open(s, true);
    EXPECT_FALSE(o.playable->resumeFrom);
    EXPECT_EQ(o.resumeLog, QStringLiteral("movie:5: 30s (not resuming)"));
}

TEST_F(OpenSnapshotTest, ReopenedEpisodeKeepsItsPosterAndSubtitle)
{
    MediaSnapshot s = snap(MediaKind::series, QStringLiteral("88"), QStringLiteral("Pilot"));
    // For an episode, storageKey rather than id is the lookup key and becomes the playable's id.
    // The id, 88, names the series and ends up in seriesId, while streamId, 901, goes into the
    // address.
    s.storageKey = QStringLiteral("episode:901");
    s.streamId = QStringLiteral("901");
    s.ext = QStringLiteral("mkv");
    s.subtitle = QStringLiteral("Harbour Lights · S01E01");
    s.poster = QStringLiteral("http://127.0.0.1:9/still.jpg");
    remember(QStringLiteral("episode:901"), 600s, 2400s);

    const auto o = open(s, true);
    ASSERT_EQ(o.action, Action::player);
    const Playable& p = *o.playable;
    EXPECT_EQ(p.id, QStringLiteral("episode:901"));
    EXPECT_EQ(p.kind, MediaKind::series);
    EXPECT_EQ(p.seriesId, QStringLiteral("88"));
    EXPECT_EQ(p.subtitle, s.subtitle);
    EXPECT_EQ(p.poster, s.poster);
    EXPECT_EQ(p.resumeFrom, std::chrono::milliseconds(600s));
    EXPECT_EQ(p.url.toString(), QStringLiteral("http://127.0.0.1:9/series/u/p/901.mkv"));
    EXPECT_EQ(o.resumeLog, QStringLiteral("episode:901: 600s"));

    // Remembered again as played and reopened: nothing grows.
    MediaSnapshot again = s;
    // The subtitle that came out goes back in. If opening added the series name or episode number
    // to it, the second round would come out longer than the first.
    again.subtitle = p.subtitle;
    again.poster = p.poster;
    EXPECT_EQ(open(again, true).playable->subtitle, s.subtitle);
}

TEST_F(OpenSnapshotTest, CatchupSnapshotCannotBeResumed)
{
    // As the player remembers a catch-up programme: the channel's identity and the live kind.
    MediaSnapshot s = snap(MediaKind::live, QStringLiteral("17"), QStringLiteral("Evening news"));
    // Kind and id are those of live channel 17, so only this key keeps the snapshot from opening
    // as the live channel.
    s.storageKey = QStringLiteral("catchup:17:1700000000000");
    // The point is halfway through the programme, so the refusal cannot come from a missing or
    // unsuitable point.
    remember(*s.storageKey, 900s, 1800s);
    for (bool resume : {true, false}) {
        const auto o = open(s, resume);
        EXPECT_EQ(o.action, Action::message);
        EXPECT_EQ(o.messageKey, QLatin1String(cannotResumeKey));
        // The refusal comes before the channel is noted as watched, unlike a plain live snapshot
        // with the same id.
        EXPECT_FALSE(o.noteWatched);
        EXPECT_FALSE(o.playable);
    }
}

TEST_F(OpenSnapshotTest, IdentityOnlySnapshotsAreDecidedByTheirIdentity)
{
    // detailOrUrl is read according to the action: the expected address for the player, the id to
    // fetch for a fetch, and unused for a message.
    struct Case {
        MediaKind kind;
        QString id;
        Action action;
        QString detailOrUrl;
    };
    // A prefixed identity such as "movie:42" already holds the stream id, so it can be played at
    // once. A bare "42" has to be fetched first. An unknown prefix, or a further part as in
    // "movie:42:1", ends in the message.
    const std::vector<Case> cases = {
        {MediaKind::movie, QStringLiteral("movie:42"), Action::player, QStringLiteral("http://127.0.0.1:9/movie/u/p/42.mkv")},
        {MediaKind::series, QStringLiteral("episode:7"), Action::player, QStringLiteral("http://127.0.0.1:9/series/u/p/7.mkv")},
        {MediaKind::series, QStringLiteral("31"), Action::fetchSeries, QStringLiteral("31")},
        {MediaKind::movie, QStringLiteral("42"), Action::fetchMovie, QStringLiteral("42")},
        {MediaKind::movie, QStringLiteral("film:42"), Action::message, {}},
        {MediaKind::movie, QStringLiteral("movie:42:1"), Action::message, {}},
        {MediaKind::series, QStringLiteral("episode:"), Action::player, QStringLiteral("http://127.0.0.1:9/series/u/p/.mkv")},
    };
    for (const Case& c : cases) {
        // Puts the identity into failure messages, since the checks below are the same lines for
        // each case.
        SCOPED_TRACE(c.id.toStdString());
        MediaSnapshot s = snap(c.kind, c.id, QStringLiteral("T"));
        s.poster = QStringLiteral("http://127.0.0.1:9/x.jpg");
        const auto o = open(s, true);
        ASSERT_EQ(o.action, c.action);
        if (c.action == Action::player) {
            EXPECT_EQ(o.playable->url.toString(), c.detailOrUrl);
            // With no extension remembered, mkv is tried as the main address and mp4 stands by as
            // the alternate. The replacement works on a copy because replace() changes the string
            // in place.
            EXPECT_EQ(o.playable->alternateUrl->toString(), QString(c.detailOrUrl).replace(QStringLiteral(".mkv"), QStringLiteral(".mp4")));
            EXPECT_EQ(o.playable->id, c.id);
            EXPECT_EQ(o.playable->kind, c.kind);
            EXPECT_EQ(o.playable->poster, s.poster);
            EXPECT_FALSE(o.playable->isLive);
        } else if (c.action == Action::message) {
            EXPECT_EQ(o.messageKey, QLatin1String(cannotResumeKey));
        } else {
            EXPECT_EQ(o.detailId, c.detailOrUrl);
        }
    }
}

TEST_F(OpenSnapshotTest, FetchedDetailsDecideThePageOrTheMessage)
{
    const Failure failure(FailureKind::network, QStringLiteral("The server could not be reached."));
    const auto seriesFailed = decideSeriesDetail(Result<SeriesDetail>(Err{failure}));
    EXPECT_EQ(seriesFailed.action, Action::message);
    // A failure shows its own text through messageText, while the fixed "cannot resume" message
    // goes by key.
    EXPECT_EQ(seriesFailed.messageText, failure.message);

    // Details that arrive without a single episode leave nothing to choose from, so they count as
    // not resumable rather than opening an empty page.
    SeriesDetail empty;
    empty.series.seriesId = QStringLiteral("31");
    EXPECT_EQ(decideSeriesDetail(Result<SeriesDetail>(Ok{empty})).messageKey, QLatin1String(cannotResumeKey));

    SeriesDetail full = empty;
    full.episodes[1] = {Episode{.id = QStringLiteral("1"), .title = QStringLiteral("E1")}};
    const auto page = decideSeriesDetail(Result<SeriesDetail>(Ok{full}));
    EXPECT_EQ(page.action, Action::seriesPage);
    EXPECT_EQ(page.series->seriesId, QStringLiteral("31"));

    EXPECT_EQ(decideMovieDetail(Result<MovieDetail>(Err{failure}), *client).messageText, failure.message);
    MovieDetail film;
    film.movie.streamId = QStringLiteral("42");
    film.movie.name = QStringLiteral("Film");
    film.movie.containerExtension = QStringLiteral("mp4");
    film.durationSeconds = 5400;
    // This decision gets only the result and the client, no lookup, so the film has no start
    // position. The duration comes from the details: 5400 s.
    const auto played = decideMovieDetail(Result<MovieDetail>(Ok{film}), *client);
    ASSERT_EQ(played.action, Action::player);
    EXPECT_FALSE(played.playable->resumeFrom);
    EXPECT_EQ(played.playable->duration, std::chrono::milliseconds(5400s));
}

} // namespace
