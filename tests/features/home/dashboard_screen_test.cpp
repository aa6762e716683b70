// The dashboard's state over a real user-data repository on a temporary store: which rows show,
// the banner, progress only in the continue row, and updates in place when the user data changes.
#include "async_test.h"
#include "data/repo/user_data_repository.h"
#include "features/home/dashboard_screen.h"
#include "manual_clock.h"
#include "temp_dir.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// Each test starts with an empty store and drives the dashboard through the user data alone.
// Changes are not seen at once: a test makes them, calls announce(), and then reads the rows.
class DashboardScreenTest : public TempDirTest {
protected:
    void SetUp() override
    {
        auto opened = await(LocalStore::open(clock, path(QStringLiteral("store"))));
        ASSERT_TRUE(opened.isOk());
        store = opened.value();
        userData = std::make_unique<UserDataRepository>(store, QStringLiteral("p1_v1"));
        await(userData->load());
        // Created after the load has finished, so the dashboard first reads user data that is
        // complete.
        dashboard = std::make_unique<DashboardScreen>(userData.get());
        // The testers watch every row for the whole test and abort the run when a model breaks the
        // rules for item models, such as announcing a move that does not fit its rows.
        for (SnapshotRowModel* row : rows())
            testers.push_back(std::make_unique<QAbstractItemModelTester>(row, QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    // The dashboard goes first because it points to the user data. Pending changes are then
    // written out before the repository is disposed; it is null when SetUp failed early.
    void TearDown() override
    {
        dashboard.reset();
        if (userData) {
            await(userData->flushNow());
            userData->dispose();
        }
    }
    std::vector<SnapshotRowModel*> rows()
    {
        return {dashboard->continueRow(), dashboard->favouriteChannelsRow(), dashboard->recentChannelsRow(),
                dashboard->favouriteMoviesRow(), dashboard->favouriteSeriesRow()};
    }
    // Lets the user data announce its changes.
    void announce() { clock.advance(UserDataRepository::notifyDelayMs + 1); }

    void channel(const QString& id, const QString& name)
    {
        userData->remember(MediaSnapshot{.id = id, .kind = MediaKind::live, .title = name});
    }
    // Remembers a film and, when a position is given, saves a resume point in a length of 100
    // minutes, so 20min is a fraction of 0.2. Zero means no point, and the film stays out of the
    // continue row.
    void film(const QString& id, const QString& title, std::chrono::milliseconds at = 0ms)
    {
        userData->remember(MediaSnapshot{.id = id, .kind = MediaKind::movie, .title = title,
                                         .poster = QStringLiteral("http://127.0.0.1/") + id + QStringLiteral(".jpg"),
                                         .streamId = id, .ext = QStringLiteral("mkv")});
        if (at > 0ms)
            userData->saveResume(MediaSnapshot::keyFor(MediaKind::movie, id), title, at, 100min);
    }

    ManualClock clock{1'700'000'000'000'000};
    std::shared_ptr<LocalStore> store;
    std::unique_ptr<UserDataRepository> userData;
    std::unique_ptr<DashboardScreen> dashboard;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// Reads titles through the model's own data() call, as a view would, so row order and the title
// role are checked together.
QStringList titles(SnapshotRowModel* row)
{
    QStringList out;
    for (int r = 0; r < row->rowCount(); ++r)
        out << row->data(row->index(r), SnapshotRowModel::TitleRole).toString();
    return out;
}

TEST_F(DashboardScreenTest, NothingRememberedIsEmpty)
{
    EXPECT_TRUE(dashboard->empty());
    EXPECT_FALSE(dashboard->hasHero());
    for (SnapshotRowModel* row : rows())
        EXPECT_EQ(row->rowCount(), 0);
}

TEST_F(DashboardScreenTest, RowsFollowTheUserDataWithProgressOnlyInTheContinueRow)
{
    channel(QStringLiteral("1"), QStringLiteral("One"));
    channel(QStringLiteral("2"), QStringLiteral("Two"));
    userData->noteChannelWatched(QStringLiteral("1"));
    userData->noteChannelWatched(QStringLiteral("2"));
    userData->toggleFavourite(MediaKind::live, QStringLiteral("1"));
    film(QStringLiteral("10"), QStringLiteral("Older"), 20min);
    // Gives the second film a later time than the first; the continue row and the banner both put
    // the newest point first.
    clock.advance(1000);
    film(QStringLiteral("11"), QStringLiteral("Newer"), 50min);
    userData->toggleFavourite(MediaKind::movie, QStringLiteral("10"));
    // A point without a snapshot stays out of the row but still leads the banner when newest.
    QSignalSpy changed(dashboard.get(), &DashboardScreen::changed);
    announce();

    EXPECT_FALSE(dashboard->empty());
    // Just a lower bound: how many changes share one notification is not laid down here.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(titles(dashboard->continueRow()), (QStringList{"Newer", "Older"}));
    // 50 of 100 minutes. The tolerance allows for rounding in the division.
    EXPECT_NEAR(dashboard->continueRow()->data(dashboard->continueRow()->index(0), SnapshotRowModel::ProgressRole).toDouble(), 0.5, 1e-9);
    EXPECT_EQ(titles(dashboard->favouriteChannelsRow()), QStringList{"One"});
    EXPECT_EQ(titles(dashboard->recentChannelsRow()), (QStringList{"Two", "One"}));
    EXPECT_EQ(titles(dashboard->favouriteMoviesRow()), QStringList{"Older"});
    // This film has a resume point at 20 minutes, yet outside the continue row its progress reads
    // -1, which stands for none.
    EXPECT_EQ(dashboard->favouriteMoviesRow()->data(dashboard->favouriteMoviesRow()->index(0), SnapshotRowModel::ProgressRole).toDouble(), -1.0);
    EXPECT_EQ(titles(dashboard->favouriteSeriesRow()), QStringList{});

    EXPECT_TRUE(dashboard->hasHero());
    EXPECT_EQ(dashboard->heroTitle(), QStringLiteral("Newer"));
    EXPECT_EQ(dashboard->heroPoster(), QStringLiteral("http://127.0.0.1/11.jpg"));
    EXPECT_NEAR(dashboard->heroFraction(), 0.5, 1e-9);
    ASSERT_TRUE(dashboard->heroSnapshot());
    EXPECT_EQ(dashboard->heroSnapshot()->id, QStringLiteral("11"));
}

TEST_F(DashboardScreenTest, ChangesUpdateRowsInPlaceWithoutReset)
{
    channel(QStringLiteral("1"), QStringLiteral("One"));
    channel(QStringLiteral("2"), QStringLiteral("Two"));
    channel(QStringLiteral("3"), QStringLiteral("Three"));
    // The clock stands still between these calls, so the order Three, Two, One comes from the
    // order of the calls and not from different times.
    for (const char* id : {"1", "2", "3"})
        userData->noteChannelWatched(QString::fromLatin1(id));
    film(QStringLiteral("10"), QStringLiteral("Film"), 20min);
    announce();
    ASSERT_EQ(titles(dashboard->recentChannelsRow()), (QStringList{"Three", "Two", "One"}));

    SnapshotRowModel* recent = dashboard->recentChannelsRow();
    SnapshotRowModel* cont = dashboard->continueRow();
    // The spies start after the first fill, so they count just what the next announcement does to
    // rows that already exist.
    QSignalSpy resets(recent, &QAbstractItemModel::modelReset);
    QSignalSpy moves(recent, &QAbstractItemModel::rowsMoved);
    QSignalSpy progress(cont, &QAbstractItemModel::dataChanged);
    QSignalSpy contResets(cont, &QAbstractItemModel::modelReset);

    // Channel 1 is in the list already: it must move from last place to first, as one row move,
    // and not appear twice.
    userData->noteChannelWatched(QStringLiteral("1")); // back to the front
    userData->saveResume(QStringLiteral("movie:10"), QStringLiteral("Film"), 60min, 100min);
    announce();
    EXPECT_EQ(titles(recent), (QStringList{"One", "Three", "Two"}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(contResets.count(), 0);
    // The film keeps its row and reports one data change as its progress goes from 0.2 to 0.6. A
    // reset would make a view lose its scroll position and selection.
    ASSERT_EQ(progress.count(), 1);
    EXPECT_NEAR(cont->data(cont->index(0), SnapshotRowModel::ProgressRole).toDouble(), 0.6, 1e-9);

    // Finished: the point goes, and with it the banner.
    userData->saveResume(QStringLiteral("movie:10"), QStringLiteral("Film"), 99min, 100min);
    announce();
    EXPECT_EQ(cont->rowCount(), 0);
    EXPECT_FALSE(dashboard->hasHero());
    // The three recently watched channels still fill a row, so losing the banner does not make the
    // dashboard empty.
    EXPECT_FALSE(dashboard->empty());
}

TEST_F(DashboardScreenTest, BannerWithoutSnapshotShowsThePointsLabelAndOpensNothing)
{
    // Saves a point for a film that was never remembered, so its label is the one text the banner
    // can show.
    userData->saveResume(QStringLiteral("movie:77"), QStringLiteral("Remembered label"), 10min, 100min);
    announce();
    EXPECT_TRUE(dashboard->hasHero());
    EXPECT_EQ(dashboard->heroTitle(), QStringLiteral("Remembered label"));
    // Without a snapshot there is nothing to open, and the continue row, which is built from
    // snapshots, leaves the point out.
    EXPECT_FALSE(dashboard->heroSnapshot());
    EXPECT_EQ(dashboard->continueRow()->rowCount(), 0);
}

} // namespace
