// The film and series pages' state against the session on the test panel.
#include "features/vod/movie_detail.h"
#include "features/vod/series_detail.h"
#include "ready_session.h"

#include <QAbstractItemModelTester>
#include <algorithm>
#include <QSignalSpy>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// Loads the film and series lists before each test, so the tests can build a page from a listed
// entry, as the app does, and then watch it fetch the detail itself.
class DetailTest : public ReadySessionTest {
protected:
    void SetUp() override
    {
        startSession();
        auto films = await(session->catalog().movies());
        // Checked before value() is read; a failed list ends the set-up and the test is not run.
        ASSERT_TRUE(films.isOk());
        movies = films.value();
        auto list = await(session->catalog().series());
        ASSERT_TRUE(list.isOk());
        seriesList = list.value();
    }
    // Kept in the fixture so that the listed entries outlive the pages the tests build from them.
    std::vector<Movie> movies;
    std::vector<Series> seriesList;
};

// Makes an episode with just the fields the next-up order and the checks need; the title is built
// from the id.
Episode ep(const QString& id, qint64 season, qint64 number)
{
    Episode e;
    e.id = id;
    e.season = season;
    e.episodeNum = number;
    e.title = QStringLiteral("Episode ") + id;
    return e;
}

} // namespace

// Both texts cut and do not round: 2:03:04 stays although 999 ms have passed since, and 7199
// seconds, one short of two hours, is 1h 59m. A stamp shows hours only from one hour on, and a
// runtime leaves out the minutes at a full hour.
TEST(DetailTexts, StampAndRuntime)
{
    const std::pair<std::chrono::milliseconds, const char*> stamps[] = {
        {0ms, "00:00"}, {309s, "05:09"}, {59min + 59s, "59:59"}, {1h, "1:00:00"}, {2h + 3min + 4s + 999ms, "2:03:04"}};
    for (const auto& [position, expected] : stamps)
        EXPECT_EQ(MovieDetailScreenState::_stamp(position), QString::fromUtf8(expected)) << expected;
    const std::pair<qint64, const char*> runtimes[] = {{45, "0m"}, {59, "0m"}, {3600, "1h"}, {3660, "1h 1m"}, {5400, "1h 30m"}, {7199, "1h 59m"}};
    for (const auto& [seconds, expected] : runtimes)
        EXPECT_EQ(MovieDetailScreenState::_runtime(seconds), QString::fromUtf8(expected)) << expected;
}

TEST_F(DetailTest, FilmShowsListedThenDetailAndPlaysFromTheResumePoint)
{
    const Movie& film = movies[1];
    // Building the page starts the load. Nothing runs the event loop before the next checks, so
    // they see the page while it has only the listed film.
    MovieDetailScreenState state(*session, film, text);
    EXPECT_EQ(state.title(), film.name);
    EXPECT_TRUE(state.busy()) << "listed film with the busy bar until the detail arrives";
    ASSERT_TRUE(spinUntil([&] { return state.detail().has_value(); }));
    EXPECT_FALSE(state.busy());
    const QStringList facts = state.shownFacts();
    ASSERT_GE(facts.size(), 2);
    // A known release date comes first and moves the others along: the runtime is then at 1 and
    // the rating at 2, otherwise at 0 and 1.
    const int at = state.detail()->releaseDate ? 1 : 0;
    EXPECT_EQ(facts[at], MovieDetailScreenState::_runtime(*state.detail()->durationSeconds));
    // The rating is optional, and its fact is looked for only when the film has one.
    if (state.film().rating)
        EXPECT_EQ(facts[at + 1], DetailLayoutState::ratingFact(*state.film().rating));
    EXPECT_EQ(state.playText(), text.call(QStringLiteral("vod.play")));

    // 40 s in: not resumable.
    session->userData().saveResume(QStringLiteral("movie:") + film.streamId, std::nullopt, 40s, 2h);
    // Lets the stored change reach the page before its state is read.
    settleUserData();
    EXPECT_FALSE(state.resumable());
    EXPECT_FALSE(state.progressVariant().isValid());
    // 20 minutes of two hours: resume from 20:00, poster bar at one sixth.
    session->userData().saveResume(QStringLiteral("movie:") + film.streamId, std::nullopt, 20min, 2h);
    settleUserData();
    EXPECT_TRUE(state.resumable());
    EXPECT_EQ(state.playText(), text.call(QStringLiteral("vod.resumeFrom"), {{QStringLiteral("time"), QStringLiteral("20:00")}}));
    // 20 of 120 minutes. The small tolerance is for the floating-point division.
    EXPECT_NEAR(state.progressVariant().toDouble(), 1.0 / 6, 1e-9);

    // Attached before the first play, so that it counts both.
    QSignalSpy opened(&state, &MovieDetailScreenState::openPlayer);
    const Playable resumed = state._play();
    EXPECT_EQ(resumed.resumeFrom, std::optional<std::chrono::milliseconds>(20min));
    EXPECT_FALSE(resumed.isLocal()) << "no download: the stream";
    // Starting over leaves out the resume point although 20 minutes are still stored, and sets its
    // own flag in the Playable.
    const Playable over = state._play(true);
    EXPECT_FALSE(over.resumeFrom.has_value());
    EXPECT_TRUE(over.startOver);
    // _play() both returns the Playable and signals openPlayer, once for each call.
    EXPECT_EQ(opened.count(), 2);
}

