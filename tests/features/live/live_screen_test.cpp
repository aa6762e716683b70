// The live tab and its guide sheet over a real session on a temporary store against the test
// panel.
#include "async_test.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/profile_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/live/channel_guide_sheet.h"
#include "features/live/filter_sheet.h"
#include "features/live/live_screen.h"
#include "l10n/app_text.h"
#include "manual_clock.h"
#include "state/session.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Each test calls start() first, which builds clock, panel, session, profile and screen in that
// order, since each later one needs those before it. TearDown() takes them apart the other way
// round. The tests then act through the screen and move the manual clock by hand wherever a quiet
// time or a retry has to pass.
class LiveScreenTest : public TempDirTest {
protected:
    void start(int live = 40)
    {
        log().clear();
        // The wall time in milliseconds is multiplied by 1000, so the clock is set in
        // microseconds. From here on it moves when a test advances it.
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        panel = std::make_unique<TestPanel>(PanelOptions{.user = "u", .password = "p", .live = live, .movies = 30, .series = 6});
        ASSERT_TRUE(panel->listen());
        SessionOptions options;
        options.clock = clock.get();
        options.appSupportFolder = path();
        session = std::make_unique<Session>(options);
        await(session->start());
        Profile p;
        p.id = QStringLiteral("p_live");
        p.name = QStringLiteral("Live");
        p.kind = PlaylistKind::xtream;
        p.baseUrl = QUrl(panel->baseUrl());
        p.username = QStringLiteral("u");
        p.password = QStringLiteral("p");
        p.createdAt = LocalDateTime::now(*clock);
        ASSERT_TRUE(await(session->profiles().save(p)).isOk());
        await(session->use(p));
        ASSERT_EQ(session->phase(), SessionPhase::ready);
        screen = std::make_unique<LiveScreen>(*session, text, *clock);
        // Channels and categories load separately and both are needed before a test can look at
        // rows or the pane. The long limit leaves room for the test that starts with 50000
        // channels.
        ASSERT_TRUE(spinUntil([&] {
            return screen->channelLoad().hasValue() && screen->categoryLoad().hasValue();
        }, 30000));
        // A loaded channel list is not yet a full row count, as the rows reach the model in
        // pieces. Tests that read rowCount() straight after start() rely on this wait.
        ASSERT_TRUE(spinUntil([&] { return !screen->list().arriving(); })) << "rows so far: " << screen->list().rowCount();
    }
    void TearDown() override
    {
        // The sheet was given the screen's guide controller and the session, so it goes before
        // both. The null checks cover a start() that stopped at a failed ASSERT before making the
        // screen or the session.
        sheet.reset();
        if (screen)
            screen->dispose();
        screen.reset();
        if (session)
            session->dispose();
        // The condition is never true, so this runs the event loop for the full 30 ms and lets
        // work still queued after dispose() finish while the session object exists.
        spinUntil([] { return false; }, 30);
        session.reset();
    }
    // The rows of the set in force, once all of them have come.
    int arrivedRows() const
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT needs a void function. On a timeout
        // the failure is recorded and the count so far is returned.
        EXPECT_TRUE(spinUntil([&] { return !screen->list().arriving(); })) << "rows so far: " << screen->list().rowCount();
        return screen->list().rowCount();
    }
    QStringList rowIds() const
    {
        // Waits for the whole set first; otherwise the ids would stop at the last piece that has
        // come.
        arrivedRows();
        QStringList out;
        for (int r = 0; r < screen->list().rowCount(); ++r)
            out << screen->list().data(screen->list().index(r), ChannelListModel::StreamIdRole).toString();
        return out;
    }
    // The user data announces after its quiet time.
    void letUserDataAnnounce() { clock->advance(UserDataRepository::notifyDelayMs + 10); }

    AppText text;
    // Members are destroyed in reverse order of declaration. The session holds a raw pointer to
    // the clock and the screen takes references to the text, the session and the clock, so these
    // must stay declared before their users.
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<Session> session;
    std::unique_ptr<LiveScreen> screen;
    std::unique_ptr<ChannelGuideSheet> sheet;
};

} // namespace

