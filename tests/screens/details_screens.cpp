// The film and series pages, the search page and the downloads page in the app's frame: every
// rendering, the keys, playing with Enter, the download control through a real download from
// the test panel, the search's settling on the session's clock, and the downloads reached from
// the failure page.
#include "screen_harness.h"

#include "async_test.h"
#include "data/downloads/download_manager.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/search/search_state.h"
#include "ui/navigation_stack.h"
#include "ui/quick/focus_navigator.h"

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const QUrl kMoviePage(QStringLiteral("qrc:/Tavrin/Vod/MovieDetailScreen.qml"));
const QUrl kSeriesPage(QStringLiteral("qrc:/Tavrin/Vod/SeriesDetailScreen.qml"));
const QUrl kSearchPage(QStringLiteral("qrc:/Tavrin/Search/SearchScreen.qml"));
const QUrl kDownloadsPage(QStringLiteral("qrc:/Tavrin/Downloads/DownloadsScreen.qml"));
const QUrl kPlayerPage(QStringLiteral("qrc:/Tavrin/Player/PlayerScreen.qml"));

// The pages' own panel: series 1 has specials; a query of "10" finds a channel, a film and a
// series.
TestPanel& panel()
{
    static TestPanel* p = [] {
        auto* made = new TestPanel(PanelOptions{.live = 30, .movies = 30, .series = 12, .demoArtwork = true, .specials = true});
        made->listen();
        return made;
    }();
    return *p;
}

QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

void typeInto(QWindow* window, const char* letters)
{
    for (const char* c = letters; *c; ++c)
        QTest::keyClick(window, *c);
    QCoreApplication::processEvents();
}

// The session of one test on the pages' panel; the pages that use it are left before it ends,
// and the panel's faults end with it.
struct Pages {
    explicit Pages(std::function<void()> leavePages) : session(panel(), ScreenSession::Start::connects), _leave(std::move(leavePages)) {}
    ~Pages()
    {
        _leave();
        panel().clearFaults();
        panel().server().releaseHeld();
    }
    Session& live() { return session.session(); }
    void settleUserData() { session.clock().advance(UserDataRepository::notifyDelayMs + 1); }
    Movie filmWithFile()
    {
        auto films = await(live().catalog().movies());
        for (const Movie& m : films.value())
            if (m.containerExtension == QStringLiteral("mp4"))
                return m;
        return films.value().front();
    }
    ScreenSession session;

private:
    std::function<void()> _leave;
};

// The film page's download control is in that state once the manager has announced it.
bool controlIs(QQuickItem* button, const char* state)
{
    return spinUntil([&] {
        QObject* control = button ? button->property("control").value<QObject*>() : nullptr;
        return control && control->property("state").toString() == QLatin1String(state);
    }, 60000);
}

} // namespace

// The player's page is another feature's: until it stands, opening it only logs that its file
// is missing. Leaves it and waits until the page below shows again.
static void leavePlayer(NavigationStack& navigation, QQuickItem* root, QStringList& warnings)
{
    navigation.pop();
    auto* pages = findItem(root, QStringLiteral("pages"));
    spinUntil([&] { return pages && !pages->property("busy").toBool(); });
    warnings.removeIf([](const QString& w) { return w.contains(QStringLiteral("PlayerScreen.qml")); });
}

TEST_F(Screens, FilmDetailRendersAndPlaysWithEnter)
{
    Pages pages([] { Screens::leaveAllPages(); });
    ASSERT_TRUE(pages.session.ok());
    useSession(pages.session);
    const Movie film = pages.filmWithFile();
    // 20 minutes into two hours: resume, start over and the poster's bar.
    pages.live().userData().saveResume(QStringLiteral("movie:") + film.streamId, std::nullopt, 20min, 2h);
    pages.settleUserData();
    showPage(kMoviePage, {{QStringLiteral("movie"), QVariant::fromValue(film)}});
    ASSERT_TRUE(spinUntil([&] { return !item("detailBusy")->isVisible(); }, 30000));
    EXPECT_TRUE(item("startOverButton")->isVisible());
    EXPECT_TRUE(item("detailProgress")->isVisible());
    EXPECT_TRUE(text(item("playButton")).contains(QStringLiteral("20:00")));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("film-detail-resume"), v,
              {"movieDetailPage", "detailTitle", "detailFacts", "playButton", "startOverButton", "downloadButton", "favouriteButton"});
    }

    // The keys: the play button has the focus; onward reaches start over, Enter plays.
    apply(Variant{QSize(1280, 720), true, "en"});
    ASSERT_TRUE(spinUntil([&] { return focused() == item("playButton"); }));
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), item("startOverButton"));
    key(Qt::Key_Return);
    EXPECT_EQ(navigation().top(), kPlayerPage) << "start over opens the player";
    leavePlayer(navigation(), s->view.contentItem(), s->warnings);

    // The heart: the tooltip's text follows it.
    const QString before = item("favouriteButton")->property("tooltip").toString();
    QMetaObject::invokeMethod(item("favouriteButton"), "clicked");
    EXPECT_NE(item("favouriteButton")->property("tooltip").toString(), before);
}