// Neither page waits for its detail here: the heart has to work from the listed entry alone, and
// the snapshot takes its title from there.
TEST_F(DetailTest, HeartStoresTheSnapshotAndUsesTheMessageKeys)
{
    MovieDetailScreenState state(*session, movies[2], text);
    EXPECT_EQ(state.favouriteTooltip(), text.call(QStringLiteral("common.addToFavourites")));
    state.toggleFavourite();
    EXPECT_TRUE(state.favourite());
    EXPECT_EQ(state.favouriteTooltip(), text.call(QStringLiteral("common.removeFromFavourites")));
    const auto snapshots = session->userData().favouriteSnapshots(MediaKind::movie);
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_EQ(snapshots.front().title, movies[2].name);
    // The same call takes the film out again, so the button is a switch and not only a way to add.
    state.toggleFavourite();
    EXPECT_FALSE(state.favourite());

    SeriesDetailScreenState series(*session, seriesList[0], text);
    series.toggleFavourite();
    EXPECT_TRUE(series.favourite());
    // Favourites are kept by kind: the film has just been removed, and the series is counted on
    // its own.
    EXPECT_EQ(session->userData().favouriteSnapshots(MediaKind::series).size(), 1);
}

// Runs the same load three times on one page: failed with nothing to show, successful, then failed
// with a detail already there. Only the first failure may reach the viewer.
TEST_F(DetailTest, FailedLoadWithoutValueShowsTheFailureAndAFailedReloadKeepsTheDetail)
{
    // Only the detail call fails. The film list was already loaded in the set-up, so the page can
    // still be built.
    panel->setFault(PanelFault::notFound, QStringLiteral("get_vod_info"));
    MovieDetailScreenState state(*session, movies[3], text);
    ASSERT_TRUE(spinUntil([&] { return state.failureVariant().isValid(); }, 30000));
    EXPECT_FALSE(state.busy());
    // The fault has to go before retry(), or the second load would fail like the first.
    panel->clearFaults();
    state.retry();
    ASSERT_TRUE(spinUntil([&] { return state.detail().has_value(); }, 30000));
    EXPECT_FALSE(state.failureVariant().isValid());
    panel->setFault(PanelFault::notFound, QStringLiteral("get_vod_info"));
    state.retry();
    // Waits for the end of loading and not for a failure to appear, because with a detail in place
    // failureVariant() stays invalid. This relies on retry() having set the loading state by the
    // time it returns.
    ASSERT_TRUE(spinUntil([&] { return !state.loadable()->loading(); }, 30000));
    // The loadable still knows about the error; it is the page that holds it back while there is a
    // detail to show.
    EXPECT_TRUE(state.loadable()->hasError());
    EXPECT_FALSE(state.failureVariant().isValid()) << "the old detail stays without an error";
    EXPECT_TRUE(state.detail().has_value());
}

