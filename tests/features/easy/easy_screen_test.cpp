// The easy screen's state on a real session: the search delay, the film and series lists loaded
// at most once (a failed load included), channel tiles playing with the tiles on screen, and the
// settings behind the gate.
#include "../vod/ready_session.h"

#include "features/easy/easy_screen.h"
#include "state/play_request.h"
#include "ui/navigation_stack.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace tavrin;
using namespace tavrin::test;

namespace {

class EasyScreenTest : public ReadySessionTest {
protected:
    std::unique_ptr<EasyScreen> make(SettingsGate gate = {})
    {
        auto screen = std::make_unique<EasyScreen>(*session, &navigation, text, *clock, std::move(gate));
        EXPECT_TRUE(spinUntil([&] { return screen->tiles().count() > 0; }));
        return screen;
    }
    NavigationStack navigation;
};

} // namespace

TEST_F(EasyScreenTest, SearchRunsOnceForTheLastTextAndLoadsFilmsAndSeriesOnce)
{
    startSession();
    // The first film list load fails: it counts as empty and is not asked again.
    panel->setFault(PanelFault::serverError, QStringLiteral("get_vod_streams"), 1);
    auto screen = make();
    QAbstractItemModelTester tester(&screen->tiles(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int browsing = screen->tiles().count();
    EXPECT_EQ(browsing, 30);

    screen->query(QStringLiteral("C"));
    clock->advance(EasyScreen::searchDelayMs);
    EXPECT_EQ(screen->search(), QStringLiteral("C"));
    EXPECT_EQ(screen->tiles().count(), browsing) << "one character still browses";
    EXPECT_EQ(screen->vodLoads(), 0);

    screen->query(QStringLiteral("Se"));
    clock->advance(EasyScreen::searchDelayMs - 1);
    screen->query(QStringLiteral(" Ser "));
    clock->advance(EasyScreen::searchDelayMs - 1);
    EXPECT_EQ(screen->search(), QStringLiteral("C")) << "a keystroke within the delay starts it again";
    clock->advance(1);
    EXPECT_EQ(screen->search(), QStringLiteral("Ser"));
    ASSERT_TRUE(spinUntil([&] { return screen->vodLoaded(); }));
    EXPECT_EQ(screen->vodLoads(), 1);
    auto count = [&](MediaKind kind) {
        int n = 0;
        for (const SnapshotRowItem& tile : screen->tiles().items())
            n += tile.snapshot.kind == kind;
        return n;
    };
    EXPECT_EQ(count(MediaKind::series), 4);

    screen->query(QStringLiteral("Film"));
    clock->advance(EasyScreen::searchDelayMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->vodLoads(), 1) << "not loaded again, even after a failure";
    EXPECT_EQ(count(MediaKind::movie), 0) << "the failed film list counts as empty";
}

TEST_F(EasyScreenTest, ChannelTilePlaysWithTheLiveTilesOnScreen)
{
    startSession();
    auto screen = make();
    QSignalSpy pushed(&navigation, &NavigationStack::pushed);
    screen->openTile(3);
    ASSERT_EQ(pushed.count(), 1);
    EXPECT_EQ(pushed.at(0).at(0).toUrl(), QUrl(QStringLiteral("qrc:/Tavrin/Player/PlayerScreen.qml")));
    const auto request = pushed.at(0).at(1).toMap().value(QStringLiteral("request")).value<PlayRequest>();
    EXPECT_EQ(int(request.channels.size()), screen->tiles().count());
    EXPECT_EQ(request.channelIndex, 3);
    EXPECT_EQ(request.playable.title, screen->tiles().items()[3].snapshot.title);
    EXPECT_EQ(session->userData().recentChannelIds().value(0), screen->tiles().items()[3].snapshot.id);
}

TEST_F(EasyScreenTest, SettingsOpenOnlyWhenTheGateAllows)
{
    startSession();
    for (const bool allowed : {false, true}) {
        int asked = 0;
        auto screen = make([&]() -> QCoro::Task<bool> {
            ++asked;
            co_return allowed;
        });
        QSignalSpy pushed(&navigation, &NavigationStack::pushed);
        await(screen->openSettingsTask());
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(pushed.count(), allowed ? 1 : 0) << allowed;
        navigation.popToRoot();
    }
}
