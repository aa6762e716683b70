// The home shell's tabs, Back, the PIN-guarded settings tab, and closing pushed pages when the
// session leaves ready or changes profile.
#include "async_test.h"
#include "core/async.h"
#include "features/home/home_screen.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

TEST(HomeTabs, ShownBySourceAndWidth)
{
    using H = HomeScreen;
    struct Case {
        bool hasVod;
        Layout::Value width;
        std::vector<int> tabs;
    };
    const std::vector<Case> cases = {
        {true, Layout::compact, {H::home, H::liveTv, H::movies, H::series, H::settings}},
        {true, Layout::medium, {H::home, H::liveTv, H::movies, H::series, H::downloads, H::settings}},
        {true, Layout::expanded, {H::home, H::liveTv, H::movies, H::series, H::downloads, H::settings}},
        {false, Layout::compact, {H::home, H::liveTv, H::settings}},
        {false, Layout::medium, {H::home, H::liveTv, H::settings}},
        {false, Layout::expanded, {H::home, H::liveTv, H::settings}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomeScreen::shownTabs(c.hasVod, c.width), c.tabs) << c.hasVod << " " << c.width;
    EXPECT_EQ(HomeScreen::labelKey(H::downloads), QStringLiteral("downloads.title"));
}

TEST(HomeTabs, NarrowingAwayFromDownloadsGoesHomeAndVisitedTabsStay)
{
    HomeScreen home(SettingsGate{});
    home.setWidthClass(Layout::expanded);
    await(home.select(HomeScreen::movies));
    await(home.select(HomeScreen::downloads));
    EXPECT_EQ(home.tab(), HomeScreen::downloads);
    EXPECT_EQ(home.visited(), (std::set<int>{0, 2, 5}));
    home.setWidthClass(Layout::compact);
    EXPECT_EQ(home.tab(), HomeScreen::home);
    EXPECT_EQ(home.visited(), (std::set<int>{0, 2, 5}));
    // A tab not shown cannot be chosen.
    await(home.select(HomeScreen::downloads));
    EXPECT_EQ(home.tab(), HomeScreen::home);
}

TEST(HomeTabs, BackGoesToTheFirstTabThenLeaves)
{
    HomeScreen home(SettingsGate{});
    await(home.select(HomeScreen::series));
    EXPECT_FALSE(home.back());
    EXPECT_EQ(home.tab(), HomeScreen::home);
    EXPECT_TRUE(home.back());
}

class HomeGateTest : public ::testing::Test {
protected:
    HomeScreen home{[this]() -> QCoro::Task<bool> {
        ++asked;
        co_await answered;
        co_return answer;
    }};
    OneShot answered;
    bool answer = false;
    int asked = 0;
};

TEST_F(HomeGateTest, LockedSettingsAskTheGateAndARefusalKeepsTheTab)
{
    home.setLockSettings(true);
    await(home.select(HomeScreen::liveTv));
    QCoro::Task<void> choosing = home.select(HomeScreen::settings);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(home.tab(), HomeScreen::liveTv); // nothing changes while asking
    answer = false;
    answered.complete();
    await(std::move(choosing));
    EXPECT_EQ(home.tab(), HomeScreen::liveTv);

    answered = OneShot();
    answered.complete();
    answer = true;
    await(home.select(HomeScreen::settings));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(home.tab(), HomeScreen::settings);
}

TEST_F(HomeGateTest, UnlockedSettingsDoNotAsk)
{
    await(home.select(HomeScreen::settings));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(home.tab(), HomeScreen::settings);
}

TEST_F(HomeGateTest, ShellGoneWhileAskingChangesNothing)
{
    // Two shells (a page and the one that replaced it); the first goes while its PIN is asked.
    home.setLockSettings(true);
    await(home.select(HomeScreen::liveTv));
    QSignalSpy homeTabs(&home, &HomeScreen::tabChanged);
    int otherTabs = 0;
    auto other = std::make_unique<HomeScreen>([this]() -> QCoro::Task<bool> {
        ++asked;
        co_await answered;
        co_return true;
    });
    other->setLockSettings(true);
    QObject::connect(other.get(), &HomeScreen::tabChanged, [&] { ++otherTabs; });
    QCoro::Task<void> choosing = other->select(HomeScreen::settings);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(other->tab(), HomeScreen::home);
    other.reset();
    answered.complete(); // the right PIN, for a shell no longer there
    await(std::move(choosing)); // must not touch the destroyed shell
    // No settings tab was shown by either shell, and the one left stands where it stood.
    EXPECT_EQ(otherTabs, 0);
    EXPECT_EQ(homeTabs.count(), 0);
    EXPECT_EQ(home.tab(), HomeScreen::liveTv);
    EXPECT_EQ(home.visited(), (std::set<int>{HomeScreen::home, HomeScreen::liveTv}));
    EXPECT_EQ(asked, 1) << "the answer is not asked for again";
}

TEST(PageStackGuard, ClosesToRootWhenLeavingReadyOrChangingProfile)
{
    PageStackGuard guard;
    QSignalSpy closed(&guard, &PageStackGuard::closeToRoot);
    guard.observe(false, std::nullopt);
    guard.observe(true, QStringLiteral("a"));
    EXPECT_EQ(closed.count(), 0);
    guard.observe(true, QStringLiteral("a")); // a settings change, a viewer's data
    EXPECT_EQ(closed.count(), 0);
    guard.observe(false, std::nullopt); // signed out
    EXPECT_EQ(closed.count(), 1);
    guard.observe(true, QStringLiteral("b"));
    guard.observe(true, QStringLiteral("c")); // switched straight to another profile
    EXPECT_EQ(closed.count(), 2);
    guard.observe(false, QStringLiteral("c")); // connecting again
    EXPECT_EQ(closed.count(), 3);
}

} // namespace
