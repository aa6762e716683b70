/*
 * Checks the stored forms of Viewer, MediaSnapshot and ResumePoint: which records their readers
 * accept, how loose values are converted, and that a written record reads back equal. It also
 * covers what is derived from them, namely the storage id of a viewer, the lookup key of a
 * snapshot, and the fraction and resumable flag of a resume point. ResumePoint reads get a
 * ManualClock, because a missing or absurd time is replaced by now.
 */
#include "data/models/media_snapshot.h"
#include "data/models/resume_point.h"
#include "data/models/viewer.h"

#include "manual_clock.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// For literals known to parse; the result is dereferenced without a check.
boost::json::value js(std::string_view text) { return *parseJson(text); }

TEST(Viewer, ReadsIdentityAndNameAsTheyStand)
{
    // Both id and name must be present as plain values, and both are trimmed. An empty id is valid
    // and marks the default viewer, who may even lack a name text; any other viewer needs a name
    // that is not blank. Numbers and booleans become text, so 7 reads as "7".
    struct Case { const char* json; bool valid; const char* id; const char* name; };
    for (const Case& c : {
             Case{R"({"id":"","name":""})", true, "", ""},
             Case{R"({"id":"","name":"Everyone"})", true, "", "Everyone"},
             Case{R"({"id":" a1 ","name":" Anna ","colour":"3","restricted":"yes"})", true, "a1", "Anna"},
             Case{R"({"id":7,"name":true})", true, "7", "true"},
             Case{R"({"id":"a1","name":""})", false, "", ""},
             Case{R"({"id":"a1","name":"  "})", false, "", ""},
             Case{R"({"id":"a1"})", false, "", ""},
             Case{R"({"name":"Anna"})", false, "", ""},
             Case{R"({"id":null,"name":"Anna"})", false, "", ""},
             Case{R"({"id":["a"],"name":"Anna"})", false, "", ""},
             Case{R"({"id":"a","name":{"x":1}})", false, "", ""},
         }) {
        SCOPED_TRACE(c.json);
        const auto v = Viewer::fromJson(js(c.json));
        // The id and name columns matter only in valid rows; the rejected rows leave them empty.
        ASSERT_EQ(v.has_value(), c.valid);
        if (v) {
            EXPECT_EQ(v->id, QString::fromLatin1(c.id));
            EXPECT_EQ(v->name, QString::fromLatin1(c.name));
        }
    }
    const auto anna = Viewer::fromJson(js(R"({"id":"a1","name":"Anna","colour":"3","restricted":"yes"})"));
    EXPECT_EQ(anna->colour, 3);
    EXPECT_TRUE(anna->restricted);
    // Compares two optionals, so an empty second read would fail here as well.
    EXPECT_EQ(Viewer::fromJson(anna->toJson()), anna);
    // The id is a null QString, which Qt treats as equal to an empty one, so the comparison holds
    // whichever of the two comes back.
    const Viewer everyone{QString(), QStringLiteral("Everyone"), 0, false};
    EXPECT_EQ(Viewer::fromJson(everyone.toJson()), everyone);
}

TEST(Viewer, StorageScopeAndCopy)
{
    const Viewer a{QStringLiteral("A"), QStringLiteral("Anna"), 2, false};
    const Viewer d{QString(), QStringLiteral("Everyone"), 0, false};
    // The viewer's id is appended to the given id, "B" and "A" giving "B_A". The default viewer
    // adds nothing, so its data stays under the plain id.
    EXPECT_EQ(a.storageIdFor(QStringLiteral("B")), "B_A");
    EXPECT_EQ(d.storageIdFor(QStringLiteral("B")), "B");
    EXPECT_TRUE(d.isDefault());
    EXPECT_FALSE(a.isDefault());
    // The name and the restriction are replaced, while the id and the colour 2 are carried over; a
    // changed id would also change the storage id.
    const Viewer c = a.copyWith(QStringLiteral("Ann"), true);
    EXPECT_EQ(c, (Viewer{QStringLiteral("A"), QStringLiteral("Ann"), 2, true}));
}

TEST(MediaSnapshot, KeysAndRoundTrip)
{
    MediaSnapshot s;
    s.id = QStringLiteral("42");
    s.kind = MediaKind::movie;
    s.title = QStringLiteral("Film");
    s.poster = QStringLiteral("http://img.example/p.jpg");
    s.streamId = QStringLiteral("42");
    s.ext = QStringLiteral("mkv");
    EXPECT_EQ(MediaSnapshot::keyFor(MediaKind::live, QStringLiteral("7")), "live:7");
    EXPECT_EQ(s.lookupKey(), "movie:42");
    // A storage key set by hand replaces the one made from kind and id. It is set on a copy: s
    // still writes "movie:42" below.
    EXPECT_EQ(s.withStorageKey(QStringLiteral("episode:9")).lookupKey(), "episode:9");

    const auto o = s.toJson();
    std::vector<std::string> keys;
    for (const auto& kv : o)
        keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"key", "id", "kind", "title", "subtitle", "poster", "stream_id", "ext"}));
    EXPECT_EQ(o.at("key"), "movie:42");
    EXPECT_TRUE(o.at("subtitle").is_null());
    // A key passed to toJson takes the place of the derived one for that record only.
    EXPECT_EQ(s.toJson(QStringLiteral("other")).at("key"), "other");
    EXPECT_EQ(s.withStorageKey(QStringLiteral("mine")).toJson().at("key"), "mine");
    // The storage key is the repository's to read.
    EXPECT_EQ(MediaSnapshot::fromJson(o), s);
}