TEST_F(Screens, FilmDownloadControlThroughARealDownload)
{
    Pages pages([] { Screens::leaveAllPages(); });
    ASSERT_TRUE(pages.session.ok());
    useSession(pages.session);
    const Movie film = pages.filmWithFile();
    showPage(kMoviePage, {{QStringLiteral("movie"), QVariant::fromValue(film)}});
    ASSERT_TRUE(spinUntil([&] { return !item("detailBusy")->isVisible(); }, 30000));
    ASSERT_TRUE(controlIs(item("downloadControl"), "none"));
    item("downloadButton")->forceActiveFocus(Qt::TabFocusReason);

    // Added; the stream is held, so it stays in progress.
    panel().setFault(PanelFault::hold, QStringLiteral("stream"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        QObject* control = item("downloadControl")->property("control").value<QObject*>();
        const QString state = control ? control->property("state").toString() : QString();
        return state == QLatin1String("queued") || state == QLatin1String("downloading");
    }, 30000));
    EXPECT_TRUE(item("downloadRing")->isVisible());
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("film-detail-downloading"), v, {"movieDetailPage", "playButton", "downloadButton", "downloadRing"});
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    item("downloadButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return); // pause
    ASSERT_TRUE(controlIs(item("downloadControl"), "paused"));
    panel().clearFaults();
    panel().server().releaseHeld();
    item("downloadButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return); // resume
    ASSERT_TRUE(controlIs(item("downloadControl"), "done"));
    EXPECT_TRUE(item("downloadDone")->isVisible());
    EXPECT_FALSE(item("downloadButton")->isVisible());

    // Deleting asks first: Escape keeps the download, "common.delete" removes it.
    item("deleteDownload")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return focused() == item("cancelDelete"); }));
    key(Qt::Key_Escape);
    spinUntil([] { return false; }, 300);
    EXPECT_TRUE(controlIs(item("downloadControl"), "done"));
    item("deleteDownload")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return focused() == item("cancelDelete"); }));
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), item("confirmDelete"));
    key(Qt::Key_Return);
    EXPECT_TRUE(controlIs(item("downloadControl"), "none"));
    EXPECT_FALSE(pages.live().downloads()->entryFor(QStringLiteral("movie:") + film.streamId).has_value());
}

