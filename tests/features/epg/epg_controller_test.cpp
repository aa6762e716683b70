// The guide controller against the test panel's short and full guides, through the real
// catalogue repository and Xtream Codes client.
#include "async_test.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/xtream/xtream_client.h"
#include "features/epg/epg_controller.h"
#include "manual_clock.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Builds the whole chain from panel to controller for each test. Members are destroyed in reverse
// order, so the controller goes before the catalogue it points to, and the clock outlives
// everything that refers to it.
class EpgControllerTest : public TempDirTest {
protected:
    void SetUp() override
    {
        log().clear();
        // The clock takes microseconds here, hence the factor of 1000, while advance() takes
        // milliseconds. It starts at the present time and moves when a test advances it.
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        auto opened = await(LocalStore::open(*clock, path()));
        ASSERT_TRUE(opened.isOk());
        store = opened.value();
        panel = std::make_unique<TestPanel>(PanelOptions{.user = QStringLiteral("u"), .password = QStringLiteral("p"), .live = 120});
        ASSERT_TRUE(panel->listen());
        Profile p;
        p.id = QStringLiteral("epgprof");
        p.name = QStringLiteral("Guide test");
        p.baseUrl = QUrl(panel->baseUrl());
        p.username = QStringLiteral("u");
        p.password = QStringLiteral("p");
        catalog = std::make_unique<CatalogRepository>(std::make_shared<XtreamClient>(p, *clock), p,
                                                      std::chrono::milliseconds(86'400'000), store);
        auto channels = await(catalog->channels());
        ASSERT_TRUE(channels.isOk()) << channels.toString().toStdString();
        // Splits the channels by whether they carry a guide id, since the controller fetches
        // guides just for those that do.
        for (const Channel& c : channels.value())
            (c.epgChannelId ? withGuide : withoutGuide).push_back(c);
        // The queue test indexes up to withGuide[69], so a shorter list would read past the end.
        ASSERT_GE(withGuide.size(), 80u);
        ASSERT_FALSE(withoutGuide.empty());
        epg = std::make_unique<EpgController>(catalog.get(), *clock);
        // The peak is sampled at each notification, which comes when a fetch has finished; the
        // tests also check inFlight() directly after requesting.
        QObject::connect(epg.get(), &EpgController::changed, [this] {
            ++changes;
            maxInFlight = std::max(maxInFlight, epg->inFlight());
        });
    }
    // Runs even when an assertion in SetUp stopped it early, hence the null checks. The controller
    // is disposed before held answers are released, so late answers cannot change it; the final
    // wait lets the event loop deal with them.
    void TearDown() override
    {
        if (epg)
            epg->dispose();
        if (panel)
            panel->server().releaseHeld();
        if (catalog)
            catalog->dispose();
        spinUntil([] { return false; }, 50);
    }

    int guideRequests() const { return panel->apiRequests(QStringLiteral("get_short_epg")); }
    // Both counts must be zero: with an empty queue, up to two fetches may still be running.
    bool idle() const { return epg->inFlight() == 0 && epg->queued() == 0; }

    std::unique_ptr<ManualClock> clock;
    std::shared_ptr<LocalStore> store;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<CatalogRepository> catalog;
    std::unique_ptr<EpgController> epg;
    std::vector<Channel> withGuide;
    std::vector<Channel> withoutGuide;
    int changes = 0;
    int maxInFlight = 0;
};

} // namespace

