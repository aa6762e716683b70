// The films and series tabs over a real session on a temporary store against the test panel.
#include "async_test.h"
#include "core/log.h"
#include "data/repo/profile_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/live/filter_sheet.h"
#include "features/vod/vod_browser.h"
#include "l10n/app_text.h"
#include "manual_clock.h"
#include "model_signals.h"
#include "state/session.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <numeric>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// SetUp() ends with a ready session but no browser; a test picks the tab itself by calling open()
// with a media kind.
class VodBrowserTest : public TempDirTest {
protected:
    void SetUp() override
    {
        log().clear();
        // The manual clock starts at the real time, in microseconds, hence the factor 1000. After
        // that it moves when a test advances it.
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        panel = std::make_unique<TestPanel>(PanelOptions{.user = "u", .password = "p", .live = 10, .movies = 30, .series = 6});
        ASSERT_TRUE(panel->listen());
        SessionOptions options;
        options.clock = clock.get();
        options.appSupportFolder = path();
        session = std::make_unique<Session>(options);
        await(session->start());
        Profile p;
        p.id = QStringLiteral("p_vod");
        p.name = QStringLiteral("Vod");
        p.kind = PlaylistKind::xtream;
        p.baseUrl = QUrl(panel->baseUrl());
        p.username = QStringLiteral("u");
        p.password = QStringLiteral("p");
        p.createdAt = LocalDateTime::now(*clock);
        ASSERT_TRUE(await(session->profiles().save(p)).isOk());
        await(session->use(p));
        ASSERT_EQ(session->phase(), SessionPhase::ready);
    }
    void TearDown() override
    {
        // The browser holds a reference to the session, so it is disposed of and destroyed first.
        if (browser)
            browser->dispose();
        browser.reset();
        if (session)
            session->dispose();
        // The condition is never true, so this runs the event loop for its full time. What
        // dispose() left queued can finish while the session object still exists.
        spinUntil([] { return false; }, 30);
        session.reset();
    }
    void open(MediaKind kind)
    {
        browser = std::make_unique<VodBrowser>(kind, *session, text, *clock);
        // Categories and rows arrive separately. Waiting for both lets a test read the category
        // value and the first tiles straight away; a tab that stays empty fails here by timeout.
        ASSERT_TRUE(spinUntil([&] { return !browser->categoryLoad().loading() && browser->grid().rowCount() > 0; }, 20000));
    }

    AppText text;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<Session> session;
    std::unique_ptr<VodBrowser> browser;
};

} // namespace