// One walk through the screen's states: every channel, one category, a search, a search without
// matches, and an empty favourites list. The later steps depend on the state the earlier ones
// leave.
TEST_F(LiveScreenTest, PaneCategoryQueryAndEmptyTexts)
{
    start();
    QAbstractItemModelTester paneTester(&screen->pane(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester listTester(&screen->list(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto& entries = screen->pane().entries();
    // Three fixed entries come first, so a fourth must exist for entries[3] to be a real category.
    ASSERT_GT(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, "__all__");
    EXPECT_EQ(entries[1].id, "__favourites__");
    EXPECT_EQ(entries[2].id, "__recent__");
    EXPECT_EQ(entries[0].name, "All");
    EXPECT_EQ(screen->list().rowCount(), 40);
    EXPECT_EQ(screen->keyCache().madeHere(), 0) << "the keys came with the list, from a worker thread";
    EXPECT_EQ(screen->list().data(screen->list().index(0), ChannelListModel::NumberRole).toString(), "1");

    const QString cat = entries[3].id;
    // The choice is made on the pane, not on the screen, so this also checks that the pane's
    // choice reaches the screen's category.
    screen->pane().choose(cat);
    EXPECT_EQ(screen->category(), cat);
    EXPECT_GT(arrivedRows(), 0);
    for (int r = 0; r < screen->list().rowCount(); ++r)
        EXPECT_EQ(screen->list().channelAt(r)->categoryId, cat);

    // The search field's report reaches the screen after its quiet time and covers every category.
    screen->searchField().setText("Channel 1");
    clock->advance(220);
    EXPECT_EQ(screen->query(), "Channel 1");
    EXPECT_FALSE(screen->pane().enabled());
    EXPECT_EQ(arrivedRows(), 11); // 1 and 10..19
    screen->searchField().setText("zzz");
    clock->advance(220);
    // No wait is needed here: an empty set has no pieces to follow.
    EXPECT_EQ(screen->list().rowCount(), 0);
    EXPECT_EQ(screen->emptyText(), text.call("common.noResults", {{"query", "zzz"}}));
    // Clearing takes effect at once, without the quiet time that typing has: the clock is not
    // moved before the pane is expected to be enabled again.
    screen->searchField().clear();
    EXPECT_TRUE(screen->pane().enabled());
    // With the query gone, the text for an empty list comes from the category, so the same zero
    // rows now give a different message.
    screen->selectCategory("__favourites__");
    EXPECT_EQ(arrivedRows(), 0);
    EXPECT_EQ(screen->emptyText(), text.call("live.noFavouriteChannels"));
}

// A heart must reach the views as one dataChanged for its row. A reset, a removal or a layout
// change would cost a scrolled view its place, so all three are counted and must stay at zero.
TEST_F(LiveScreenTest, FavouriteInAScrolledListChangesOnlyItsRow)
{
    start();
    QAbstractItemModelTester tester(&screen->list(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&screen->list(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&screen->list(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy layout(&screen->list(), &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&screen->list(), &QAbstractItemModel::dataChanged);
    // A view scrolled to row 30 keeps a persistent index on it.
    const QPersistentModelIndex focused(screen->list().index(30));
    const QString id = screen->list().channelAt(30)->streamId;
    screen->toggleFavourite(30);
    // The toggle is announced after a delay on the manual clock, so without this step the spies
    // would be read too early.
    letUserDataAnnounce();
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(layout.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 30);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 30);
    EXPECT_EQ(focused.row(), 30);
    EXPECT_TRUE(screen->list().data(focused, ChannelListModel::FavouriteRole).toBool());
    // The snapshot was stored before the toggle, and stays after un-marking.
    ASSERT_TRUE(session->userData().snapshotFor(MediaSnapshot::keyFor(MediaKind::live, id)));
    screen->toggleFavourite(30);
    letUserDataAnnounce();
    EXPECT_FALSE(screen->list().data(focused, ChannelListModel::FavouriteRole).toBool());
    EXPECT_TRUE(session->userData().snapshotFor(MediaSnapshot::keyFor(MediaKind::live, id)));
}

TEST_F(LiveScreenTest, PlayingNotesTheChannelAndHandsTheVisibleList)
{
    start();
    // Entries 0 to 2 are the fixed ones, so index 4 is the second real category.
    const QString cat = screen->pane().entries()[4].id;
    screen->selectCategory(cat);
    // Rows 0 and 1 are both played below, so the category needs at least two channels.
    ASSERT_GE(arrivedRows(), 2);
    QSignalSpy played(screen.get(), &LiveScreen::playRequested);
    // Taken before playing, as the reference for the order of the list handed over.
    const QStringList visible = rowIds();
    screen->playRow(1);
    ASSERT_EQ(played.count(), 1);
    const auto& req = *screen->lastPlay();
    ASSERT_EQ(int(req.channels.size()), visible.size());
    EXPECT_EQ(req.channels[1].streamId, visible[1]);
    EXPECT_EQ(req.channelIndex, 1);
    EXPECT_EQ(session->userData().recentChannelIds().value(0), visible[1]);

    // From the guide sheet: no list, so no switching.
    screen->play(*screen->list().channelAt(0));
    EXPECT_TRUE(screen->lastPlay()->channels.empty());
    EXPECT_FALSE(screen->lastPlay()->channelIndex);

    letUserDataAnnounce();
    screen->selectCategory("__recent__");
    // Row 1 was played first and row 0 after it, so the recent list runs newest first: visible[0],
    // then visible[1].
    EXPECT_EQ(rowIds(), (QStringList{visible[0], visible[1]}));
}

// While a large list still arrives: a search typed or a category chosen gives its own rows from
// the first on, none of the former set's; a row played hands every channel of the set, those
// still to arrive too, with the row's own place in it.
TEST_F(LiveScreenTest, ASearchCategoryOrPlayWhileTheListArrivesReachesTheRightRows)
{
    start(3000);
    const QString cat = screen->pane().entries()[3].id;
    // A fresh arrival of every channel: the tests below act while it is under way.
    const auto arriveAgain = [&] {
        // After start() the screen already shows every channel, so the detour through a category
        // makes the set change and arrive anew. Both calls run without the event loop in between,
        // which is why exactly the first piece is there.
        screen->selectCategory(cat);
        screen->selectCategory("__all__");
        ASSERT_TRUE(screen->list().arriving());
        ASSERT_EQ(screen->list().rowCount(), ChannelListModel::piece);
    };
    // Each case pairs an action taken mid-arrival with a test that a row belongs to the set it
    // asks for.
    const struct {
        const char* name;
        std::function<void()> act;
        std::function<bool(const Channel&)> belongs;
    } cases[] = {
        {"a search",
         [&] {
             // Among channels numbered 1 to 3000 this matches 12, 120 to 129 and 1200 to 1299,
             // which is 111 rows.
             screen->searchField().setText("Channel 12");
             clock->advance(220);
             ASSERT_EQ(screen->query(), "Channel 12");
         },
         [](const Channel& c) { return c.name.contains(QLatin1String("Channel 12")); }},
        {"a category", [&] { screen->selectCategory(cat); }, [&](const Channel& c) { return c.categoryId == cat; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the query the search case leaves behind, which would otherwise narrow the set of
        // the next case.
        screen->searchField().clear();
        arriveAgain();
        QAbstractItemModelTester tester(&screen->list(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        c.act();
        // rows() knows the whole set at once while rowCount() still grows, so the final total can
        // be read before the rows have come.
        const int total = int(screen->list().rows().size());
        ASSERT_GT(total, ChannelListModel::screenful) << "a set that comes in pieces too, past a screenful";
        ASSERT_TRUE(spinUntil([&] { return !screen->list().arriving(); })) << "rows so far: " << screen->list().rowCount();
        ASSERT_EQ(screen->list().rowCount(), total);
        // A piece left over from the former set would show here as a row that does not belong, or
        // above as a count past the total.
        for (int r = 0; r < total; ++r)
            ASSERT_TRUE(c.belongs(*screen->list().channelAt(r))) << r << ": " << screen->list().channelAt(r)->name.toStdString();
    }

    screen->searchField().clear();
    arriveAgain();
    // This is the highest row channelAt() can answer for at this moment. The channels handed over
    // keep the order of the rows, so the same number is expected as the index among all 3000.
    const int row = ChannelListModel::piece - 1; // the last row so far
    const QString id = screen->list().channelAt(row)->streamId;
    screen->playRow(row);
    ASSERT_TRUE(screen->lastPlay());
    EXPECT_EQ(screen->lastPlay()->channels.size(), size_t(3000)) << "every channel of the set";
    ASSERT_TRUE(screen->lastPlay()->channelIndex);
    EXPECT_EQ(*screen->lastPlay()->channelIndex, row);
    EXPECT_EQ(screen->lastPlay()->channels[size_t(row)].streamId, id);
}

TEST_F(LiveScreenTest, FilterSheetAppliesAndDismissKeepsTheFilter)
{
    start();
    // This local pointer hides the fixture's member of the same name, which holds a guide sheet,
    // so TearDown() does not touch the filter sheet.
    auto* sheet = qobject_cast<FilterSheet*>(screen->openFilter());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->showArchive());
    EXPECT_TRUE(sheet->showQuality());
    EXPECT_FALSE(sheet->showRating());
    EXPECT_FALSE(sheet->showYear());
    sheet->setOnlyArchive(true);
    sheet->apply();
    EXPECT_EQ(screen->filterCount(), 1);
    EXPECT_EQ(arrivedRows(), 10); // every fourth channel keeps an archive
    auto* second = qobject_cast<FilterSheet*>(screen->openFilter());
    // Clearing changes the sheet's own choices; without apply() they never reach the screen, so
    // the count stays 1 and the ten rows stay.
    second->clearAll();
    second->dismiss();
    EXPECT_EQ(screen->filterCount(), 1);
    EXPECT_EQ(arrivedRows(), 10);
}

TEST_F(LiveScreenTest, ScrollingFiftyThousandChannelsAsksGuidesOnlyForBuiltRows)
{
    start(50000);
    ASSERT_EQ(screen->list().rowCount(), 50000);
    EpgController& epg = screen->epg();
    int maxInFlight = 0;
    // The number in flight is sampled on each change and again after each row shown, so a peak in
    // either place is caught.
    QObject::connect(&epg, &EpgController::changed, [&] { maxInFlight = std::max(maxInFlight, epg.inFlight()); });
    // Counted from here, so that guide requests made during start() do not enter the comparison.
    const int before = panel->apiRequests("get_short_epg");
    // Three screens of ten rows, as a view builds them while scrolling.
    QSet<QString> asked;
    // Covers rows 0 to 9, 20000 to 20009 and the last ten, 49990 to 49999.
    for (int first : {0, 20000, 49990})
        for (int r = first; r < first + 10; ++r) {
            screen->rowShown(r);
            const Channel* c = screen->list().channelAt(r);
            // A channel without a guide id must cause no request, so it is left out of the
            // expected number.
            if (c->epgChannelId)
                asked.insert(c->streamId);
            maxInFlight = std::max(maxInFlight, epg.inFlight());
        }
    // Both must be zero: with nothing in flight, requests could still be waiting in the queue.
    ASSERT_TRUE(spinUntil([&] { return epg.inFlight() == 0 && epg.queued() == 0; }, 20000));
    EXPECT_EQ(panel->apiRequests("get_short_epg") - before, asked.size());
    EXPECT_LE(maxInFlight, 2);
    for (int r = 0; r < 10; ++r) {
        const Channel* c = screen->list().channelAt(r);
        EXPECT_EQ(epg.isLoaded(c->streamId), c->epgChannelId.has_value()) << r;
    }
    // Row 100 lies outside the three screens, so its guide must not have been fetched.
    EXPECT_FALSE(epg.isLoaded(screen->list().channelAt(100)->streamId));
}

TEST_F(LiveScreenTest, RefreshClearsTheGuides)
{
    start();
    screen->rowShown(0);
    const QString id = screen->list().channelAt(0)->streamId;
    ASSERT_TRUE(spinUntil([&] { return screen->epg().isLoaded(id); }));
    EXPECT_TRUE(screen->list().data(screen->list().index(0), ChannelListModel::HasNowRole).toBool());
    // The row is not shown again after the refresh, so nothing asks for its guide anew and the
    // now-playing line must be gone.
    await(screen->refresh());
    EXPECT_FALSE(screen->list().data(screen->list().index(0), ChannelListModel::HasNowRole).toBool());
}

TEST(GuideFlags, PastOnAirFutureByArchive)
{
    const LocalDateTime now = LocalDateTime::fromEpochMs(10'000'000);
    // Builds a programme from minutes relative to now. With now at 10,000,000 ms, -60 and -1 give
    // a start of 6,400,000 and an end of 9,940,000.
    const auto prog = [&](qint64 startMin, qint64 endMin, bool hasArchive) {
        Programme p;
        p.title = "x";
        p.start = now.addMs(startMin * 60'000);
        p.end = now.addMs(endMin * 60'000);
        p.hasArchive = hasArchive;
        return p;
    };
    struct Case {
        const char* label;
        Programme p;
        bool channelArchive;
        // After the channel's archive flag come the expected onAir, past and catchUp. Catch-up
        // needs all three: a programme that is over, its own archive and the channel's. A start
        // equal to now already counts as on air.
        bool onAir, past, catchUp;
    } const cases[] = {
        {"past, both archive", prog(-60, -1, true), true, false, true, true},
        {"past, programme without archive", prog(-60, -1, false), true, false, true, false},
        {"past, channel without archive", prog(-60, -1, true), false, false, true, false},
        {"on air", prog(-10, 10, true), true, true, false, false},
        {"starts now is on air", prog(0, 10, true), true, true, false, false},
        {"future", prog(5, 30, true), true, false, false, false},
    };
    for (const Case& c : cases) {
        const auto f = ChannelGuideSheet::flagsOf(c.p, c.channelArchive, now);
        EXPECT_EQ(f.onAir, c.onAir) << c.label;
        EXPECT_EQ(f.past, c.past) << c.label;
        EXPECT_EQ(f.catchUp, c.catchUp) << c.label;
    }
}

// The first two programmes are a year apart on 31 December and start no new day, so the year plays
// no part. The last two are an hour apart across midnight and do.
TEST(GuideDays, SameDayAndMonthOfDifferentYearsShareAHeader)
{
    Programme a, b, c;
    a.start = LocalDateTime::fromQDateTime(QDateTime(QDate(2025, 12, 31), QTime(23, 0)));
    b.start = LocalDateTime::fromQDateTime(QDateTime(QDate(2026, 12, 31), QTime(23, 30)));
    c.start = LocalDateTime::fromQDateTime(QDateTime(QDate(2027, 1, 1), QTime(0, 30)));
    EXPECT_FALSE(ChannelGuideSheet::startsNewDay(a, b));
    EXPECT_TRUE(ChannelGuideSheet::startsNewDay(b, c));
    EXPECT_EQ(ChannelGuideSheet::dayHeader(c), "Fri, Jan 1");
}

TEST_F(LiveScreenTest, GuideSheetShowsNowFailsThenRetriesAndPlaysCatchup)
{
    start();
    Channel channel = *screen->list().channelAt(3); // number 4: with archive
    ASSERT_TRUE(channel.tvArchive);
    // The fault is limited to the full guide request, so the sheet's load fails while the session
    // and the list stay as they are.
    panel->setFault(PanelFault::serverError, "get_simple_data_table");
    sheet = std::make_unique<ChannelGuideSheet>(channel, screen->epg(), *session, *clock);
    QAbstractItemModelTester tester(sheet.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(sheet->state(), "loading");
    // The client's retries wait on the manual clock.
    ASSERT_TRUE(spinUntil([&] { clock->advance(100); return sheet->state() != "loading"; }));
    EXPECT_EQ(sheet->state(), "failure");
    EXPECT_TRUE(sheet->failureVariant().isValid());
    panel->clearFaults();
    sheet->retry();
    // A retry does not go back to "loading", so the failure stays visible while the new request
    // runs.
    EXPECT_EQ(sheet->state(), "failure"); // stays until the new answer
    // A healthy exchange waits on nothing: moving the clock meanwhile could time it out.
    ASSERT_TRUE(spinUntil([&] { return sheet->state() == "guide"; }));
    // At least 1, so that a row before the one on air exists for the catch-up checks.
    ASSERT_GE(sheet->nowRow(), 1);
    const auto idx = [&](int r) { return sheet->index(r); };
    EXPECT_TRUE(sheet->data(idx(sheet->nowRow()), ChannelGuideSheet::OnAirRole).toBool());
    EXPECT_FALSE(sheet->data(idx(0), ChannelGuideSheet::DayHeaderRole).toString().isEmpty());
    const int past = sheet->nowRow() - 1;
    EXPECT_TRUE(sheet->data(idx(past), ChannelGuideSheet::PastRole).toBool());
    EXPECT_TRUE(sheet->data(idx(past), ChannelGuideSheet::CatchUpRole).toBool());
    // The sheet's full guide also feeds the row's now-playing line.
    EXPECT_TRUE(screen->epg().isLoaded(channel.streamId));

    QSignalSpy catchup(sheet.get(), &ChannelGuideSheet::catchupRequested);
    sheet->playCatchup(sheet->nowRow()); // on air: no catch-up
    EXPECT_EQ(catchup.count(), 0);
    sheet->playCatchup(past);
    ASSERT_EQ(catchup.count(), 1);
    // Sheet rows and the guide's programmes share their index, so the row played finds its
    // programme, whose start time in milliseconds ends the expected id.
    const auto& programme = sheet->result()->value().programmes()[size_t(past)];
    EXPECT_EQ(sheet->lastCatchup()->id,
              QStringLiteral("catchup:%1:%2").arg(channel.streamId).arg(programme.start.epochMs()));
}

TEST_F(LiveScreenTest, GuideSheetOfAChannelWithoutGuideIsEmptyAndLateAnswersAreDropped)
{
    start();
    // The id is not among the panel's channels and no guide id is set. The result must be "empty",
    // not "failure", with -1 for no row on air.
    Channel none;
    none.streamId = "999999";
    none.name = "Nowhere";
    sheet = std::make_unique<ChannelGuideSheet>(none, screen->epg(), *session, *clock);
    ASSERT_TRUE(spinUntil([&] { return sheet->state() != "loading"; }));
    EXPECT_EQ(sheet->state(), "empty");
    EXPECT_EQ(sheet->nowRow(), -1);

    Channel other = *screen->list().channelAt(0);
    ChannelGuideSheet closing(other, screen->epg(), *session, *clock);
    // Closed while its request is under way. The answer still loads the shared guide controller,
    // which shows that it came, but the closed sheet must keep its state.
    closing.close();
    ASSERT_TRUE(spinUntil([&] { return screen->epg().isLoaded(other.streamId); }));
    EXPECT_EQ(closing.state(), "loading");
}

TEST(LiveScreenWithoutProfile, SetUpFails)
{
    // Declared before the session, so the folder is removed after the session is gone.
    QTemporaryDir dir;
    ManualClock clock;
    SessionOptions options;
    options.clock = &clock;
    options.appSupportFolder = dir.path();
    Session session(options);
    AppText text;
    // The session was neither started nor given a profile, so the screen must refuse in its
    // constructor. The session still gets its dispose() before it is destroyed.
    EXPECT_THROW(LiveScreen(session, text, clock), SessionStateError);
    session.dispose();
}