TEST(MediaSnapshot, ReadingToleratesAndRejects)
{
    // An unknown kind reads as movie and does not spoil the record.
    EXPECT_EQ(MediaSnapshot::fromJson(js(R"({"id":1,"title":"T","kind":"podcast"})"))->kind, MediaKind::movie);
    EXPECT_EQ(MediaSnapshot::fromJson(js(R"({"id":1,"title":"T","kind":"series"})"))->kind, MediaKind::series);
    // Unlike a Viewer, a snapshot cannot have an empty id, since its lookup key is built from it.
    // A blank title is refused too.
    EXPECT_FALSE(MediaSnapshot::fromJson(js(R"({"id":"","title":"T"})")));
    EXPECT_FALSE(MediaSnapshot::fromJson(js(R"({"id":"1","title":" "})")));
    EXPECT_FALSE(MediaSnapshot::fromJson(js(R"({"title":"T"})")));
    EXPECT_FALSE(MediaSnapshot::fromJson(js(R"("snapshot")")));
}

TEST(ResumePoint, FractionAndResumable)
{
    using std::chrono::milliseconds;
    // A point is resumable when more than a minute has been watched and the end is not near:
    // 60'000 ms is too little and 60'001 is enough, while 95 of 100 minutes is already too far.
    // Without a duration the fraction is 0, so only the position counts.
    struct Case { qint64 pos; qint64 dur; double fraction; bool resumable; };
    for (const Case& c : {
             Case{30 * 60'000, 60 * 60'000, 0.5, true},
             Case{60'000, 600'000, 0.1, false},        // a minute in is not more than a minute
             Case{60'001, 600'000, 0.1000016666, true},
             Case{95 * 60'000, 100 * 60'000, 0.95, false},
             Case{500'000, 0, 0.0, true},              // no duration: fraction 0
             Case{700'000, 600'000, 1.0, false},       // clamped
             Case{-5, 600'000, 0.0, false},
         }) {
        const ResumePoint p{QStringLiteral("movie:1"), milliseconds(c.pos), milliseconds(c.dur), {}, {}};
        // The tolerance is needed because 60'001 / 600'000 is a repeating decimal and the table
        // holds only its first digits.
        EXPECT_NEAR(p.fraction(), c.fraction, 1e-9) << c.pos << "/" << c.dur;
        EXPECT_EQ(p.isResumable(), c.resumable) << c.pos << "/" << c.dur;
    }
}

TEST(ResumePoint, StoredFormRoundTripsAndRequiresItsKeys)
{
    test::ManualClock clock;
    // The id contains colons and must come back whole. The time ends in 123 ms, so a form that
    // kept only seconds would fail the comparison.
    const ResumePoint p{QStringLiteral("catchup:12:1700000000000"), std::chrono::milliseconds(125'000),
                        std::chrono::milliseconds(3'600'000), LocalDateTime::fromEpochMs(1'690'000'000'123LL),
                        QStringLiteral("S01E02")};
    const auto o = p.toJson();
    std::vector<std::string> keys;
    for (const auto& kv : o)
        keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "position_ms", "duration_ms", "updated_at", "label"}));
    EXPECT_EQ(ResumePoint::fromJson(Json(o), clock), p);

    // The position comes as text and the duration with a fraction, which is lost: 2000.4 becomes
    // 2000 ms. With no "updated_at" the clock supplies the time, and the label stays empty.
    const auto noTime = ResumePoint::fromJson(Json(js(R"({"id":"movie:1","position_ms":"1000","duration_ms":2000.4})")), clock);
    ASSERT_TRUE(noTime);
    EXPECT_EQ(noTime->updatedAt, LocalDateTime::now(clock));
    EXPECT_EQ(noTime->duration.count(), 2000);
    EXPECT_FALSE(noTime->label);

    // The id, position and duration are each required, and a position that is not a number counts
    // as missing; only the time and the label may be absent.
    for (const char* text : {R"({"position_ms":1,"duration_ms":2})", R"({"id":"x","duration_ms":2})",
                             R"({"id":"x","position_ms":1})", R"({"id":"x","position_ms":"soon","duration_ms":2})"})
        EXPECT_FALSE(ResumePoint::fromJson(Json(js(text)), clock)) << text;
    // An absurd stored time reads as now rather than overflowing.
    EXPECT_EQ(ResumePoint::fromJson(Json(js(R"({"id":"x","position_ms":1,"duration_ms":2,"updated_at":9e18})")), clock)->updatedAt,
              LocalDateTime::now(clock));
}

} // namespace
} // namespace tavrin
