// Remembered items of a locked category, on a real session against the test panel: the dashboard
// rows, the easy screen's tiles and the search page leave them out for a restricted viewer
// always and for an open one until the PIN is entered; an item whose list has not come in yet is
// held back, never shown and then taken away; and no path opens a hidden item.
#include "../vod/ready_session.h"

#include "data/models/parental_controls.h"
#include "data/repo/viewer_repository.h"
#include "features/easy/easy_screen.h"
#include "features/home/dashboard_screen.h"
#include "features/home/remembered_locks.h"
#include "features/home/snapshot_opener.h"
#include "features/search/search_state.h"
#include "ui/navigation_stack.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const QString kPin = QStringLiteral("2468");
// Every film and series in a category of its own half: 1 and 2 fall into different categories.
const PanelOptions kPanel{.user = QStringLiteral("u"), .password = QStringLiteral("p"), .live = 30, .movies = 12, .series = 12};

QStringList titles(const SnapshotRowModel& row)
{
    QStringList out;
    for (const SnapshotRowItem& item : row.items())
        out << item.snapshot.title;
    return out;
}

template <class T> QStringList names(const SearchLaneOf<T>& lane)
{
    QStringList out;
    for (const T& item : lane.results())
        out << item.name;
    return out;
}

class LockedItemsTest : public ReadySessionTest {
protected:
    void setPin()
    {
        AppSettings s = session->settings();
        s.parental.pin = ParentalPin::create(kPin);
        await(session->updateSettings(s));
    }

    // What the active viewer leaves behind: for each of channels, films, series, episodes and a
    // catch-up programme one item in a locked category ("… 1") and one in an open one ("… 2").
    void remember()
    {
        UserDataRepository& data = session->userData();
        // The locked items are the newest: the banner has to pass over them.
        for (int i : {2, 1}) {
            const QString n = QString::number(i);
            data.remember({.id = n, .kind = MediaKind::live, .title = QStringLiteral("Channel ") + n});
            data.toggleFavourite(MediaKind::live, n);
            data.noteChannelWatched(n);

            const QString film = QString::number(10000 + i);
            data.remember({.id = film, .kind = MediaKind::movie, .title = QStringLiteral("Film ") + n,
                           .streamId = film, .ext = QStringLiteral("mkv")});
            data.toggleFavourite(MediaKind::movie, film);
            data.saveResume(QStringLiteral("movie:") + film, QStringLiteral("Film ") + n, 20min, 100min);
            clock->advance(10);

            const QString series = QString::number(20000 + i);
            data.remember({.id = series, .kind = MediaKind::series, .title = QStringLiteral("Series ") + n});
            data.toggleFavourite(MediaKind::series, series);
            // An episode, remembered under its own key with its series' identity.
            const QString episode = QStringLiteral("episode:") + QString::number(300011 + 100 * i);
            data.remember({.id = series, .kind = MediaKind::series, .title = QStringLiteral("Series %1 - S1E1").arg(i),
                           .subtitle = QStringLiteral("Series ") + n, .streamId = QString::number(300011 + 100 * i),
                           .ext = QStringLiteral("mp4")},
                          episode);
            data.saveResume(episode, QStringLiteral("Series %1 - S1E1").arg(i), 10min, 45min);
            clock->advance(10);

            // A catch-up programme of the channel.
            const QString catchup = QStringLiteral("catchup:%1:1700000000000").arg(i);
            data.remember({.id = n, .kind = MediaKind::live, .title = QStringLiteral("Programme on ") + n}, catchup);
            data.saveResume(catchup, QStringLiteral("Programme on ") + n, 5min, 60min);
            clock->advance(1000);
        }
        data.setCategoryLocked(MediaKind::live, QStringLiteral("1"), true);
        data.setCategoryLocked(MediaKind::movie, QStringLiteral("101"), true);
        data.setCategoryLocked(MediaKind::series, QStringLiteral("201"), true);
        settleUserData();
    }

    void search(SearchScreenState& s, const QString& query)
    {
        s._onChanged(query);
        clock->advance(SearchScreenState::debounceMs);
        EXPECT_TRUE(spinUntil([&] {
            for (SearchLane* lane : s.lanes())
                if (lane->waiting() || lane->opening() || !lane->hasIndex())
                    return false;
            return true;
        }, 60000)) << "waited for every search lane to open its index";
    }