// Uses a hand-made series in the order s0, a, b, c. The stored positions add up from row to row,
// so the order of the lines is part of the test.
TEST_F(DetailTest, NextUpTable)
{
    SeriesDetailScreenState state(*session, seriesList[0], text);
    // _nextUp() is handed the detail and asks for the positions when called, so the changes need
    // no settling before each check.
    UserDataRepository& data = session->userData();
    SeriesDetail withSpecials;
    withSpecials.episodes[0] = {ep(QStringLiteral("s0"), 0, 1)};
    withSpecials.episodes[1] = {ep(QStringLiteral("a"), 1, 1), ep(QStringLiteral("b"), 1, 2)};
    withSpecials.episodes[2] = {ep(QStringLiteral("c"), 2, 1)};
    // A series without episodes has no next one, so the result is an empty optional, not a made-up
    // episode.
    SeriesDetail empty;

    EXPECT_FALSE(state._nextUp(empty).has_value());
    EXPECT_EQ(state._nextUp(withSpecials)->id, QStringLiteral("s0")) << "specials come first";
    data.saveResume(QStringLiteral("episode:s0"), std::nullopt, 30s, 1000s); // started, not finished
    EXPECT_EQ(state._nextUp(withSpecials)->id, QStringLiteral("s0"));
    // 990 of 1000 seconds counts as finished, while the 30 seconds before did not.
    data.saveResume(QStringLiteral("episode:s0"), std::nullopt, 990s, 1000s);
    EXPECT_EQ(state._nextUp(withSpecials)->id, QStringLiteral("a")) << "moves on after a finished one";
    // 96 per cent also counts as finished. Episode a has not been seen, but the search goes on
    // from the last finished episode and does not go back for gaps, so c comes next.
    data.saveResume(QStringLiteral("episode:b"), std::nullopt, 960s, 1000s);
    EXPECT_EQ(state._nextUp(withSpecials)->id, QStringLiteral("c")) << "after the last finished one";
    // Nothing follows c, so the choice wraps round to s0, even though a is still unseen and s0 is
    // finished.
    data.saveResume(QStringLiteral("episode:c"), std::nullopt, 999s, 1000s);
    EXPECT_EQ(state._nextUp(withSpecials)->id, QStringLiteral("s0")) << "the last one finished: back to the very first";
    data.saveResume(QStringLiteral("episode:a"), std::nullopt, 999s, 1000s);
    EXPECT_EQ(state._nextUp(withSpecials)->id, QStringLiteral("s0")) << "all finished: the very first";
}

// Follows one loaded series through an early position, a finished episode and a chosen season, and
// checks that the tiles, the next-up episode and the chips keep in step.
TEST_F(DetailTest, SeasonsChipsProgressAndNextUpOnTheLoadedSeries)
{
    SeriesDetailScreenState state(*session, seriesList[0], text);
    QAbstractItemModelTester tester(state.episodes(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Before the detail arrives the page has neither an episode section nor a next-up text.
    EXPECT_FALSE(state.hasEpisodeSection());
    EXPECT_TRUE(state.nextUpText().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return state.detail().has_value(); }));
    const auto seasons = state.detail()->seasons();
    ASSERT_EQ(seasons.size(), 2u);
    EXPECT_TRUE(state.shownFacts().contains(text.call(QStringLiteral("vod.seasons"), {{QStringLiteral("count"), QStringLiteral("2")}})));
    const QVariantList chips = state.seasonChips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_TRUE(chips[0].toMap()[QStringLiteral("selected")].toBool());
    // No season has been chosen yet, so the page shows the one its next-up episode belongs to.
    EXPECT_EQ(state.seasonShown(), std::optional<qint64>(1));
    ASSERT_EQ(state.episodes()->rowCount(), 3);
    // Taken as a copy, so it stays the same episode whatever the model shows later.
    const Episode first = *state.episodeModel().episodeAt(0);
    EXPECT_EQ(state.nextUp()->id, first.id);

    // 30 s into the first episode: a bar on its tile, but it plays from the start.
    QSignalSpy rows(state.episodes(), &QAbstractItemModel::dataChanged);
    // Watches for a full reset beside the row changes: a reset would make the views rebuild all
    // their tiles for one moved progress bar.
    QSignalSpy resets(state.episodes(), &QAbstractItemModel::modelReset);
    session->userData().saveResume(QStringLiteral("episode:") + first.id, std::nullopt, 30s, 2700s);
    settleUserData();
    EXPECT_GE(rows.count(), 1);
    EXPECT_EQ(resets.count(), 0) << "progress changes rows in place";
    EXPECT_TRUE(state.episodes()->index(0, 0).data(EpisodeListModel::ProgressRole).isValid());
    // 30 of 2700 seconds is enough for a bar but too little to resume from, so the two decisions
    // are made separately.
    EXPECT_FALSE(state._play(first).resumeFrom.has_value());

    // Finished: next-up moves on to the second episode.
    session->userData().saveResume(QStringLiteral("episode:") + first.id, std::nullopt, 2700s, 2700s);
    settleUserData();
    EXPECT_EQ(state.nextUp()->id, state.episodeModel().episodeAt(1)->id);
    // A finished episode loses its bar instead of showing a full one.
    EXPECT_FALSE(state.episodes()->index(0, 0).data(EpisodeListModel::ProgressRole).isValid());

    // From here the season is chosen by hand and no longer follows the next-up episode.
    state.chooseSeason(2);
    EXPECT_EQ(state.seasonShown(), std::optional<qint64>(2));
    EXPECT_EQ(state.episodeModel().episodeAt(0)->season, 2);
    state.chooseSeason(7); // a season the detail does not hold: chips, no tiles
    EXPECT_EQ(state.seasonChips().size(), 2);
    EXPECT_EQ(state.episodes()->rowCount(), 0);
}

