/*
 * Follows a Programme from a panel's guide item through the cache and back, asks where a moment
 * falls within it, and checks how ChannelGuide sorts, thins and searches a list. The two readers
 * differ on purpose: fromJson accepts several key names and time forms and decodes base64 text,
 * while fromCache reads back what toJson wrote and leaves text alone. Most time checks count from
 * kBase, so their expected values can be worked out by hand.
 */
#include "data/models/programme.h"

#include "manual_clock.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

boost::json::value js(std::string_view text) { return *parseJson(text); }

// This is 2023-11-14 22:13:20 UTC, fixed so that results do not depend on the day the tests run.
constexpr qint64 kBase = 1'700'000'000'000LL; // ms

// Offsets are minutes from kBase. The order is not checked, so equal offsets give a programme of
// no length, which one test below uses as a starting point.
Programme prog(const char* title, int startMin, int endMin)
{
    Programme p;
    p.channelId = QStringLiteral("ch");
    p.title = QString::fromLatin1(title);
    p.start = LocalDateTime::fromEpochMs(kBase + startMin * 60'000LL);
    p.end = LocalDateTime::fromEpochMs(kBase + endMin * 60'000LL);
    return p;
}

TEST(Programme, ReadsPanelGuideItems)
{
    // "SGVsbG8gV29ybGQ=" is base64 of "Hello World".
    const auto p = Programme::fromJson(js(R"({"title":"SGVsbG8gV29ybGQ=","description":"QSBzaG93Lg==",
        "start":"2023-11-14 22:00:00","end":"2023-11-14 23:00:00","epg_id":"1","has_archive":"1"})"),
                                       QStringLiteral("news.hu"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, "Hello World");
    EXPECT_EQ(p->description, "A show.");
    // The item names no channel under a key the reader uses, so the caller's id is taken; "epg_id"
    // does not count as one.
    EXPECT_EQ(p->channelId, "news.hu");
    EXPECT_TRUE(p->hasArchive);
    // The base is 22:13:20, and 800'000 ms are 13 minutes 20 seconds, which leaves 22:00:00.
    EXPECT_EQ(p->start, LocalDateTime::fromEpochMs(1'700'000'000'000LL - 800'000)); // read as UTC
    EXPECT_EQ(p->duration(), std::chrono::hours(1));

    const auto t = Programme::fromJson(js(R"({"start_timestamp":"1700000000","stop_timestamp":1700003600,
        "epg_channel_id":"x.de","title":""})"), QStringLiteral("given"));
    ASSERT_TRUE(t);
    // An id carried by the item wins over the one passed in.
    EXPECT_EQ(t->channelId, "x.de");
    EXPECT_EQ(t->title, "No title");
    EXPECT_FALSE(t->description);

    // With an empty id passed in, the item's "channel_id" must be found. The start and stop are
    // bare seconds, one minute apart.
    EXPECT_EQ(Programme::fromJson(js(R"({"start":1700000000,"stop":1700000060,"channel_id":"c"})"), QString())->channelId, "c");
}

TEST(Programme, UnusableGuideItemsGiveNothing)
{
    // Both times must be readable and the end must be later than the start; equal times are
    // refused. Dates without a time of day count as unreadable.
    for (const char* text : {
             R"({"start":1700000000})",
             R"({"end":1700000000})",
             R"({"start":1700000000,"end":1700000000})",
             R"({"start":1700003600,"end":1700000000})",
             R"({"start":"soon","end":"later"})",
             R"({"start":"2023-11-14","end":"2023-11-15"})",
             R"([])",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Programme::fromJson(js(text), QStringLiteral("c")));
    }
}

TEST(Programme, CacheFormRoundTripsAndRejectsBadRecords)
{
    Programme p = prog("Evening News", 0, 30);
    p.description = QStringLiteral("Headlines");
    p.hasArchive = true;
    const auto o = p.toJson();
    std::vector<std::string> keys;
    for (const auto& kv : o)
        keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"channel_id", "title", "start_ms", "end_ms", "description", "has_archive"}));
    // Goes through real JSON text, so the serialiser and parser are part of the round trip.
    EXPECT_EQ(Programme::fromCache(js(serializeJson(o))), p);

    // A base64-looking title stays as written in the cache.
    Programme word = prog("Test", 0, 30);
    // "Test" is four characters of the base64 alphabet and could be decoded to three bytes, so a
    // cache reader that tried would damage an ordinary title.
    EXPECT_EQ(Programme::fromCache(word.toJson())->title, "Test");

    // Besides the order of the times, a channel id, a start and an end are required. Times more
    // than 8640000000000000 ms, or 100 million days, from the epoch are refused on either side;
    // the limit itself is accepted below.
    for (const char* text : {
             R"({"channel_id":"c","start_ms":1000,"end_ms":1000})",
             R"({"channel_id":"c","start_ms":2000,"end_ms":1000})",
             R"({"start_ms":1000,"end_ms":2000})",
             R"({"channel_id":"c","end_ms":2000})",
             R"({"channel_id":"c","start_ms":1000,"end_ms":8640000000000001})",
             R"({"channel_id":"c","start_ms":-8640000000000001,"end_ms":1000})",
             R"({"channel_id":"c","start_ms":"1e300","end_ms":"1e301"})",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Programme::fromCache(js(text)));
    }
    const auto edge = Programme::fromCache(js(R"({"channel_id":"c","start_ms":-8640000000000000,"end_ms":8640000000000000})"));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->title, "No title");
}

