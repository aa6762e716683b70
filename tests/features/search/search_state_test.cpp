// The search page's state over the real catalogue and its indexes on the test panel.
#include "../vod/ready_session.h"
#include "data/models/app_settings.h"
#include "data/models/parental_controls.h"
#include "features/search/search_state.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Follows a search from typed text to listed results. Text typed through _onChanged() becomes the
// query once the manual clock has advanced by the debounce time, and the lanes for live, movies
// and series then open their indexes one after another in real time. A test therefore needs two
// kinds of waiting in this order: settle() for the typing, then spinning until idle() for the
// lanes. Failures are produced by faults set on the panel, and locked categories by the session's
// settings and user data.
class SearchStateTest : public ReadySessionTest {
protected:
    void SetUp() override { startSession(); }
    void type(SearchScreenState& s, const QString& t) { s._onChanged(t); }
    void settle() { clock->advance(SearchScreenState::debounceMs); }
    // True when no lane is queued or opening. A lane that failed counts as idle too, so callers
    // check success on their own.
    bool idle(SearchScreenState& s)
    {
        for (SearchLane* lane : s.lanes())
            if (lane->waiting() || lane->opening())
                return false;
        return true;
    }
};

} // namespace

TEST_F(SearchStateTest, LanesOpenOneAfterAnotherOnlyForASettledQuery)
{
    SearchScreenState s(*session, text, *clock);
    ASSERT_EQ(s.lanes().size(), 3u);
    QAbstractItemModelTester t1(&s.live(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t2(&s.movies(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t3(&s.series(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Record the order in which lanes start opening and that never two open at once.
    QStringList order;
    int openingAtOnce = 0;
    // Samples the lanes at each change. The maximum starts at 0, so the expected 1 proves both
    // that openings were seen and that no two overlapped.
    QObject::connect(&s, &SearchScreenState::changed, [&] {
        int n = 0;
        for (SearchLane* lane : s.lanes()) {
            if (lane->opening()) {
                ++n;
                if (!order.contains(lane->kindName()))
                    order << lane->kindName();
            }
        }
        openingAtOnce = std::max(openingAtOnce, n);
    });

    type(s, QStringLiteral("S"));
    EXPECT_TRUE(s.showClear());
    settle();
    EXPECT_EQ(s.body(), QStringLiteral("nothing"));
    EXPECT_FALSE(s.started()) << "one character opens nothing";

    type(s, QStringLiteral("  Se"));
    type(s, QStringLiteral("  Ser"));
    clock->advance(SearchScreenState::debounceMs - 1);
    EXPECT_FALSE(s.started()) << "still typing";
    type(s, QStringLiteral("  Series 1 "));
    // Each keystroke must restart the wait. Since the text before this one, 2 * debounceMs - 2
    // have passed, so a timer that was not restarted would have fired by now.
    clock->advance(SearchScreenState::debounceMs - 1);
    EXPECT_EQ(s.query(), QStringLiteral("S")) << "the last settled text until the typing settles";
    clock->advance(1);
    EXPECT_EQ(s.query(), QStringLiteral("Series 1")) << "only the settled text, trimmed";
    EXPECT_TRUE(s.started());
    ASSERT_TRUE(spinUntil([&] { return idle(s); }, 60000));
    EXPECT_EQ(order, (QStringList{"live", "movie", "series"}));
    EXPECT_EQ(openingAtOnce, 1);
    EXPECT_GT(s.series().resultCount(), 0);
    // A lane lists at most 40 hits, however many the index holds.
    EXPECT_LE(s.series().resultCount(), 40);
    EXPECT_EQ(s.body(), QStringLiteral("sections"));
    // All three sections are present whatever was found; the visible flag tells which ones are
    // shown.
    const QVariantList sections = s.sections();
    ASSERT_EQ(sections.size(), 3);
    EXPECT_TRUE(sections[2].toMap()[QStringLiteral("visible")].toBool());

    // Nothing found anywhere: the empty view naming the query.
    type(s, QStringLiteral("zzqx"));
    settle();
    EXPECT_EQ(s.body(), QStringLiteral("empty"));
    EXPECT_TRUE(s.emptyText().contains(QStringLiteral("zzqx")));

    // Clearing: the button goes at once, the results 260 ms later.
    type(s, QStringLiteral("Series"));
    settle();
    ASSERT_GT(s.series().resultCount(), 0);
    s._clear();
    EXPECT_FALSE(s.showClear());
    EXPECT_GT(s.series().resultCount(), 0);
    settle();
    EXPECT_EQ(s.series().resultCount(), 0);
    EXPECT_EQ(s.body(), QStringLiteral("nothing"));
}

TEST_F(SearchStateTest, LockedCategoriesAreNeverListed)
{
    auto channels = await(session->catalog().channels());
    ASSERT_TRUE(channels.isOk());
    // Taking a channel from the real list and searching for its exact name makes it a sure hit if
    // the lock did not hold it back.
    const Channel target = channels.value().front();
    ASSERT_TRUE(target.categoryId.has_value());
    // The PIN is set along with the category lock, and the assertion below makes sure the session
    // really hides the category before the search starts.
    AppSettings withPin = session->settings();
    withPin.parental.pin = ParentalPin::create(QStringLiteral("1234"));
    await(session->updateSettings(withPin));
    session->userData().setCategoryLocked(MediaKind::live, *target.categoryId, true);
    ASSERT_TRUE(session->hidesCategory(MediaKind::live, target.categoryId));

    SearchScreenState s(*session, text, *clock);
    s._onChanged(target.name);
    settle();
    ASSERT_TRUE(spinUntil([&] { return idle(s); }, 60000));
    for (const Channel& c : s.live().results())
        EXPECT_NE(c.categoryId, target.categoryId) << c.name.toStdString();
}

TEST_F(SearchStateTest, PartialAndTotalFailure)
{
    // Only the request for live streams fails, so the film lane can still open its index.
    panel->setFault(PanelFault::serverError, QStringLiteral("get_live_streams"));
    {
        SearchScreenState s(*session, text, *clock);
        s._onChanged(QStringLiteral("Movie"));
        settle();
        ASSERT_TRUE(spinUntil([&] { return idle(s); }, 60000));
        EXPECT_TRUE(s.live().hasFailure());
        EXPECT_FALSE(s.movies().hasFailure());
        EXPECT_EQ(s.body(), QStringLiteral("sections")) << "one lane failed: a compact failure in its section";
        EXPECT_EQ(s.sections()[0].toMap()[QStringLiteral("status")].toString(), QStringLiteral("failed"));
        // Retry reopens only the lane without an index.
        panel->clearFaults();
        s._retry();
        // Idle alone would also be true after a second failure, so the wait asks for the index as
        // well.
        ASSERT_TRUE(spinUntil([&] { return idle(s) && s.live().hasIndex(); }, 60000));
        EXPECT_FALSE(s.live().hasFailure());
    }
    // Now every request fails. The cache goes too, because lists stored by the first half could
    // otherwise still feed the lanes, and a new state starts without open indexes.
    panel->setFault(PanelFault::serverError);
    (void)await(session->catalog().clearCache());
    SearchScreenState s(*session, text, *clock);
    s._onChanged(QStringLiteral("Movie"));
    settle();
    ASSERT_TRUE(spinUntil([&] { return idle(s); }, 60000));
    EXPECT_EQ(s.body(), QStringLiteral("failure"));
    EXPECT_TRUE(s.failureVariant().isValid());
}

TEST_F(SearchStateTest, AnIndexArrivingAfterTheScreenClosedIsClosed)
{
    panel->setFault(PanelFault::hold, QStringLiteral("get_live_streams"));
    auto s = std::make_unique<SearchScreenState>(*session, text, *clock);
    s->_onChanged(QStringLiteral("Channel"));
    settle();
    ASSERT_TRUE(s->live().opening());
    // The request must have reached the panel before the screen closes; otherwise nothing would be
    // under way to arrive late.
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 1; }));
    s->close();
    s.reset();
    // Faults are cleared before the held request is released, so that later requests are answered
    // normally.
    panel->clearFaults();
    panel->server().releaseHeld();
    // The build finishes and its index is closed; a later page opens it again.
    spinUntil([] { return false; }, 300);
    // A new page has to get the same index open and searchable, which shows that the late one left
    // nothing in the way.
    SearchScreenState again(*session, text, *clock);
    again._onChanged(QStringLiteral("Channel"));
    settle();
    ASSERT_TRUE(spinUntil([&] { return idle(again); }, 60000));
    EXPECT_TRUE(again.live().hasIndex());
    EXPECT_GT(again.live().resultCount(), 0);
}