TEST_F(EpgControllerTest, SeventyRequestsKeepTwoInFlightAndTheLastSixtyQueued)
{
    // Held answers keep both fetch places taken, so the queue cannot drain while its limits are
    // checked.
    panel->setFault(PanelFault::hold, QStringLiteral("get_short_epg"));
    for (int i = 0; i < 70; ++i)
        epg->request(withGuide[size_t(i)]);
    // Requests 0 and 1 start at once, inside request() and before the event loop runs. The other
    // 68 wait, and the limit of 60 drops the oldest 8, numbers 2 to 9.
    EXPECT_EQ(epg->inFlight(), 2);
    EXPECT_EQ(epg->queued(), 60);
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 2; }));
    // The two fetched first, then the 8 oldest waiting ones were dropped.
    for (int i = 0; i < 70; ++i) {
        const bool dropped = i >= 2 && i < 10;
        EXPECT_EQ(epg->isPending(withGuide[size_t(i)].streamId), !dropped) << i;
    }
    // Asked again while pending: nothing changes.
    epg->request(withGuide[69]);
    EXPECT_EQ(epg->queued(), 60);
    // A dropped one can be asked for again; it pushes out the oldest waiting one.
    epg->request(withGuide[3]);
    EXPECT_TRUE(epg->isPending(withGuide[3].streamId));
    EXPECT_FALSE(epg->isPending(withGuide[10].streamId));
    EXPECT_EQ(epg->queued(), 60);

    panel->clearFaults();
    panel->server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, 30000));
    EXPECT_LE(maxInFlight, 2);
    // Fetched are 0 and 1, then 3, then 11 to 69: 2 + 1 + 59 = 62. Number 10 was pushed out by the
    // second request for 3.
    EXPECT_EQ(guideRequests(), 62);
    for (int i = 0; i < 70; ++i) {
        const bool fetched = i < 2 || i == 3 || i > 10;
        EXPECT_EQ(epg->isLoaded(withGuide[size_t(i)].streamId), fetched) << i;
        EXPECT_FALSE(epg->isPending(withGuide[size_t(i)].streamId)) << i;
    }
    // One notification per finished fetch.
    EXPECT_EQ(changes, 62);
    const auto now = epg->nowOn(withGuide[0].streamId);
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(now->isLive(*clock));
    // Channel 5 was dropped from the queue and not asked for again, so it has no guide to look in.
    EXPECT_FALSE(epg->nowOn(withGuide[5].streamId).has_value());

    // A loaded channel is not fetched again.
    epg->request(withGuide[0]);
    EXPECT_EQ(epg->queued(), 0);
    EXPECT_EQ(epg->inFlight(), 0);
}

TEST_F(EpgControllerTest, ChannelWithoutGuideIdIsNeverQueued)
{
    for (const Channel& c : withoutGuide)
        epg->request(c);
    // The optional holds a value here, but a null string. SetUp would count such a channel as
    // having a guide; the controller must not.
    Channel blank = withGuide[0];
    blank.epgChannelId = QString();
    epg->request(blank);
    EXPECT_EQ(epg->queued(), 0);
    EXPECT_EQ(epg->inFlight(), 0);
    EXPECT_FALSE(epg->isPending(withoutGuide[0].streamId));
    // Gives a wrongly started request time to reach the panel before the count is checked.
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(guideRequests(), 0);
}

TEST_F(EpgControllerTest, FailedChannelWaitsForClearOrALoadedFullGuide)
{
    const Channel a = withGuide[0];
    const Channel b = withGuide[1];
    // A refusal the client does not retry.
    panel->setFault(PanelFault::notFound, QStringLiteral("get_short_epg"), 2);
    epg->request(a);
    epg->request(b);
    ASSERT_TRUE(spinUntil([&] { return idle(); }));
    EXPECT_TRUE(epg->hasFailed(a.streamId));
    EXPECT_TRUE(epg->hasFailed(b.streamId));
    // A failed fetch marks the channel without sending a notification.
    EXPECT_EQ(changes, 0);
    // Not asked again while failed, though the panel would answer now.
    epg->request(a);
    spinUntil([] { return false; }, 50);
    // Still the two failed requests: the third request() call was turned away before anything was
    // sent.
    EXPECT_EQ(guideRequests(), 2);
    EXPECT_EQ(epg->inFlight(), 0);

    // A full guide with programmes makes b loaded and no longer failed.
    auto full = await(epg->fullGuide(b.streamId));
    ASSERT_TRUE(full.isOk()) << full.toString().toStdString();
    EXPECT_FALSE(full.value().isEmpty());
    EXPECT_TRUE(epg->isLoaded(b.streamId));
    EXPECT_FALSE(epg->hasFailed(b.streamId));
    EXPECT_EQ(epg->guideFor(b.streamId), full.value());

    // clear() forgets the failure: the next request fetches.
    epg->clear();
    EXPECT_FALSE(epg->hasFailed(a.streamId));
    EXPECT_FALSE(epg->isLoaded(b.streamId));
    epg->request(a);
    ASSERT_TRUE(spinUntil([&] { return idle(); }));
    EXPECT_TRUE(epg->isLoaded(a.streamId));
    // Two refused requests and the one after clear(). The full guide uses another panel action and
    // is not counted here.
    EXPECT_EQ(guideRequests(), 3);
}