TEST(Programme, LiveFinishedAndProgress)
{
    const Programme p = prog("A", 0, 60);
    const auto at = [](qint64 ms) { return LocalDateTime::fromEpochMs(kBase + ms); };
    // The start belongs to the programme and the end does not, so the next one can begin at that
    // instant. isFinished turns true only after the end, so at exactly 3'600'000 ms the programme
    // is neither live nor finished.
    EXPECT_FALSE(p.isLive(at(-1)));
    EXPECT_TRUE(p.isLive(at(0)));
    EXPECT_FALSE(p.isLive(at(3'600'000)));
    EXPECT_FALSE(p.isFinished(at(3'600'000)));
    EXPECT_TRUE(p.isFinished(at(3'600'001)));
    EXPECT_DOUBLE_EQ(p.progress(at(30 * 60'000)), 0.5);
    EXPECT_DOUBLE_EQ(p.progress(at(-60'000)), 0.0);
    EXPECT_DOUBLE_EQ(p.progress(at(2 * 3'600'000)), 1.0);
    EXPECT_DOUBLE_EQ(p.progress(at(999)), 0.0); // whole seconds only

    // Half a second long, so its length in whole seconds is zero; progress must answer 0 and not
    // divide by it.
    Programme half = prog("B", 0, 0);
    half.end = half.start.addMs(500);
    EXPECT_DOUBLE_EQ(half.progress(half.start.addMs(400)), 0.0);

    // The clock counts in microseconds: 15 minutes into a programme of 60 gives 0.25.
    test::ManualClock clock(p.start.epochUs() + 15 * 60'000'000LL);
    EXPECT_TRUE(p.isLive(clock));
    EXPECT_DOUBLE_EQ(p.progress(clock), 0.25);
}

TEST(ChannelGuide, NormalisesByStartAndDropsDuplicatesAndInnerProgrammes)
{
    // 10:00-11:00 A, the same again, 10:30-10:45 B (inside A) and 10:50-11:30 C (runs past A).
    const ChannelGuide guide({prog("C", 50, 90), prog("A", 0, 60), prog("B", 30, 45), prog("A", 0, 60)});
    // After sorting, the second A goes as a duplicate and B, ending at 45, lies within A, which
    // ends at 60. C starts inside A but ends at 90, so dropping it would lose half an hour of the
    // guide.
    ASSERT_EQ(guide.programmes().size(), 2u);
    EXPECT_EQ(guide.programmes()[0].title, "A");
    EXPECT_EQ(guide.programmes()[1].title, "C");

    // Same start, different title, running longer: kept, overlap and all.
    const ChannelGuide same({prog("A", 0, 60), prog("A2", 0, 90), prog("D", 90, 120)});
    EXPECT_EQ(same.programmes().size(), 3u);

    EXPECT_TRUE(ChannelGuide(std::vector<Programme>{}).isEmpty());
    EXPECT_TRUE(ChannelGuide().programmes().empty());
}

TEST(ChannelGuide, NowIsTheFirstRunningProgramme)
{
    const ChannelGuide guide({prog("A", 0, 60), prog("B", 60, 120)});
    const auto at = [](int min) { return LocalDateTime::fromEpochMs(kBase + min * 60'000LL); };
    // At minute 60 A has just ended and B has just begun, so the answer is B alone. Outside the
    // list's range there is no answer.
    EXPECT_EQ(guide.now(at(10))->title, "A");
    EXPECT_EQ(guide.now(at(60))->title, "B");
    EXPECT_FALSE(guide.now(at(120)));
    EXPECT_FALSE(guide.now(at(-1)));
    const ChannelGuide copy = guide; // copies share the one list
    EXPECT_EQ(copy, guide);
    // Equal addresses prove that the list is shared; equal contents alone would also hold for a
    // deep copy.
    EXPECT_EQ(&copy.programmes(), &guide.programmes());
}

} // namespace
} // namespace tavrin