TEST_F(VodBrowserTest, FilmsNewestFirstAndSearchInCatalogueOrder)
{
    open(MediaKind::movie);
    // Checks the model's signals and indexes on each change and aborts the test at the first
    // breach of the model contract.
    QAbstractItemModelTester tester(&browser->grid(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(browser->title(), text.call("home.movies"));
    // All and Favourites, then the panel's film categories in its order.
    ASSERT_TRUE(browser->categoryLoad().value().has_value());
    const std::vector<Category>& categories = *browser->categoryLoad().value();
    EXPECT_FALSE(categories.empty());
    // The two fixed entries carry ids of their own, which selectCategory() accepts like a category
    // id from the panel.
    std::vector<CategoryPane::Entry> expected{{QStringLiteral("__all__"), text.call("common.all")},
                                              {QStringLiteral("__favourites__"), text.call("common.favourites")}};
    for (const Category& c : categories)
        expected.push_back({c.categoryId, c.categoryName});
    EXPECT_EQ(browser->pane().entries(), expected);
    const auto& films = *browser->movieLoad()->value();
    ASSERT_EQ(browser->grid().rowCount(), int(films.size()));
    EXPECT_EQ(browser->keyCache().madeHere(), 0) << "the keys came with the list, from a worker thread";
    // Compares neighbours: two dated films must not ascend, and a film without a date must not
    // stand before a dated one. Dates 30, 20, none, none pass; 30, none, 20 fails at the last
    // pair, where a has no date and b has one.
    for (int r = 1; r < browser->grid().rowCount(); ++r) {
        const Movie* a = browser->grid().movieAt(r - 1);
        const Movie* b = browser->grid().movieAt(r);
        if (a->added && b->added)
            EXPECT_GE(*a->added, *b->added);
        else
            EXPECT_TRUE(a->added || !b->added);
    }
    // A search runs over the whole catalogue, so the category pane is disabled as long as there is
    // a query.
    browser->setQuery("1");
    EXPECT_FALSE(browser->pane().enabled());
    const auto& rows = browser->grid().rows();
    // The rows are indexes into the film list, so ascending numbers mean catalogue order rather
    // than newest first.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(browser->keyCache().madeHere(), 0) << "a search uses the same keys";
}

TEST_F(VodBrowserTest, ResumeAndFavouritesUpdateTilesInPlace)
{
    open(MediaKind::movie);
    QAbstractItemModelTester tester(&browser->grid(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&browser->grid(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(&browser->grid(), &QAbstractItemModel::dataChanged);
    // The ids are read before anything changes, so the later checks on rows 5 and 6 concern the
    // films that were saved.
    const QString id = browser->grid().idAt(5);
    const QString early = browser->grid().idAt(6);
    session->userData().saveResume(MediaSnapshot::keyFor(MediaKind::movie, id), std::nullopt, 45min, 90min);
    // Thirty seconds into ninety minutes is too early to count as started: row 6 gets no bar, as
    // the invalid progress value below shows.
    session->userData().saveResume(MediaSnapshot::keyFor(MediaKind::movie, early), std::nullopt, 30s, 90min);
    browser->toggleFavourite(9);
    // The three changes are announced together once the delay has passed on the manual clock; no
    // real waiting is involved.
    clock->advance(UserDataRepository::notifyDelayMs + 10);
    EXPECT_EQ(reset.count(), 0);
    // 45 of 90 minutes gives a bar at one half.
    EXPECT_DOUBLE_EQ(browser->grid().data(browser->grid().index(5), PosterGridModel::ProgressRole).toDouble(), 0.5);
    EXPECT_FALSE(browser->grid().data(browser->grid().index(6), PosterGridModel::ProgressRole).isValid());
    EXPECT_TRUE(browser->grid().data(browser->grid().index(9), PosterGridModel::FavouriteRole).toBool());
    // Two signals for three changes: row 5 for its bar and row 9 for its heart. Row 6 looks the
    // same as before, so it is not announced.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 5);
    EXPECT_EQ(changed.at(1).at(0).toModelIndex().row(), 9);
    // Marking a favourite also stores a snapshot of the film under its media key.
    EXPECT_TRUE(session->userData().snapshotFor(MediaSnapshot::keyFor(MediaKind::movie, browser->grid().idAt(9))));

    browser->selectCategory("__favourites__");
    // The film hearted at row 9 is the single favourite, although a resume point was saved for
    // another one.
    EXPECT_EQ(browser->grid().rowCount(), 1);
    browser->selectCategory("__all__");
    browser->setQuery("no such film");
    EXPECT_EQ(browser->grid().rowCount(), 0);
    EXPECT_EQ(browser->emptyText(), text.call("common.noResults", {{"query", "no such film"}}));
}

TEST_F(VodBrowserTest, SeriesShowNoProgressAndTheirOwnTexts)
{
    open(MediaKind::series);
    QAbstractItemModelTester tester(&browser->grid(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(browser->title(), text.call("home.series"));
    const QString id = browser->grid().idAt(0);
    // Saved under a film's key that carries the id of the first series. Film and series ids may
    // coincide, so a lookup by the bare id would wrongly draw a bar on this series.
    session->userData().saveResume(MediaSnapshot::keyFor(MediaKind::movie, id), std::nullopt, 45min, 90min);
    clock->advance(UserDataRepository::notifyDelayMs + 10);
    EXPECT_FALSE(browser->grid().data(browser->grid().index(0), PosterGridModel::ProgressRole).isValid());
    browser->selectCategory("__favourites__");
    // No series has been marked, so the category is empty and shows the text for series, not the
    // one for films.
    EXPECT_EQ(browser->emptyText(), text.call("vod.noFavouriteSeries"));
    // The cast yields null if openFilter() returns another kind of object. Rating and year apply
    // to series; the archive switch does not.
    auto* sheet = qobject_cast<FilterSheet*>(browser->openFilter());
    EXPECT_TRUE(sheet->showRating());
    EXPECT_TRUE(sheet->showYear());
    EXPECT_FALSE(sheet->showArchive());
    sheet->dismiss();
}

namespace {

// These tests drive the grid model directly, with a store and user data of their own and neither
// session nor panel. They therefore call updateUserData() themselves where the tab would react to
// an announcement.
class PosterGridTiles : public TempDirTest {};

} // namespace

// A set of rows larger than a screen arrives in pieces: a first one in the reset, then the
// others inserted in order until every row is there. A heart given meanwhile reaches the rows
// already there (announced) and those still to come; a new set stops the pieces of the former.
TEST_F(PosterGridTiles, ALargeSetOfRowsArrivesInPiecesInOrder)
{
    ManualClock clock;
    auto store = await(LocalStore::open(clock, path())).value();
    UserDataRepository data(store, QStringLiteral("p"));
    // Has to be well above PosterGridModel::piece, and row 4000 has to lie beyond the first piece,
    // or nothing would be left to arrive.
    const int n = 5000;
    std::vector<Movie> films(n);
    for (int i = 0; i < n; ++i) {
        films[size_t(i)].streamId = QString::number(i);
        films[size_t(i)].name = QStringLiteral("Film %1").arg(i);
    }
    // The grid is given pointers to the films and their keys, so both are declared before it and
    // outlive it.
    const BrowseKeys keys = browseKeysOf(films);
    std::vector<int> rows(static_cast<size_t>(n));
    // Row i shows film i, whose stream id is also i, so rows and ids can be compared directly
    // below.
    std::iota(rows.begin(), rows.end(), 0);
    PosterGridModel grid(MediaKind::movie);
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto favourite = [&](int row) { return grid.data(grid.index(row), PosterGridModel::FavouriteRole).toBool(); };
    QSignalSpy inserted(&grid, &QAbstractItemModel::rowsInserted);

    grid.setMovies(&films, &keys, rows, &data);
    // rowCount() counts the tiles inserted so far, while rows() already holds the complete set.
    EXPECT_EQ(grid.rowCount(), PosterGridModel::piece);
    EXPECT_TRUE(grid.arriving());
    EXPECT_EQ(grid.rows().size(), size_t(n));
    EXPECT_TRUE(grid.idAt(n - 1).isEmpty()) << "not a tile yet";

    // The last row of the first piece is there, row 4000 still to come.
    const int there = PosterGridModel::piece - 1;
    QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
    data.toggleFavourite(MediaKind::movie, QString::number(there));
    data.toggleFavourite(MediaKind::movie, QStringLiteral("4000"));
    // Row 4000 is not in the model yet, so announcing it would break the model contract. Its heart
    // has to be kept and show once the row is inserted.
    grid.updateUserData(&data);
    EXPECT_EQ(changedRows(changed), (QList<int>{there}));

    // The remaining pieces are inserted from the event loop, so they need it to run; nothing
    // arrives between the plain statements above.
    ASSERT_TRUE(spinUntil([&] { return !grid.arriving(); }, 20000)) << "rows so far: " << grid.rowCount();
    EXPECT_EQ(grid.rowCount(), n);
    // Follows the inserts as one unbroken chain. Arguments 1 and 2 of rowsInserted are the first
    // and last new row, so an insert of rows 1000 to 1999 must begin where the former ended and
    // moves next on to 2000. A gap, an overlap or a wrong order breaks the chain.
    int next = PosterGridModel::piece;
    for (const QList<QVariant>& signal : inserted) {
        EXPECT_EQ(signal.at(1).toInt(), next);
        next = signal.at(2).toInt() + 1;
    }
    EXPECT_EQ(next, n);
    EXPECT_GT(inserted.count(), 1) << "a screenful comes in pieces";
    EXPECT_TRUE(favourite(there) && favourite(4000));
    EXPECT_FALSE(favourite(there + 1));
    EXPECT_EQ(grid.idAt(n - 1), QString::number(n - 1));

    // A category of three chosen while the list still arrives.
    grid.setMovies(&films, &keys, rows, &data);
    grid.setMovies(&films, &keys, {7, 8, 9}, &data);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_FALSE(grid.arriving());
    // Gives a piece left over from the replaced list time to arrive; it would show as a row count
    // above 3.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.idAt(0), QStringLiteral("7"));
}

// The hearts and bars follow the favourites and resume points by identity: a change announces
// exactly the rows of the items it changes (every row of an identity listed twice, none for an
// item not shown), never a reset; a change that alters nothing announces nothing.
TEST_F(PosterGridTiles, AChangeTouchesOnlyTheRowsOfTheItemsItChanges)
{
    ManualClock clock;
    auto store = await(LocalStore::open(clock, path())).value();
    UserDataRepository data(store, QStringLiteral("p"));
    std::vector<Movie> films(40);
    for (int i = 0; i < 40; ++i) {
        // Ids repeat after 30, so items 4 and 34 are both film "4".
        films[size_t(i)].streamId = QString::number(i % 30); // 0..9 twice
        films[size_t(i)].name = QStringLiteral("Film %1").arg(i);
    }
    const BrowseKeys keys = browseKeysOf(films);
    std::vector<int> rows; // the even items: item i is row i / 2
    // With the odd items left out, row and item numbers differ: item 34 is row 17. A grid that
    // mixed up the two would mark the wrong tiles.
    for (int i = 0; i < 40; i += 2)
        rows.push_back(i);
    PosterGridModel grid(MediaKind::movie);
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto favourite = [&](int row) { return grid.data(grid.index(row), PosterGridModel::FavouriteRole).toBool(); };
    const auto progress = [&](int row) { return grid.data(grid.index(row), PosterGridModel::ProgressRole); };

    data.toggleFavourite(MediaKind::movie, QStringLiteral("4"));
    grid.setMovies(&films, &keys, rows, &data);
    // Film "4" is items 4 and 34, hence rows 2 and 17. The favourite was set before setMovies(),
    // so the hearts have to be there from the start.
    for (int r = 0; r < grid.rowCount(); ++r)
        EXPECT_EQ(favourite(r), r == 2 || r == 17) << r;

    QSignalSpy reset(&grid, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
    data.toggleFavourite(MediaKind::movie, QStringLiteral("0")); // items 0 and 30: rows 0 and 15
    data.toggleFavourite(MediaKind::movie, QStringLiteral("1")); // items 1 and 31: not shown
    data.toggleFavourite(MediaKind::movie, QStringLiteral("4")); // off again: rows 2 and 17
    data.saveResume(MediaSnapshot::keyFor(MediaKind::movie, QStringLiteral("6")), std::nullopt, 45min, 90min); // rows 3, 18
    data.saveResume(MediaSnapshot::keyFor(MediaKind::series, QStringLiteral("8")), std::nullopt, 45min, 90min); // not a film
    grid.updateUserData(&data);
    EXPECT_EQ(reset.count(), 0);
    // Three film ids with two rows each: "0" gives 0 and 15, "4" gives 2 and 17, "6" gives 3 and
    // 18. Film "1" is items 1 and 31, both odd, and adds nothing.
    EXPECT_EQ(changedRows(changed), (QList<int>{0, 2, 3, 15, 17, 18}));
    EXPECT_TRUE(favourite(0) && favourite(15));
    EXPECT_FALSE(favourite(2) || favourite(17));
    EXPECT_DOUBLE_EQ(progress(3).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(progress(18).toDouble(), 0.5);
    // Row 4 is film "8". The resume point saved above belongs to the series of that id and must
    // not reach the film.
    EXPECT_FALSE(progress(4).isValid());

    changed.clear();
    // The user data is the same as at the last call, and the grid compares against what it already
    // shows.
    grid.updateUserData(&data);
    EXPECT_EQ(changed.count(), 0) << "nothing changed";

    // Watched to the end: the point goes, and so does the bar.
    data.saveResume(MediaSnapshot::keyFor(MediaKind::movie, QStringLiteral("6")), std::nullopt, 89min, 90min);
    grid.updateUserData(&data);
    EXPECT_EQ(changedRows(changed), (QList<int>{3, 18}));
    // An invalid value means no bar at all, which differs from a bar at zero.
    EXPECT_FALSE(progress(3).isValid());

    // Another viewer without user data: every heart goes with the new rows.
    grid.setMovies(&films, &keys, rows, nullptr);
    for (int r = 0; r < grid.rowCount(); ++r)
        EXPECT_FALSE(favourite(r)) << r;
}