TEST_F(EpgControllerTest, EmptyFullGuideIsReturnedButNotStored)
{
    const Channel c = withGuide[0];
    epg->request(c);
    ASSERT_TRUE(spinUntil([&] { return epg->isLoaded(c.streamId); }));
    // Kept for comparison: neither an empty full guide nor a failed one may replace the short
    // guide already loaded.
    const auto shortGuide = epg->guideFor(c.streamId);
    ASSERT_TRUE(shortGuide && !shortGuide->isEmpty());
    const int before = changes;

    panel->setFault(PanelFault::emptyGuide, QStringLiteral("get_simple_data_table"));
    auto full = await(epg->fullGuide(c.streamId, true));
    ASSERT_TRUE(full.isOk()) << full.toString().toStdString();
    EXPECT_TRUE(full.value().isEmpty());
    EXPECT_EQ(epg->guideFor(c.streamId), shortGuide);
    EXPECT_EQ(changes, before);

    // An error goes back to the caller as it came, and marks nothing.
    panel->setFault(PanelFault::notFound, QStringLiteral("get_simple_data_table"));
    // The fault now answers with a refusal, which must reach the caller with its kind intact and
    // leave the stored guide alone.
    auto failed = await(epg->fullGuide(c.streamId, true));
    ASSERT_TRUE(failed.isErr());
    EXPECT_EQ(failed.failure().kind, FailureKind::notFound);
    EXPECT_EQ(epg->guideFor(c.streamId), shortGuide);
}

TEST_F(EpgControllerTest, ClockTicksEveryThirtySecondsUntilDispose)
{
    epg->startClock();
    // A second timer would show below as two changes at thirty seconds in place of one.
    epg->startClock(); // once only
    clock->advance(29'999);
    EXPECT_EQ(changes, 0);
    clock->advance(1);
    EXPECT_EQ(changes, 1);
    // Two more periods of 30,000 ms bring the count from 1 to 3.
    clock->advance(60'000);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(guideRequests(), 0); // a tick fetches nothing

    panel->setFault(PanelFault::hold, QStringLiteral("get_short_epg"));
    epg->request(withGuide[0]);
    epg->request(withGuide[1]);
    // With both fetch places held, this third request waits in the queue. dispose() must empty the
    // queue, or releasing the first two would start it.
    epg->request(withGuide[2]);
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 2; }));
    const int before = changes;
    const int revision = epg->revision();
    epg->dispose();
    EXPECT_EQ(epg->queued(), 0);
    panel->clearFaults();
    panel->server().releaseHeld();
    // The two held answers arrive during this wait and must be thrown away: nothing loaded, no
    // notification, the same revision.
    spinUntil([] { return false; }, 200);
    // Four more ticks would fall in this time if the clock were still running.
    clock->advance(120'000);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(epg->revision(), revision);
    EXPECT_FALSE(epg->isLoaded(withGuide[0].streamId));
    EXPECT_EQ(guideRequests(), 2);
    // Requests after dispose are ignored.
    epg->request(withGuide[5]);
    EXPECT_EQ(epg->queued(), 0);
}