TEST_F(Screens, SeriesDetailWithSpecialsSeasonsAndNextUp)
{
    Pages pages([] { Screens::leaveAllPages(); });
    ASSERT_TRUE(pages.session.ok());
    useSession(pages.session);
    auto list = await(pages.live().catalog().series());
    ASSERT_TRUE(list.isOk());
    std::optional<Series> withSpecials;
    for (const Series& s : list.value())
        if (s.name == QStringLiteral("Series 1"))
            withSpecials = s;
    ASSERT_TRUE(withSpecials);
    showPage(kSeriesPage, {{QStringLiteral("series"), QVariant::fromValue(*withSpecials)}});
    ASSERT_TRUE(spinUntil([&] { return findItem(s->view.contentItem(), QStringLiteral("episode_0")) != nullptr; }, 30000));
    // Specials come first and the page opens on them: next-up is their first episode.
    EXPECT_EQ(text(item("seasonChip_0")), s->text.call(QStringLiteral("vod.specials")));
    EXPECT_TRUE(text(item("nextUpButton")).contains(QStringLiteral("S00E01")));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("series-detail"), v,
              {"seriesDetailPage", "detailTitle", "detailFacts", "nextUpButton", "seasonChips", "seasonChip_0"});
        // The first chip stands at the reading start of the strip.
        QQuickItem* strip = item("seasonChips");
        const QRectF first = item("seasonChip_0")->mapRectToItem(strip, QRectF(0, 0, item("seasonChip_0")->width(), 1));
        if (QByteArray(v.language) == "ar")
            EXPECT_NEAR(first.right(), strip->width(), 1.0) << v.name().toStdString();
        else
            EXPECT_NEAR(first.left(), 0.0, 1.0) << v.name().toStdString();
    }

    apply(Variant{QSize(1280, 720), false, "en"});
    ASSERT_TRUE(spinUntil([&] { return focused() == item("nextUpButton"); }));
    key(Qt::Key_Return);
    EXPECT_EQ(navigation().top(), kPlayerPage) << "Enter plays next-up";
    leavePlayer(navigation(), s->view.contentItem(), s->warnings);
    // Back on the page, the button that played has the focus again, and shows it without a key.
    ASSERT_TRUE(spinUntil([&] { return focused() == item("nextUpButton"); }))
        << (focused() ? focused()->metaObject()->className() + std::string(" ") + focused()->objectName().toStdString() : "nothing");
    EXPECT_TRUE(item("nextUpButton")->property("visualFocus").toBool());

    // Choosing season 1 with the keys shows its three episodes.
    item("seasonChip_1")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return item("episodeList") && item("episodeList")->property("count").toInt() == 3; }));
    EXPECT_TRUE(text(item("episodeTitle")).startsWith(QStringLiteral("S01E01")));
    // A started episode shows its bar; the tile plays with Enter.
    const QString firstId = QStringLiteral("episode:%1").arg(300000 + 100 + 10 + 1);
    pages.live().userData().saveResume(firstId, std::nullopt, 30s, 2700s);
    pages.settleUserData();
    ASSERT_TRUE(spinUntil([&] { return item("episodeProgress")->isVisible(); }));
    for (const Variant& v : {Variant{QSize(1280, 720), true, "ar"}, Variant{QSize(600, 800), false, "ja"}}) {
        apply(v);
        // The focused tile brings itself into view.
        item("nextUpButton")->forceActiveFocus(Qt::TabFocusReason);
        item("episodeBody")->forceActiveFocus(Qt::TabFocusReason);
        spinUntil([] { return false; }, FocusNavigator::scrollMs + 200);
        check(QStringLiteral("series-detail-season1"), v, {"seriesDetailPage", "episode_0", "episodeProgress"});
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    item("episodeBody")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(navigation().top(), kPlayerPage);
}