// Builds on ReadySessionTest directly, because the set-up of DetailTest would already have started
// a session without specials.
TEST_F(ReadySessionTest, ASeriesWithSpecialsOpensOnThemAndNextUpMovesOn)
{
    startSession(PanelOptions{.user = QStringLiteral("u"), .password = QStringLiteral("p"), .live = 5, .movies = 5, .series = 2,
                              .specials = true});
    auto list = await(session->catalog().series());
    ASSERT_TRUE(list.isOk());
    // Looked up by name, so the test does not depend on the order in which the panel's series are
    // listed.
    const auto it = std::find_if(list.value().begin(), list.value().end(), [](const Series& s) { return s.name == QStringLiteral("Series 1"); });
    ASSERT_NE(it, list.value().end());
    SeriesDetailScreenState state(*session, *it, text);
    ASSERT_TRUE(spinUntil([&] { return state.detail().has_value(); }));
    // Specials are season 0 and sort before the numbered seasons.
    EXPECT_EQ(state.detail()->seasons(), (std::vector<qint64>{0, 1, 2}));
    const QVariantList chips = state.seasonChips();
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[0].toMap()[QStringLiteral("label")].toString(), text.call(QStringLiteral("vod.specials")));
    EXPECT_TRUE(chips[0].toMap()[QStringLiteral("selected")].toBool()) << "the page opens on the specials";
    EXPECT_EQ(state.seasonShown(), std::optional<qint64>(0));
    EXPECT_EQ(state.nextUp()->label(), QStringLiteral("S00E01"));
    EXPECT_EQ(state.episodes()->rowCount(), 2);
    // The specials count as a season here, and their two episodes are in the total of 8: 2 + 3 +
    // 3.
    EXPECT_TRUE(state.shownFacts().contains(text.call(QStringLiteral("vod.seasons"), {{QStringLiteral("count"), QStringLiteral("3")}})));
    EXPECT_TRUE(state.shownFacts().contains(text.call(QStringLiteral("vod.episodes"), {{QStringLiteral("count"), QStringLiteral("8")}})));

    // Both specials watched to the end: next-up and the season shown move on to season 1.
    for (int row = 0; row < 2; ++row)
        session->userData().saveResume(QStringLiteral("episode:") + state.episodeModel().episodeAt(row)->id, std::nullopt, 2700s, 2700s);
    // Settled only after both writes. The loop reads its ids from the rows shown, and once both
    // specials are finished those rows belong to season 1.
    settleUserData();
    EXPECT_EQ(state.nextUp()->label(), QStringLiteral("S01E01"));
    // Nobody has chosen a season, so the one shown moves along with the next-up episode.
    EXPECT_EQ(state.seasonShown(), std::optional<qint64>(1));
    EXPECT_EQ(state.episodes()->rowCount(), 3);
    // Row 0 is by now the first episode of season 1, not a special.
    EXPECT_NE(state.downloadControlAt(0), nullptr) << "an mp4 episode gets the download control";
}
