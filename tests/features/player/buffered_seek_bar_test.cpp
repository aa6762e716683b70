// The seek bar's arithmetic and input: thumb position, the targets of taps and drags (pulled into
// the cache for live items), scrub and seek notifications, and repaints only on visible change.
#include "features/player/buffered_seek_bar.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using namespace tavrin;

namespace {

CachedRange r(TimeSpan a, TimeSpan b) { return {a, b}; }

struct FractionCase {
    const char* name;
    CachedRange range;
    TimeSpan t;
    double fraction;
};

class FractionOfTest : public ::testing::TestWithParam<FractionCase> {};

TEST_P(FractionOfTest, KeepsWithinTheRange)
{
    const FractionCase c = GetParam();
    EXPECT_DOUBLE_EQ(fractionOf(c.t, c.range), c.fraction);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FractionOfTest,
    ::testing::Values(FractionCase{"middle", r(0s, 90s), 45s, 0.5}, FractionCase{"offsetWindow", r(60s, 160s), 85s, 0.25},
                      FractionCase{"beforeStart", r(10s, 20s), 5s, 0.0}, FractionCase{"afterEnd", r(10s, 20s), 25s, 1.0},
                      FractionCase{"zeroLength", r(30s, 30s), 30s, 0.0}, FractionCase{"zeroLengthAfter", r(30s, 30s), 40s, 0.0},
                      FractionCase{"reversed", r(30s, 20s), 25s, 0.0},
                      FractionCase{"oneMicrosecond", r(TimeSpan(0), TimeSpan(1)), TimeSpan(1), 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeAtCase {
    const char* name;
    CachedRange range;
    double f;
    TimeSpan t;
};

class TimeAtTest : public ::testing::TestWithParam<TimeAtCase> {};

TEST_P(TimeAtTest, RoundsToWholeMicroseconds)
{
    const TimeAtCase c = GetParam();
    EXPECT_EQ(timeAt(c.range, c.f).count(), c.t.count());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeAtTest,
    ::testing::Values(TimeAtCase{"quarter", r(60s, 160s), 0.25, 85s}, TimeAtCase{"belowZero", r(10s, 20s), -0.5, 10s},
                      TimeAtCase{"aboveOne", r(10s, 20s), 1.5, 20s}, TimeAtCase{"zeroLength", r(30s, 30s), 0.7, 30s},
                      TimeAtCase{"roundsUp", r(TimeSpan(0), TimeSpan(3)), 0.5, TimeSpan(2)},
                      TimeAtCase{"roundsDown", r(TimeSpan(0), TimeSpan(3)), 0.1, TimeSpan(0)},
                      TimeAtCase{"notANumber", r(10s, 20s), std::numeric_limits<double>::quiet_NaN(), 10s}),
    [](const auto& info) { return std::string(info.param.name); });

// One pointer gesture on a bar 900 pixels wide: the x of every update, then the release.
struct GestureCase {
    const char* name;
    CachedRange window;
    QList<CachedRange> ranges;
    bool clamp;
    QList<double> xs;
    TimeSpan seeksTo;
    QList<TimeSpan> scrubs;
};

class SeekBarGestureTest : public ::testing::TestWithParam<GestureCase> {};

TEST_P(SeekBarGestureTest, SeeksOnceWhereThePointerWasLast)
{
    const GestureCase c = GetParam();
    BufferedSeekBarState bar;
    bar.setWindow(c.window);
    bar.setRanges(c.ranges);
    bar.setClampToCache(c.clamp);
    QList<std::optional<TimeSpan>> scrubs;
    QList<TimeSpan> seeks;
    QObject::connect(&bar, &BufferedSeekBarState::scrubbed, [&](std::optional<TimeSpan> t) { scrubs << t; });
    QObject::connect(&bar, &BufferedSeekBarState::seekRequested, [&](TimeSpan t) { seeks << t; });
    for (double x : c.xs)
        bar.update(x, 900);
    EXPECT_TRUE(bar.dragging());
    bar.end();
    EXPECT_FALSE(bar.dragging());
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_EQ(seeks[0].count(), c.seeksTo.count());
    ASSERT_EQ(scrubs.size(), c.scrubs.size() + 1);
    for (qsizetype i = 0; i < c.scrubs.size(); ++i)
        EXPECT_EQ(scrubs[i], std::optional<TimeSpan>(c.scrubs[i])) << i;
    EXPECT_EQ(scrubs.last(), std::nullopt); // the scrub ends before the seek
}

const QList<CachedRange> kSplit{r(0s, 30s), r(60s, 90s)};

INSTANTIATE_TEST_SUITE_P(
    Table, SeekBarGestureTest,
    ::testing::Values(
        GestureCase{"stillTap", r(0s, 90s), {}, false, {300}, 30s, {30s}},
        GestureCase{"zeroLengthWindow", r(40s, 40s), {}, false, {700}, 40s, {40s}},
        GestureCase{"middleBetweenRangesGoesToTheFirst", r(0s, 90s), kSplit, true, {450}, 30s, {30s}},
        GestureCase{"nearerToTheSecondRange", r(0s, 90s), kSplit, true, {500}, 60s, {60s}},
        GestureCase{"insideARangeStays", r(0s, 90s), kSplit, true, {200}, 20s, {20s}},
        GestureCase{"unclampedIgnoresRanges", r(0s, 90s), kSplit, false, {450}, 45s, {45s}},
        GestureCase{"clampWithoutRangesIsFree", r(0s, 90s), {}, true, {450}, 45s, {45s}},
        GestureCase{"dragPastTheRightEnd", r(10s, 100s), {}, false, {450, 2000}, 100s, {55s, 100s}},
        GestureCase{"dragPastTheLeftEnd", r(10s, 100s), {}, false, {450, -300}, 10s, {55s, 10s}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SeekBarInput, ACancelledDragSeeksToItsLastPointAndAReleaseWithoutTouchDoesNot)
{
    BufferedSeekBarState bar;
    bar.setWindow(r(0s, 90s));
    QSignalSpy seeks(&bar, &BufferedSeekBarState::seekRequestedMs);
    QSignalSpy scrubs(&bar, &BufferedSeekBarState::scrubbedMs);
    bar.update(100, 900);
    bar.update(600, 900);
    bar.end(); // the drag was cancelled: the same end
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_EQ(seeks[0][0].toLongLong(), 60'000);
    EXPECT_EQ(scrubs.last()[0].toLongLong(), -1);

    // A release with nothing under way only ends the scrub.
    bar.end();
    EXPECT_EQ(seeks.size(), 1);
    // A bar without width takes no input.
    bar.update(100, 0);
    EXPECT_FALSE(bar.dragging());
}

TEST(SeekBarPainting, ThumbFollowsThePositionOrTheDragAndRangesMapIntoTheWindow)
{
    BufferedSeekBarState bar;
    bar.setWindowMs(60'000, 160'000);
    bar.setPositionMs(85'000);
    EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.25);
    bar.setRangesMs({QVariantList{50'000, 110'000}, QVariantMap{{"start", 120'000}, {"end", 200'000}}});
    const QVariantList ranges = bar.rangeFractions();
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(ranges[0].toList(), (QVariantList{0.0, 0.5}));
    EXPECT_EQ(ranges[1].toList(), (QVariantList{0.6, 1.0}));

    // While dragging the thumb shows the clamped target, not the pointer.
    bar.setClampToCache(true);
    bar.update(0.55 * 400, 400); // 115 s lies between the ranges, nearer 110 s
    EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.5);
    bar.end();
    EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.25);

    // A zero-length window paints the thumb at the left end.
    bar.setWindowMs(5'000, 5'000);
    EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.0);
}

TEST(SeekBarPainting, RepaintsOnlyWhenWhatItShowsChanged)
{
    BufferedSeekBarState bar;
    bar.setWindow(r(0s, 100s));
    QSignalSpy paints(&bar, &BufferedSeekBarState::paintChanged);

    bar.setPosition(10s);
    EXPECT_EQ(paints.size(), 1);
    bar.setPosition(10s);
    EXPECT_EQ(paints.size(), 1);
    // A position outside the window keeps the thumb at the end: no repaint after the first.
    bar.setPosition(150s);
    bar.setPosition(170s);
    EXPECT_EQ(paints.size(), 2);

    bar.setRanges({r(0s, 20s)});
    EXPECT_EQ(paints.size(), 3);
    bar.setRanges({r(0s, 20s)}); // equal element by element
    EXPECT_EQ(paints.size(), 3);
    bar.setRanges({r(0s, 21s)});
    EXPECT_EQ(paints.size(), 4);

    // Clamping changes nothing shown while no drag is under way.
    bar.setClampToCache(true);
    EXPECT_EQ(paints.size(), 4);

    bar.setWindow(r(0s, 200s));
    EXPECT_EQ(paints.size(), 5);
}

} // namespace