// A season of several hundred episodes: the page opens with the tiles in view only, and loads
// only their thumbnails; the keys walk down the season, making the tiles as they come.
TEST_F(Screens, SeriesDetailMakesTheTilesOfABigSeasonAsTheyComeIntoView)
{
    constexpr int kEpisodes = 400;
    TestPanel big(PanelOptions{.live = 3, .movies = 2, .series = 2, .demoArtwork = true, .bigSeason = kEpisodes});
    ASSERT_TRUE(big.listen());
    ScreenSession ready(big, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    apply(Variant{QSize(1280, 720), true, "en"});
    auto list = await(ready.session().catalog().series());
    ASSERT_TRUE(list.isOk());
    std::optional<Series> longRunning;
    for (const Series& one : list.value())
        if (one.name == QStringLiteral("Series 2"))
            longRunning = one;
    ASSERT_TRUE(longRunning);
    showPage(kSeriesPage, {{QStringLiteral("series"), QVariant::fromValue(*longRunning)}});
    ASSERT_TRUE(spinUntil([&] { return item("episodeList") && item("episodeList")->property("count").toInt() == kEpisodes; }, 30000))
        << "the season's episodes are listed";
    QQuickItem* episodes = item("episodeList");
    auto made = [&] {
        int n = 0;
        for (QQuickItem* child : episodes->property("contentItem").value<QQuickItem*>()->childItems())
            n += child->objectName().startsWith(QLatin1String("episode_")) ? 1 : 0;
        return n;
    };
    settle();
    EXPECT_LT(made(), 12) << "only the tiles in view are made";
    EXPECT_LT(big.iconRequests(QStringLiteral("episode")), 12) << "only their thumbnails are loaded";
    check(QStringLiteral("series-detail-big-season"), Variant{QSize(1280, 720), true, "en"}, {"seriesDetailPage", "nextUpButton", "seasonChips"});

    // By the keys from next-up down into the tiles, then forty down.
    ASSERT_TRUE(spinUntil([&] { return focused() == item("nextUpButton"); }));
    for (int i = 0; i < 3 && !(focused() && focused()->objectName() == QLatin1String("episodeBody")); ++i)
        key(Qt::Key_Down);
    ASSERT_TRUE(focused() && focused()->objectName() == QLatin1String("episodeBody")) << (focused() ? focused()->objectName().toStdString() : "nothing");
    EXPECT_TRUE(findItem(episodes, QStringLiteral("episode_0"))->isAncestorOf(focused()));
    for (int i = 0; i < 40; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(episodes->property("currentIndex").toInt(), 40);
    QQuickItem* fortieth = findItem(episodes, QStringLiteral("episode_40"));
    ASSERT_TRUE(fortieth);
    EXPECT_TRUE(fortieth->isAncestorOf(focused()));
    spinUntil([] { return false; }, FocusNavigator::scrollMs + 200);
    settle();
    const QRectF shown = fortieth->mapRectToScene(QRectF(0, 0, fortieth->width(), fortieth->height()));
    EXPECT_TRUE(QRectF(0, 0, 1280, 720).contains(shown)) << "the focused tile is in view: " << shown.y();
    EXPECT_LT(made(), 20);
    // About fifty tiles were passed. A tile can be made twice: as the list's current tile ahead of
    // the page's scroll, or pushed out of view as the page above the list fills in, it is released
    // and its request cut, and made again when the page reaches it. So up to twice the tiles
    // passed, and still far from the season's 400.
    EXPECT_LT(big.iconRequests(QStringLiteral("episode")), 110) << "the thumbnails of the tiles passed, not the season's";
    check(QStringLiteral("series-detail-big-season-40"), Variant{QSize(1280, 720), true, "en"}, {"seriesDetailPage", "episode_40"});

    // Enter plays that episode; back from the player, its tile has the focus again.
    key(Qt::Key_Return);
    ASSERT_EQ(navigation().top(), kPlayerPage);
    leavePlayer(navigation(), s->view.contentItem(), s->warnings);
    ASSERT_TRUE(spinUntil([&] { return focused() && findItem(episodes, QStringLiteral("episode_40"))->isAncestorOf(focused()); }))
        << "the focus is on " << (focused() ? focused()->objectName().toStdString() : "nothing");
}

TEST_F(Screens, SearchSettlesOnTheClockFillsEveryLaneAndOpensWithEnter)
{
    Pages pages([] { Screens::leaveAllPages(); });
    ASSERT_TRUE(pages.session.ok());
    useSession(pages.session);
    showPage(kSearchPage);
    ASSERT_TRUE(spinUntil([&] { return focused() == item("searchInput"); }));
    typeInto(&s->view, "10");
    EXPECT_TRUE(item("clearButton")->isVisible()) << "the clear button stands at once";
    // Nothing before the text has settled.
    pages.session.clock().advance(SearchScreenState::debounceMs - 1);
    EXPECT_FALSE(item("searchResults")->isVisible());
    pages.session.clock().advance(1);
    ASSERT_TRUE(spinUntil([&] {
        QQuickItem* row = findItem(s->view.contentItem(), QStringLiteral("result_series_0"));
        return row && row->isVisible();
    }, 60000));
    ASSERT_TRUE(spinUntil([&] { return !item("sectionStatus")->isVisible(); }, 60000));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("search-lanes"), v,
              {"searchPage", "searchField", "clearButton", "sectionHeader_live", "result_live_0", "sectionHeader_movie",
               "result_movie_0"});
    }

    // Down leaves the field for the first result; Enter plays the channel.
    apply(Variant{QSize(1280, 720), true, "en"});
    item("searchInput")->forceActiveFocus(Qt::OtherFocusReason);
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), item("result_live_0"));
    key(Qt::Key_Return);
    EXPECT_EQ(navigation().top(), kPlayerPage);
    leavePlayer(navigation(), s->view.contentItem(), s->warnings);

    // A film opens its page.
    item("result_movie_0")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(navigation().top(), kMoviePage);
    leavePlayer(navigation(), s->view.contentItem(), s->warnings);

    // Nothing found: the empty view names the query.
    item("searchInput")->forceActiveFocus(Qt::OtherFocusReason);
    QTest::keyClick(&s->view, Qt::Key_A, Qt::ControlModifier);
    typeInto(&s->view, "zzqx");
    pages.session.clock().advance(SearchScreenState::debounceMs);
    ASSERT_TRUE(spinUntil([&] { return item("searchEmpty")->isVisible(); }));
    EXPECT_TRUE(text(findItem(item("searchEmpty"), QStringLiteral("message"))).contains(QStringLiteral("zzqx")));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("search-empty"), v, {"searchPage", "searchField", "searchEmpty"});
    }
}