    NavigationStack navigation;
};

} // namespace

TEST_F(LockedItemsTest, LockedItemsAreHiddenEverywhereUntilThePinUnlocksAnOpenViewer)
{
    startSession(kPanel);
    setPin();

    struct Surface {
        const char* name;
        std::function<QStringList()> shown;
        QString locked; // in a locked category
        QString open;   // in an open one: always shown
    };
    for (const bool restricted : {false, true}) {
        SCOPED_TRACE(restricted ? "restricted viewer" : "open viewer");
        if (restricted) {
            const std::optional<Viewer> kid = await(session->viewers().add(QStringLiteral("Kid"), true));
            ASSERT_TRUE(kid);
            await(session->switchViewer(kid->id));
        }
        ASSERT_FALSE(session->parentalUnlocked());
        remember();

        auto locks = std::make_unique<RememberedLocks>(session.get());
        DashboardScreen dashboard(&session->userData(), locks.get());
        QObject::connect(session.get(), &Session::changed, &dashboard, &DashboardScreen::refresh);
        EasyScreen easy(*session, &navigation, text, *clock, {});
        QAbstractItemModelTester tester(&easy.tiles(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        SearchScreenState finder(*session, text, *clock);

        const Surface surfaces[] = {
            {"dashboard: favourite channels", [&] { return titles(*dashboard.favouriteChannelsRow()); }, "Channel 1", "Channel 2"},
            {"dashboard: recently watched", [&] { return titles(*dashboard.recentChannelsRow()); }, "Channel 1", "Channel 2"},
            {"dashboard: continue watching, films", [&] { return titles(*dashboard.continueRow()); }, "Film 1", "Film 2"},
            {"dashboard: continue watching, episodes", [&] { return titles(*dashboard.continueRow()); }, "Series 1 - S1E1", "Series 2 - S1E1"},
            {"dashboard: continue watching, catch-up", [&] { return titles(*dashboard.continueRow()); }, "Programme on 1", "Programme on 2"},
            {"dashboard: favourite films", [&] { return titles(*dashboard.favouriteMoviesRow()); }, "Film 1", "Film 2"},
            {"dashboard: favourite series", [&] { return titles(*dashboard.favouriteSeriesRow()); }, "Series 1", "Series 2"},
            {"easy tiles: channels", [&] { return titles(easy.tiles()); }, "Channel 1", "Channel 2"},
            {"easy tiles: films", [&] { return titles(easy.tiles()); }, "Film 1", "Film 2"},
            {"easy tiles: series", [&] { return titles(easy.tiles()); }, "Series 1", "Series 2"},
            {"search: channels", [&] { search(finder, QStringLiteral("Channel")); return names(finder.live()); }, "Channel 1", "Channel 2"},
            {"search: films", [&] { search(finder, QStringLiteral("Film")); return names(finder.movies()); }, "Film 1", "Film 2"},
            {"search: series", [&] { search(finder, QStringLiteral("Series")); return names(finder.series()); }, "Series 1", "Series 2"},
        };
        // The lists a lock needs come in by themselves; until then the items wait.
        ASSERT_TRUE(spinUntil([&] {
            return dashboard.favouriteChannelsRow()->count() > 0 && dashboard.favouriteMoviesRow()->count() > 0
                && dashboard.favouriteSeriesRow()->count() > 0 && easy.tiles().count() >= 3;
        }, 60000))
            << "waited for the lists that decide the locks";

        for (const Surface& s : surfaces) {
            SCOPED_TRACE(s.name);
            const QStringList shown = s.shown();
            EXPECT_TRUE(shown.contains(s.open)) << shown.join(QStringLiteral(", ")).toStdString();
            EXPECT_FALSE(shown.contains(s.locked)) << shown.join(QStringLiteral(", ")).toStdString();
        }
        // The banner leads with the newest point that is not hidden.
        EXPECT_EQ(dashboard.heroTitle(), QStringLiteral("Programme on 2"));

        session->unlockParental();
        settleUserData();
        for (const Surface& s : surfaces) {
            SCOPED_TRACE(std::string(s.name) + ", after the PIN");
            const QStringList shown = s.shown();
            EXPECT_TRUE(shown.contains(s.open)) << shown.join(QStringLiteral(", ")).toStdString();
            // A restricted viewer never sees a locked category; an open one does once unlocked.
            EXPECT_EQ(shown.contains(s.locked), !restricted) << shown.join(QStringLiteral(", ")).toStdString();
        }
        EXPECT_EQ(dashboard.heroTitle(), restricted ? QStringLiteral("Programme on 2") : QStringLiteral("Programme on 1"));
        finder.close();
    }
}

TEST_F(LockedItemsTest, ItemsWaitForTheirListAndNoPathOpensAHiddenOne)
{
    startSession(kPanel);
    setPin();
    remember();
    // The channel list is held back by the panel until released.
    panel->setFault(PanelFault::hold, QStringLiteral("get_live_streams"), 1);

    RememberedLocks locks(session.get());
    DashboardScreen dashboard(&session->userData(), &locks);
    QSignalSpy removed(dashboard.favouriteChannelsRow(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(dashboard.favouriteChannelsRow(), &QAbstractItemModel::rowsInserted);
    SnapshotOpener opener(session.get(), &navigation, text, nullptr, &locks);
    QSignalSpy pushed(&navigation, &NavigationStack::pushed);
    QSignalSpy messages(&opener, &SnapshotOpener::message);

    ASSERT_TRUE(spinUntil([&] { return panel->apiRequests(QStringLiteral("get_live_streams")) >= 1; }, 20000))
        << "waited for the channel list to be asked for";
    EXPECT_EQ(dashboard.favouriteChannelsRow()->count(), 0) << "no channel before its list says it may show";
    EXPECT_EQ(dashboard.recentChannelsRow()->count(), 0);

    // Opening a remembered channel waits for the list as well.
    const MediaSnapshot lockedChannel{.id = QStringLiteral("1"), .kind = MediaKind::live, .title = QStringLiteral("Channel 1")};
    auto opening = launch([](SnapshotOpener* o, MediaSnapshot s) -> QCoro::Task<Unit> {
        co_await o->open(s, false);
        co_return Unit{};
    }(&opener, lockedChannel));
    EXPECT_FALSE(opening->has_value());

    panel->server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return titles(*dashboard.favouriteChannelsRow()) == QStringList{"Channel 2"}; }, 60000))
        << "saw " << titles(*dashboard.favouriteChannelsRow()).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(removed.count(), 0) << "nothing was shown and then taken away";
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_TRUE(spinUntil([&] { return opening->has_value(); }));
    EXPECT_EQ(pushed.count(), 0) << "the locked channel opens nothing";

    // Every other path to a hidden item opens nothing either: a stored film, an episode, a
    // catch-up programme, a series fetched by its bare identity; the open ones still open.
    struct Case {
        const char* name;
        MediaSnapshot snapshot;
        bool opens;
    };
    const Case cases[] = {
        {"film", {.id = QStringLiteral("10001"), .kind = MediaKind::movie, .title = QStringLiteral("Film 1"), .streamId = QStringLiteral("10001"), .ext = QStringLiteral("mkv")}, false},
        {"film by identity", {.id = QStringLiteral("movie:10001"), .kind = MediaKind::movie, .title = QStringLiteral("Film 1")}, false},
        {"episode", *session->userData().snapshotFor(QStringLiteral("episode:300111")), false},
        {"catch-up", *session->userData().snapshotFor(QStringLiteral("catchup:1:1700000000000")), false},
        {"series", {.id = QStringLiteral("20001"), .kind = MediaKind::series, .title = QStringLiteral("Series 1")}, false},
        {"open film", {.id = QStringLiteral("10002"), .kind = MediaKind::movie, .title = QStringLiteral("Film 2"), .streamId = QStringLiteral("10002"), .ext = QStringLiteral("mkv")}, true},
        {"open channel", {.id = QStringLiteral("2"), .kind = MediaKind::live, .title = QStringLiteral("Channel 2")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = int(pushed.count());
        const int said = int(messages.count());
        auto done = launch([](SnapshotOpener* o, MediaSnapshot s) -> QCoro::Task<Unit> {
            co_await o->open(s, false);
            co_return Unit{};
        }(&opener, c.snapshot));
        if (c.opens) {
            ASSERT_TRUE(spinUntil([&] { return int(pushed.count()) == before + 1; }, 60000));
            navigation.popToRoot();
        }
        ASSERT_TRUE(spinUntil([&] { return done->has_value(); }, 60000)) << "waited for the opening to end";
        EXPECT_EQ(int(pushed.count()), before + (c.opens ? 1 : 0));
        EXPECT_EQ(int(messages.count()), said) << "refused as the lists refuse: without a word";
    }
}

// The viewer's only favourite is a film, and a film category is locked: while the film list that
// tells whether the favourite may show is loading, and for good when it cannot be loaded, the easy
// screen shows the channels it can judge; the favourite alone once its list lets it show.
TEST_F(LockedItemsTest, TheEasyScreenShowsWhatItCanJudgeWhileAFavouriteWaits)
{
    startSession(kPanel);
    setPin();
    UserDataRepository& data = session->userData();
    data.remember({.id = QStringLiteral("10002"), .kind = MediaKind::movie, .title = QStringLiteral("Film 2"),
                   .streamId = QStringLiteral("10002"), .ext = QStringLiteral("mkv")});
    data.toggleFavourite(MediaKind::movie, QStringLiteral("10002"));
    data.setCategoryLocked(MediaKind::movie, QStringLiteral("101"), true);
    settleUserData();
    // The failed load first: it leaves no film list behind for the next screen to read.
    for (const PanelFault fault : {PanelFault::serverError, PanelFault::hold}) {
        SCOPED_TRACE(fault == PanelFault::hold ? "film list loading" : "film list failed");
        panel->setFault(fault, QStringLiteral("get_vod_streams"), 1);
        const int asked = panel->apiRequests(QStringLiteral("get_vod_streams"));
        EasyScreen screen(*session, &navigation, text, *clock, {});
        ASSERT_TRUE(spinUntil([&] { return panel->apiRequests(QStringLiteral("get_vod_streams")) > asked; }, 20000))
            << "waited for the film list to be asked for";
        ASSERT_TRUE(spinUntil([&] { return screen.tiles().count() == 30; }, 60000))
            << "saw " << titles(screen.tiles()).join(QStringLiteral(", ")).toStdString();
        EXPECT_FALSE(titles(screen.tiles()).contains(QStringLiteral("Film 2")));
        if (fault == PanelFault::hold) {
            panel->server().releaseHeld();
            ASSERT_TRUE(spinUntil([&] { return titles(screen.tiles()) == QStringList{QStringLiteral("Film 2")}; }, 60000))
                << "saw " << titles(screen.tiles()).join(QStringLiteral(", ")).toStdString();
        } else {
            spinUntil([] { return false; }, 200);
            EXPECT_EQ(screen.tiles().count(), 30) << "the channels stay when the film list could not be loaded";
        }
    }
}

TEST_F(LockedItemsTest, AnOpeningThatIsStillFetchingItsDetailTakesNoSecond)
{
    startSession(kPanel);
    panel->setFault(PanelFault::hold, QStringLiteral("get_series_info"));
    SnapshotOpener opener(session.get(), &navigation, text);
    QSignalSpy pushed(&navigation, &NavigationStack::pushed);
    const MediaSnapshot series{.id = QStringLiteral("20002"), .kind = MediaKind::series, .title = QStringLiteral("Series 2")};
    opener.openLater(series, false);
    ASSERT_TRUE(spinUntil([&] { return panel->apiRequests(QStringLiteral("get_series_info")) >= 1; }, 20000));
    EXPECT_TRUE(opener.deciding());
    opener.openLater(series, false); // a held Enter repeats
    opener.openLater(series, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_series_info")), 1) << "no second fetch";
    panel->clearFaults();
    panel->server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return pushed.count() >= 1; }, 60000)) << "waited for the series page";
    spinUntil([&] { return pushed.count() >= 2; }, 300);
    EXPECT_EQ(pushed.count(), 1);
    EXPECT_EQ(navigation.depth(), 1);
    EXPECT_FALSE(opener.deciding());
    navigation.popToRoot();
}
