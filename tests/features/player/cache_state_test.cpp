// The cache state, feed rate and pending seek as libmpv's numbers give them.
#include "features/player/cache_state.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tavrin;

namespace {

CachedRange r(TimeSpan a, TimeSpan b) { return {a, b}; }

// A text and what it must give. When parses is false the other two expectations are not looked at;
// a parsed text may still have no ranges and no cache end.
struct ParseCase {
    const char* name;
    const char* json;
    bool parses;
    QList<CachedRange> ranges;
    std::optional<TimeSpan> cacheEnd;
};

class CacheStateParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CacheStateParseTest, ReadsRangesAndCacheEnd)
{
    const ParseCase c = GetParam();
    const std::optional<CacheState> s = CacheState::parse(QString::fromUtf8(c.json));
    ASSERT_EQ(s.has_value(), c.parses);
    // Texts that must not parse end here, before the result is read.
    if (!s)
        return;
    EXPECT_EQ(s->ranges, c.ranges);
    EXPECT_EQ(s->cacheEnd, c.cacheEnd);
}

// A bad entry costs only itself, not the whole text. Seconds are rounded to the nearest
// microsecond: 0.0000004 s is 0.4 and becomes 0, while 1.0000006 s is 1000000.6 and becomes
// 1000001.
INSTANTIATE_TEST_SUITE_P(
    Texts, CacheStateParseTest,
    ::testing::Values(
        ParseCase{"empty", "", false, {}, std::nullopt}, ParseCase{"notJson", "cache-end: 3", false, {}, std::nullopt},
        ParseCase{"list", "[1,2]", false, {}, std::nullopt}, ParseCase{"emptyObject", "{}", true, {}, std::nullopt},
        ParseCase{"oneRange", R"({"seekable-ranges":[{"start":0,"end":5}],"cache-end":5.25,"fw-bytes":100})", true, {r(0s, 5s)}, 5250ms},
        ParseCase{"missingEndDropsOnlyThatEntry", R"({"seekable-ranges":[{"start":1},{"start":2,"end":3}]})", true, {r(2s, 3s)}, std::nullopt},
        ParseCase{"emptyRangeDropped", R"({"seekable-ranges":[{"start":12.5,"end":12.5}]})", true, {}, std::nullopt},
        ParseCase{"sorted", R"({"seekable-ranges":[{"start":40,"end":50},"junk",{"start":10,"end":20}]})", true, {r(10s, 20s), r(40s, 50s)},
                  std::nullopt},
        ParseCase{"negativeCountsAsZero", R"({"seekable-ranges":[{"start":-4,"end":2}],"cache-end":-3})", true, {r(0s, 2s)}, 0s},
        ParseCase{"microseconds", R"({"seekable-ranges":[{"start":0.0000004,"end":1.0000006}]})", true, {r(0us, 1000001us)}, std::nullopt},
        ParseCase{"textCacheEndIsNoNumber", R"({"cache-end":"soon"})", true, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CachedRangeTest, TextFormEqualityAndLength)
{
    EXPECT_EQ(r(0s, 5s).toString(), "0..5000ms");
    // The text form cuts to whole milliseconds and does not round, so 2999999 microseconds show as
    // 2999.
    EXPECT_EQ(r(1500us, 2999999us).toString(), "1..2999ms");
    EXPECT_EQ(r(10s, 25s).length(), 15s);
    EXPECT_EQ(r(1s, 2s), r(1000ms, 2000ms));
    EXPECT_NE(r(1s, 2s), r(1s, 2000001us));
    EXPECT_EQ(qHash(r(1s, 2s)), qHash(r(1000ms, 2000ms)));
}

struct ClampCase {
    TimeSpan t;
    TimeSpan expected;
};

TEST(CacheStateTest, WindowRangeAtAndClampToCache)
{
    const CacheState s{{r(10s, 20s), r(40s, 50s)}, std::nullopt};
    // The window runs from the first start to the last end and includes the gap between them.
    EXPECT_EQ(s.window(), r(10s, 50s));
    // Both ends of a range belong to it, so 20 s and 40 s are found and 30 s is not.
    EXPECT_EQ(s.rangeAt(20s), r(10s, 20s));
    EXPECT_EQ(s.rangeAt(40s), r(40s, 50s));
    EXPECT_EQ(s.rangeAt(30s), std::nullopt);
    // A time in the gap goes to the nearer edge. 30 s is 10 s from both, and the earlier range
    // wins.
    for (const ClampCase c : {ClampCase{25s, 20s}, ClampCase{35s, 40s}, ClampCase{30s, 20s}, ClampCase{15s, 15s}, ClampCase{2s, 10s},
                              ClampCase{70s, 50s}})
        EXPECT_EQ(s.clampToCache(c.t), c.expected) << c.t.count();
    const CacheState none{};
    EXPECT_EQ(none.window(), std::nullopt);
    // With nothing cached there is nothing to pull towards, so the time comes back unchanged.
    EXPECT_EQ(none.clampToCache(7s), 7s);
}

TEST(FeedRateTest, RatioOverTheSpanAndClearedByJumps)
{
    const qint64 t0 = 1'700'000'000'000'000LL;
    FeedRate f;
    EXPECT_EQ(f.ratio(), std::nullopt);
    f.add(t0, 100s);
    f.add(t0 + 5'000'000, 102s);
    EXPECT_EQ(f.ratio(), std::nullopt); // under the minimum span
    // The cache end grew from 100 s to 104 s while 8 s passed, which gives 4 / 8 = 0.5.
    f.add(t0 + 8'000'000, 104s);
    ASSERT_TRUE(f.ratio());
    EXPECT_DOUBLE_EQ(*f.ratio(), 0.5);
    f.add(t0 + 9'000'000, 140s); // 36 s ahead: a reconnect, not data
    // A jump drops the earlier samples and keeps the new one as the start of the next measurement,
    // so one remains.
    EXPECT_EQ(f.samples().size(), 1);
    EXPECT_EQ(f.ratio(), std::nullopt);
    f.add(t0 + 10'000'000, 138500ms); // 1.5 s back: a seek
    EXPECT_EQ(f.samples().size(), 1);

    // Old samples drop out; the cache end going back less than a second reads as no growth.
    FeedRate g;
    g.add(t0, 50s);
    g.add(t0 + 6'000'000, 56s);
    // The first sample is now 13 s old and drops out. The other two give 7 s of growth in 7 s, a
    // ratio of 1.
    g.add(t0 + 13'000'000, 63s);
    EXPECT_EQ(g.samples().size(), 2);
    EXPECT_DOUBLE_EQ(*g.ratio(), 1.0);
    FeedRate h;
    h.add(t0, 50s);
    h.add(t0 + 7'000'000, 49500ms);
    // Half a second back is too little to clear the samples, and the negative growth is raised to
    // zero.
    EXPECT_DOUBLE_EQ(*h.ratio(), 0.0);
}

TEST(PendingSeekTest, DisplayFollowsTheTargetUntilCloseOrOld)
{
    const qint64 t0 = 1'700'000'000'000'000LL;
    // The target is 300 s, so the positions below are 50, 1, 2 or 3 s away from it.
    const PendingSeek p{5min, t0};
    struct Case {
        TimeSpan position;
        qint64 after;
        TimeSpan shown;
    };
    // The position is shown once it is within 2 s of the target, so 302 s counts as arrived and
    // 303 s does not. After 4 s the position is shown however far away it is.
    for (const Case c : {Case{250s, 3'000'000, 5min}, Case{299s, 3'000'000, 299s}, Case{302s, 1'000'000, 302s}, Case{303s, 1'000'000, 5min},
                         Case{250s, 4'000'000, 250s}, Case{250s, 3'999'999, 5min}})
        EXPECT_EQ(p.display(c.position, t0 + c.after).count(), c.shown.count()) << c.position.count() << " " << c.after;
    EXPECT_TRUE(p.isRecent(t0 + 3'999'999));
    // The limit itself is already too old: recent means strictly less than 4 s.
    EXPECT_FALSE(p.isRecent(t0 + 4'000'000));
}

} // namespace