TEST_F(Screens, DownloadsListEmptyAndOfflineFromTheFailurePage)
{
    Pages pages([] { Screens::leaveAllPages(); });
    ASSERT_TRUE(pages.session.ok());
    useSession(pages.session);
    // Empty first.
    showPage(kDownloadsPage);
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("downloads-empty"), v, {"downloadsPage", "downloadsTitle", "downloadsEmpty"});
    }

    // One finished film and one paused.
    auto films = await(pages.live().catalog().movies());
    std::vector<Movie> two;
    for (const Movie& m : films.value())
        if (m.containerExtension == QStringLiteral("mp4") && two.size() < 2)
            two.push_back(m);
    ASSERT_EQ(two.size(), 2u);
    DownloadManager& downloads = *pages.live().downloads();
    await(downloads.add(*DownloadEntry::forMovie(two[0], 5400)));
    ASSERT_TRUE(spinUntil([&] { return downloads.playableFile(QStringLiteral("movie:") + two[0].streamId).has_value(); }, 60000));
    panel().setFault(PanelFault::hold, QStringLiteral("stream"));
    await(downloads.add(*DownloadEntry::forMovie(two[1], 5400)));
    await(downloads.pause(QStringLiteral("movie:") + two[1].streamId));
    ASSERT_TRUE(spinUntil([&] { return downloads.entryFor(QStringLiteral("movie:") + two[1].streamId)->state() == DownloadState::paused; }));
    panel().clearFaults();
    panel().server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return findItem(s->view.contentItem(), QStringLiteral("downloadRow_1")) != nullptr; }));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("downloads-list"), v,
              {"downloadsPage", "downloadsUsed", "downloadRow_0", "downloadAction_0", "downloadDelete_0", "downloadRow_1"});        // The texts made in C++ follow the language.
        EXPECT_EQ(text(item("downloadsUsed")),
                  s->text.call(QStringLiteral("downloads.used"), {{QStringLiteral("size"), formatBytes(downloads.bytesOnDisk())}}))
            << v.name().toStdString();
    }
    // Newest first: the paused one leads and does nothing on Enter; the finished one plays.
    apply(Variant{QSize(1280, 720), true, "en"});
    item("downloadRow_0")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(navigation().top(), kDownloadsPage);
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), item("downloadRow_1"));
    key(Qt::Key_Return);
    EXPECT_EQ(navigation().top(), kPlayerPage);
    leavePlayer(navigation(), s->view.contentItem(), s->warnings);
    navigation().popToRoot();

    // The account fails: the failure page offers the downloads, which play offline.
    panel().setFault(PanelFault::wrongCredentials, QStringLiteral("auth"));
    await(pages.live().reconnect());
    ASSERT_EQ(pages.live().phase(), SessionPhase::failed);
    ASSERT_TRUE(spinUntil([&] {
        QQuickItem* button = findItem(s->view.contentItem(), QStringLiteral("watchDownloads"));
        return button && button->isVisible();
    }));
    panel().setFault(PanelFault::drop);
    // The failure page gives its first button the focus once it stands; then ours.
    spinUntil([] { return false; }, 200);
    item("watchDownloads")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), item("watchDownloads"));
    key(Qt::Key_Space);
    ASSERT_EQ(navigation().top(), kDownloadsPage);
    auto* stack = findItem(s->view.contentItem(), QStringLiteral("pages"));
    spinUntil([&] { return stack && !stack->property("busy").toBool(); });
    ASSERT_TRUE(spinUntil([&] { return findItem(s->view.contentItem(), QStringLiteral("downloadRow_1")) != nullptr; }));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("downloads-offline"), v, {"downloadsPage", "downloadRow_1"});
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    item("downloadRow_1")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(navigation().top(), kPlayerPage);
}
