/*
 * Checks a per-viewer store of favourites, recent channels, category locks, media snapshots and
 * resume points, both in memory and as the JSON document it leaves on disk. The fixture opens a
 * store in a temporary folder on a hand-driven clock, so delayed notifications and saves happen
 * when a test advances time. Tests change a repository, then either advance the clock or call
 * flushNow, and read the result back through the file, the stored JSON or a second repository on
 * the same store. File writes complete asynchronously, so a test waits for them before it looks at
 * the disk.
 */
#include "async_test.h"
#include "core/log.h"
#include "data/repo/user_data_repository.h"
#include "manual_clock.h"
#include "temp_dir.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include "qt_printers.h"


using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// The restart test also loads the shorter scope "prof1", to show that a scope which is a prefix of
// this one still has separate data. TearDown lists both, so a test that saves under a third scope
// has to add it there.
const QString kScope = QStringLiteral("prof1_viewerA");

class UserDataRepositoryTest : public TempDirTest {
protected:
    // Opens the store afresh for each test. A failed ASSERT returns from here with store still
    // null, and GoogleTest then skips the test body but still runs TearDown, which is why TearDown
    // checks the pointer. The log is cleared last, so entries found later come from the test
    // itself and not from opening the store.
    void SetUp() override
    {
        auto opened = await(LocalStore::open(clock, path(QStringLiteral("support"))));
        ASSERT_TRUE(opened.isOk());
        store = opened.value();
        log().clear();
    }
    void TearDown() override
    {
        // Writes started by timers may still be running: one more write of each key waits for
        // them, so that none outlives this test's clock and folder.
        if (store)
            for (const QString& scope : {kScope, QStringLiteral("prof1")})
                (void)await(store->write(QStringLiteral("p_") + scope + QStringLiteral("_userdata"), boost::json::object()));
    }
    // Builds a new repository on the shared store and waits until its load has finished. Calling
    // it again after a flush therefore acts as a restart: the second repository knows just what
    // reached the store. Signals sent during the load are over by the time it returns.
    std::unique_ptr<UserDataRepository> loaded(const QString& scope = kScope)
    {
        auto repo = std::make_unique<UserDataRepository>(store, scope);
        await(repo->load());
        return repo;
    }
    // Must match the key the repository derives from its scope, here p_prof1_viewerA_userdata, or
    // the file checks would look at the wrong document.
    QString key() const { return QStringLiteral("p_") + kScope + QStringLiteral("_userdata"); }
    QString file() const { return path(QStringLiteral("support/data/")) + key() + QStringLiteral(".json"); }
    // Appears once a document is written over an existing one, so tests use its absence as proof
    // that no second write took place.
    QString backup() const { return file() + QStringLiteral(".bak"); }
    // Puts text on disk without going through the store, which allows broken or outdated
    // documents. It has to run before the load that should see it.
    void writePlain(const QByteArray& text) { writeFile(QStringLiteral("support/data/") + key() + QStringLiteral(".json"), text); }
    // A failed read gives JSON null instead of stopping the test, so the comparison that follows
    // reports the mismatch.
    boost::json::value stored() { return await(store->read(key())).value_or(nullptr); }
    // Lets a write started by a timer reach the disk.
    bool settledOnDisk(const std::function<bool()>& cond) { return spinUntil(cond, 10000); }

    // Declared before store, so it is destroyed after the store pointer that was opened with it.
    ManualClock clock;
    std::shared_ptr<LocalStore> store;
};

// The poster is derived from the id, which keeps the serialized snapshot in the restart test
// predictable. storageKey stays unset, so tests can see which key the repository fills in.
MediaSnapshot film(const QString& id, const QString& title, std::optional<QString> streamId = std::nullopt,
                   std::optional<QString> ext = std::nullopt)
{
    MediaSnapshot s;
    s.id = id;
    s.kind = MediaKind::movie;
    s.title = title;
    s.poster = QStringLiteral("http://img.example/") + id + QStringLiteral(".jpg");
    s.streamId = std::move(streamId);
    s.ext = std::move(ext);
    return s;
}

MediaSnapshot channel(const QString& id)
{
    MediaSnapshot s;
    s.id = id;
    s.kind = MediaKind::live;
    s.title = QStringLiteral("Channel ") + id;
    return s;
}

} // namespace

TEST_F(UserDataRepositoryTest, RecentChannelsKeepFortyMostRecentFirstWithoutRepeats)
{
    auto repo = loaded();
    // One more than the limit: channel 1 falls out, leaving 41 at the front and 2 at the end.
    for (int i = 1; i <= 41; ++i)
        repo->noteChannelWatched(QString::number(i));
    QStringList recent = repo->recentChannelIds();
    ASSERT_EQ(recent.size(), 40);
    EXPECT_EQ(recent.first(), QStringLiteral("41"));
    EXPECT_EQ(recent.last(), QStringLiteral("2"));

    // The "live:" prefix is stripped, so this is the channel 20 already in the list. It moves to
    // the front instead of being added, and the size stays 40.
    repo->noteChannelWatched(QStringLiteral("live:20"));
    recent = repo->recentChannelIds();
    EXPECT_EQ(recent.size(), 40);
    EXPECT_EQ(recent.first(), QStringLiteral("20"));
    EXPECT_EQ(recent.count(QStringLiteral("20")), 1);

    repo->remember(channel(QStringLiteral("20")));
    repo->remember(channel(QStringLiteral("41")));
    // Two of the forty recent ids have a snapshot; the others are left out of the result, and the
    // two follow the order of the recent list.
    const auto snaps = repo->recentChannelSnapshots();
    ASSERT_EQ(snaps.size(), 2);
    EXPECT_EQ(snaps[0].id, QStringLiteral("20"));
    EXPECT_EQ(snaps[1].id, QStringLiteral("41"));
}

TEST_F(UserDataRepositoryTest, ResumePointsFollowTheNinetyFivePercentAndOneMinuteRules)
{
    auto repo = loaded();
    // stored means that resumeFor finds the point, listed that continueWatching shows it. The
    // limits differ at the edges: 5700 of 6000 s is exactly 95 % and already counts as finished,
    // while exactly 60 s is kept but not yet listed.
    struct Case {
        const char* name;
        std::chrono::milliseconds position, duration;
        bool stored, listed;
    } cases[] = {
        {"94 %", 5640s, 6000s, true, true},
        {"96 % removes", 5760s, 6000s, false, false},
        {"exactly 95 % removes", 5700s, 6000s, false, false},
        {"30 s in", 30s, 6000s, true, false},
        {"exactly 60 s in", 60s, 6000s, true, false},
        {"61 s in", 61s, 6000s, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own key, so points left by earlier cases cannot affect it. The local
        // name hides the fixture's key().
        const QString key = QStringLiteral("movie:") + QString::fromLatin1(c.name);
        // This point, at about 17 %, is both stored and listed. A finished position therefore has
        // to remove something, and the 30 s case has to replace it to drop out of the list.
        repo->saveResume(key, QStringLiteral("label"), 1000s, 6000s); // an earlier point
        repo->saveResume(key, QStringLiteral("label"), c.position, c.duration);
        EXPECT_EQ(repo->resumeFor(key).has_value(), c.stored);
        bool listed = false;
        for (const auto& p : repo->continueWatching())
            listed = listed || p.id == key;
        EXPECT_EQ(listed, c.listed);
    }
    // A duration of zero (or less) is ignored: nothing stored, nothing removed.
    repo->saveResume(QStringLiteral("movie:94 %"), std::nullopt, 10s, 0ms);
    // Still the 94 % point of the first case, not the 10 s just passed in.
    EXPECT_EQ(repo->resumeFor(QStringLiteral("movie:94 %"))->position, 5640s);
    repo->saveResume(QStringLiteral("episode:new"), std::nullopt, 10s, -5ms);
    EXPECT_FALSE(repo->resumeFor(QStringLiteral("episode:new")).has_value());
}

TEST_F(UserDataRepositoryTest, ContinueWatchingListsNewestUpdateFirst)
{
    auto repo = loaded();
    // Advancing the clock between saves gives each point a different update time, without which
    // the order would not be determined.
    repo->saveResume(QStringLiteral("movie:1"), std::nullopt, 100s, 6000s);
    clock.advance(1000);
    repo->saveResume(QStringLiteral("episode:2"), QStringLiteral("S01E02"), 200s, 3000s);
    clock.advance(1000);
    repo->saveResume(QStringLiteral("catchup:5:1700000000000"), std::nullopt, 300s, 3600s);
    clock.advance(1000);
    // Saving an existing id replaces its point and renews its time, so movie:1 goes from oldest to
    // newest and appears once.
    repo->saveResume(QStringLiteral("movie:1"), std::nullopt, 150s, 6000s);
    QStringList order;
    for (const auto& p : repo->continueWatching())
        order << p.id;
    EXPECT_EQ(order, (QStringList{"movie:1", "catchup:5:1700000000000", "episode:2"}));
    EXPECT_EQ(repo->resumeFor(QStringLiteral("episode:2"))->label, std::optional<QString>(QStringLiteral("S01E02")));
}

TEST_F(UserDataRepositoryTest, ABurstGivesOneNotificationAndOneWrite)
{
    auto repo = loaded();
    // Attached after the load, because loading itself emits changed.
    QSignalSpy changed(repo.get(), &UserDataRepository::changed);
    for (int i = 0; i < 10; ++i) {
        repo->toggleFavourite(MediaKind::live, QString::number(i));
        clock.advance(10); // ten changes within 100 ms
    }
    EXPECT_EQ(changed.count(), 0);
    // The notification delay runs from the first change and is not restarted by later ones. If it
    // were, the signal would come at 390 ms, 300 ms after the last change at 90 ms.
    clock.advance(199); // 299 ms after the first
    EXPECT_EQ(changed.count(), 0);
    clock.advance(1); // 300 ms after the first
    EXPECT_EQ(changed.count(), 1);
    // The last change was at 90 ms: the write is due at 690 ms.
    clock.advance(389);
    clock.settle();
    // The clock now stands at 689 ms. Each change restarts the save delay of 600 ms, so 90 + 600 =
    // 690 ms is the first moment a write may begin.
    EXPECT_FALSE(QFileInfo::exists(file()));
    clock.advance(1);
    ASSERT_TRUE(settledOnDisk([&] { return QFileInfo::exists(file()); }));
    // Long enough for any further notification or save to fall due; a second write would leave a
    // backup file.
    clock.advance(5000);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(backup())) << "exactly one write";
    EXPECT_EQ(Json(stored()).strings("fav_channels").size(), 10);
}

TEST_F(UserDataRepositoryTest, LocksChangeTheRevisionOnlyWhenTheSetChanges)
{
    auto repo = loaded();
    QSignalSpy revision(repo.get(), &UserDataRepository::revisionChanged);
    // Of these three calls just the first has an effect: the second repeats a lock, and the third
    // unlocks a category that was not locked. The revision therefore stands at 1.
    repo->setCategoryLocked(MediaKind::live, QStringLiteral("7"), true);
    repo->setCategoryLocked(MediaKind::live, QStringLiteral("7"), true);
    repo->setCategoryLocked(MediaKind::movie, QStringLiteral("7"), false);
    EXPECT_EQ(repo->revision(), 1);
    EXPECT_TRUE(repo->isCategoryLocked(MediaKind::live, QStringLiteral("7")));
    EXPECT_FALSE(repo->isCategoryLocked(MediaKind::movie, QStringLiteral("7")));
    // The same id under different kinds is a different lock, hence the kind prefix in the stored
    // names.
    repo->setCategoryLocked(MediaKind::series, QStringLiteral("9"), true);
    EXPECT_EQ(repo->lockedCategories(), (QStringList{"live:7", "series:9"}));
    EXPECT_EQ(repo->lockedCategoryCount(), 2);
    repo->clearCategoryLocks();
    repo->clearCategoryLocks();
    // One lock, a second lock and one clearing make 3; clearing an empty set does not count. The
    // clock has not moved, so revisionChanged does not wait for the delay that changed has.
    EXPECT_EQ(repo->revision(), 3);
    EXPECT_EQ(revision.count(), 3);
    EXPECT_EQ(repo->lockedCategoryCount(), 0);
}

TEST_F(UserDataRepositoryTest, FavouritesToggleInInsertionOrderPerKind)
{
    auto repo = loaded();
    repo->toggleFavourite(MediaKind::movie, QStringLiteral("3"));
    repo->toggleFavourite(MediaKind::movie, QStringLiteral("1"));
    repo->toggleFavourite(MediaKind::series, QStringLiteral("3"));
    repo->toggleFavourite(MediaKind::movie, QStringLiteral("2"));
    // A second toggle removes the entry: the films go from 3, 1, 2 to 3, 2. The series with id 3
    // is kept in a separate list and is not affected.
    repo->toggleFavourite(MediaKind::movie, QStringLiteral("1"));
    EXPECT_EQ(repo->favourites(MediaKind::movie), (QStringList{"3", "2"}));
    EXPECT_TRUE(repo->isFavourite(MediaKind::series, QStringLiteral("3")));
    EXPECT_FALSE(repo->isFavourite(MediaKind::live, QStringLiteral("3")));
    repo->remember(film(QStringLiteral("2"), QStringLiteral("Two")));
    const auto snaps = repo->favouriteSnapshots(MediaKind::movie);
    ASSERT_EQ(snaps.size(), 1) << "favourites without a snapshot are skipped";
    EXPECT_EQ(snaps[0].title, QStringLiteral("Two"));
}

TEST_F(UserDataRepositoryTest, RememberStoresAChangedAddressButNotAnUnchangedSnapshot)
{
    auto repo = loaded();
    repo->remember(film(QStringLiteral("42"), QStringLiteral("Film"), QStringLiteral("42"), QStringLiteral("mkv")));
    // Lets the notification for the first snapshot go out before the spy is attached, so the count
    // below covers the repeated call alone.
    clock.advance(1000);
    QSignalSpy changed(repo.get(), &UserDataRepository::changed);

    repo->remember(film(QStringLiteral("42"), QStringLiteral("Film"), QStringLiteral("42"), QStringLiteral("mkv")));
    clock.advance(1000);
    EXPECT_EQ(changed.count(), 0) << "nothing changed, nothing announced";

    // The cases build on each other, each differing from the state before it in one field. This
    // shows that a change in that field alone is enough to replace the snapshot.
    struct Case {
        const char* name;
        MediaSnapshot snapshot;
    } cases[] = {
        {"new stream identity", film(QStringLiteral("42"), QStringLiteral("Film"), QStringLiteral("4242"), QStringLiteral("mkv"))},
        {"new extension", film(QStringLiteral("42"), QStringLiteral("Film"), QStringLiteral("4242"), QStringLiteral("mp4"))},
        {"new title", film(QStringLiteral("42"), QStringLiteral("Film (2024)"), QStringLiteral("4242"), QStringLiteral("mp4"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        repo->remember(c.snapshot);
        const auto back = repo->snapshotFor(QStringLiteral("movie:42"));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->streamId, c.snapshot.streamId);
        EXPECT_EQ(back->ext, c.snapshot.ext);
        EXPECT_EQ(back->title, c.snapshot.title);
        // film() sets no storageKey; the repository fills it in from the kind's name and the id.
        EXPECT_EQ(back->storageKey, std::optional<QString>(QStringLiteral("movie:42")));
    }
    // A snapshot stored under a key of its own.
    repo->remember(film(QStringLiteral("7"), QStringLiteral("Episode")), QStringLiteral("episode:7"));
    // A key passed in replaces the derived one, so nothing is found under movie:7.
    EXPECT_TRUE(repo->snapshotFor(QStringLiteral("episode:7")).has_value());
    EXPECT_FALSE(repo->snapshotFor(QStringLiteral("movie:7")).has_value());

    await(repo->flushNow());
    // Reads from the store again, which shows that the last of the changed snapshots was saved and
    // not merely held in memory.
    auto back = loaded();
    EXPECT_EQ(back->snapshotFor(QStringLiteral("movie:42"))->streamId, std::optional<QString>(QStringLiteral("4242")));
    EXPECT_EQ(back->snapshotFor(QStringLiteral("movie:42"))->ext, std::optional<QString>(QStringLiteral("mp4")));
}

TEST_F(UserDataRepositoryTest, RestartReadsEverythingBackInTheDocumentsOrder)
{
    {
        auto repo = loaded();
        repo->toggleFavourite(MediaKind::live, QStringLiteral("5"));
        repo->toggleFavourite(MediaKind::movie, QStringLiteral("42"));
        repo->toggleFavourite(MediaKind::series, QStringLiteral("9"));
        repo->noteChannelWatched(QStringLiteral("5"));
        repo->setCategoryLocked(MediaKind::movie, QStringLiteral("adult"), true);
        repo->remember(film(QStringLiteral("42"), QStringLiteral("Film"), QStringLiteral("42"), QStringLiteral("mkv")));
        repo->saveResume(QStringLiteral("movie:42"), std::nullopt, 120s, 6000s);
        await(repo->flushNow());
    }
    // Compared as text, so the order of members matters as well as their values. Times are in
    // milliseconds: 120 s becomes 120000, and updated_at is the clock's starting time because this
    // test has not advanced it. Missing subtitle and label are written as null, whereas
    // finished_episodes is left out when there are none.
    const std::string expected = R"({"fav_channels":["5"],"fav_movies":["42"],"fav_series":["9"],"recent_channels":["5"],)"
                                 R"("locked_categories":["movie:adult"],)"
                                 R"("snapshots":[{"key":"movie:42","id":"42","kind":"movie","title":"Film","subtitle":null,)"
                                 R"("poster":"http://img.example/42.jpg","stream_id":"42","ext":"mkv"}],)"
                                 R"("resume":[{"id":"movie:42","position_ms":120000,"duration_ms":6000000,"updated_at":1700000000000,"label":null}]})";
    EXPECT_EQ(boost::json::serialize(stored()), expected);

    // Built by hand because loaded() returns after the load, too late for a spy to see the signal
    // it emits.
    auto repo = std::make_unique<UserDataRepository>(store, kScope);
    QSignalSpy changed(repo.get(), &UserDataRepository::changed);
    await(repo->load());
    EXPECT_EQ(changed.count(), 1) << "announced at once when loaded";
    EXPECT_TRUE(repo->loaded());
    EXPECT_EQ(repo->favourites(MediaKind::live), QStringList{"5"});
    EXPECT_EQ(repo->recentChannelIds(), QStringList{"5"});
    EXPECT_TRUE(repo->isCategoryLocked(MediaKind::movie, QStringLiteral("adult")));
    EXPECT_EQ(repo->resumeFor(QStringLiteral("movie:42"))->updatedAt, LocalDateTime::fromEpochMs(1'700'000'000'000LL));
    EXPECT_EQ(repo->continueWatching().size(), 1);
    EXPECT_EQ(repo->favouriteSnapshots(MediaKind::movie).size(), 1);
    // Another viewer of the same profile has data of its own.
    EXPECT_TRUE(loaded(QStringLiteral("prof1"))->favourites(MediaKind::live).isEmpty());
}

TEST_F(UserDataRepositoryTest, LoadingSkipsInvalidEntriesAndFinishedPoints)
{
    // Mixes valid entries with duplicates, wrong types and missing fields, to show that a bad
    // entry is dealt with alone and does not discard the rest of the document.
    writePlain(R"({"fav_channels":["1","1",2,null],"recent_channels":["b","a","b"],"locked_categories":["live:1","live:1",7],
        "snapshots":[{"id":"7","kind":"live","title":"Seven"},{"id":"8","kind":"nonsense","title":"Eight"},{"id":"9"},
                     {"key":"custom","id":"10","kind":"series","title":"Ten"},{"id":" ","title":"blank"},5],
        "resume":[{"id":"movie:1","position_ms":5700,"duration_ms":6000},{"id":"movie:2","position_ms":"70000","duration_ms":6000000},
                  {"id":"movie:3","duration_ms":100},{"position_ms":1,"duration_ms":2}]})");
    auto repo = loaded();
    // The repeated "1" is dropped, the number 2 is read as text and null is skipped.
    EXPECT_EQ(repo->favourites(MediaKind::live), (QStringList{"1", "2"}));
    EXPECT_EQ(repo->recentChannelIds(), (QStringList{"b", "a", "b"})) << "taken as stored";
    EXPECT_EQ(repo->lockedCategories(), (QStringList{"live:1", "7"}));
    EXPECT_TRUE(repo->snapshotFor(QStringLiteral("live:7")).has_value()) << "no key: the kind's name and the identity";
    EXPECT_TRUE(repo->snapshotFor(QStringLiteral("movie:8")).has_value()) << "an unknown kind reads as a film";
    EXPECT_FALSE(repo->snapshotFor(QStringLiteral("movie:9")).has_value()) << "no title: dropped";
    EXPECT_EQ(repo->snapshotFor(QStringLiteral("custom"))->storageKey, std::optional<QString>(QStringLiteral("custom")));
    EXPECT_FALSE(repo->resumeFor(QStringLiteral("movie:1")).has_value()) << "95 % or more: finished";
    // Its position is a JSON string, which is accepted like a number; movie:3, which has no
    // position, is dropped.
    ASSERT_TRUE(repo->resumeFor(QStringLiteral("movie:2")).has_value());
    EXPECT_EQ(repo->resumeFor(QStringLiteral("movie:2"))->updatedAt, LocalDateTime::fromEpochUs(clock.nowUs())) << "no time: now";
    EXPECT_FALSE(repo->resumeFor(QStringLiteral("movie:3")).has_value());
}

TEST_F(UserDataRepositoryTest, ADamagedDocumentFallsBackToItsBackup)
{
    {
        auto repo = loaded();
        repo->toggleFavourite(MediaKind::movie, QStringLiteral("first"));
        await(repo->flushNow());
        // The second flush is what creates the backup: the file then holds both films and the
        // backup just the first.
        repo->toggleFavourite(MediaKind::movie, QStringLiteral("second"));
        await(repo->flushNow());
    }
    ASSERT_TRUE(QFileInfo::exists(backup()));
    // The length is given explicitly: three escaped bytes and the eight characters that follow.
    writeFile(QStringLiteral("support/data/") + key() + QStringLiteral(".json"), QByteArray("\x1f\x8b\x08 damaged", 11));
    auto repo = loaded();
    EXPECT_EQ(repo->favourites(MediaKind::movie), QStringList{"first"}) << "the version before the last write";
    bool restored = false;
    // The fallback has to leave a trace in the log, not just return the older data.
    for (const auto& e : log().entries())
        restored = restored || (e.tag == QStringLiteral("store") && e.message.contains(QLatin1String("from its backup")));
    EXPECT_TRUE(restored);

    // With neither readable, the data starts empty and loading still finishes.
    writeFile(QStringLiteral("support/data/") + key() + QStringLiteral(".json"), "null");
    // The main file now parses as JSON but is not an object, and the backup is cut off in the
    // middle of an array.
    writeFile(QStringLiteral("support/data/") + key() + QStringLiteral(".json.bak"), "[1,");
    auto empty = loaded();
    EXPECT_TRUE(empty->loaded());
    EXPECT_TRUE(empty->favourites(MediaKind::movie).isEmpty());
}

TEST_F(UserDataRepositoryTest, DisposingBeforeLoadFinishedWritesNothing)
{
    writePlain(R"({"fav_movies":["keep"]})");
    {
        // The session may dispose a repository whose load is still reading (or not yet begun).
        auto repo = std::make_unique<UserDataRepository>(store, kScope);
        QSignalSpy changed(repo.get(), &UserDataRepository::changed);
        // A change made before loading is held without the stored data. Were it saved, the
        // document would list "early" and lose "keep".
        repo->toggleFavourite(MediaKind::movie, QStringLiteral("early"));
        repo->dispose();
        await(repo->load());
        // A load that is awaited after dispose still completes, but the repository does not become
        // loaded and announces nothing.
        EXPECT_FALSE(repo->loaded());
        EXPECT_EQ(changed.count(), 0);
        clock.advance(5000);
    }
    // Advanced once with the repository alive and again after its destruction, so a timer left
    // behind would show in either state.
    clock.advance(5000);
    EXPECT_EQ(Json(stored()).strings("fav_movies"), QStringList{"keep"});
}

TEST_F(UserDataRepositoryTest, DisposeStartsAFinalWriteAndAnnouncesNothingMore)
{
    auto repo = loaded();
    QSignalSpy changed(repo.get(), &UserDataRepository::changed);
    QSignalSpy revision(repo.get(), &UserDataRepository::revisionChanged);
    repo->saveResume(QStringLiteral("movie:1"), std::nullopt, 100s, 6000s);
    repo->dispose();
    // dispose starts the write without waiting for it, so the test polls for the file. The clock
    // has not moved, which means the write did not come from the save timer.
    ASSERT_TRUE(settledOnDisk([&] { return QFileInfo::exists(file()); }));
    // A change after dispose must neither emit a signal nor leave a timer running; both are
    // checked after the clock has passed the usual delays.
    repo->setCategoryLocked(MediaKind::live, QStringLiteral("1"), true);
    clock.advance(5000);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(revision.count(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(loaded()->resumeFor(QStringLiteral("movie:1")).has_value());
}

TEST_F(UserDataRepositoryTest, FlushNowWritesAtOnceAndCancelsThePendingSave)
{
    auto repo = loaded();
    repo->toggleFavourite(MediaKind::series, QStringLiteral("s"));
    await(repo->flushNow());
    EXPECT_TRUE(QFileInfo::exists(file()));
    // Well past the 600 ms save delay. Had the timer survived the flush, it would have written a
    // second time and produced a backup.
    clock.advance(5000);
    EXPECT_FALSE(QFileInfo::exists(backup())) << "the pending save was cancelled";
    QSignalSpy changed(repo.get(), &UserDataRepository::changed);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(UserDataRepositoryTest, FinishedEpisodesAreRecordedAndReadBack)
{
    {
        auto repo = loaded();
        EXPECT_FALSE(repo->isFinished(QStringLiteral("episode:7")));
        repo->saveResume(QStringLiteral("episode:7"), std::nullopt, 940s, 1000s); // 94 %: a point
        EXPECT_FALSE(repo->isFinished(QStringLiteral("episode:7")));
        // Crossing 95 % does two things for an episode: its resume point is removed and its id is
        // recorded as finished. The next line repeats this to show that the id is not recorded
        // twice.
        repo->saveResume(QStringLiteral("episode:7"), std::nullopt, 950s, 1000s); // 95 %: finished
        repo->saveResume(QStringLiteral("episode:7"), std::nullopt, 990s, 1000s); // recorded once
        repo->saveResume(QStringLiteral("movie:3"), std::nullopt, 990s, 1000s);   // films keep no record
        EXPECT_TRUE(repo->isFinished(QStringLiteral("episode:7")));
        EXPECT_FALSE(repo->resumeFor(QStringLiteral("episode:7")).has_value());
        EXPECT_FALSE(repo->isFinished(QStringLiteral("movie:3")));
        // Watching it again later leaves the record in place.
        repo->saveResume(QStringLiteral("episode:7"), std::nullopt, 100s, 1000s);
        EXPECT_TRUE(repo->isFinished(QStringLiteral("episode:7")));
        await(repo->flushNow());
    }
    // auto takes the object out of the temporary that stored() returns; a plain reference into it
    // would dangle after this line.
    const auto doc = stored().as_object();
    ASSERT_TRUE(doc.contains("finished_episodes"));
    EXPECT_EQ(boost::json::serialize(doc.at("finished_episodes")), R"(["episode:7"])");
    EXPECT_TRUE(loaded()->isFinished(QStringLiteral("episode:7")));
}

TEST_F(UserDataRepositoryTest, ADocumentWithoutFinishedEpisodesReadsAsNothingFinished)
{
    // episode:1 is at exactly 95 %, so its point is dropped on loading, but that does not add it
    // to the finished list. Just the explicit list counts, and the repeated id and the number in
    // it do no harm.
    writePlain(R"({"fav_channels":["1"],"resume":[{"id":"episode:1","position_ms":5700,"duration_ms":6000}],
                   "finished_episodes":["episode:2","episode:2",3]})");
    auto repo = loaded();
    EXPECT_FALSE(repo->isFinished(QStringLiteral("episode:1"))) << "a finished point alone is no record";
    EXPECT_TRUE(repo->isFinished(QStringLiteral("episode:2")));
    // Replaces the file under the first repository, which has changed nothing and so has no save
    // pending that could overwrite this text.
    writePlain(R"({"fav_channels":["1"]})");
    auto older = loaded();
    EXPECT_FALSE(older->isFinished(QStringLiteral("episode:2")));
    // Some change is needed so that the document is written anew and its members can be examined.
    older->toggleFavourite(MediaKind::live, QStringLiteral("2"));
    await(older->flushNow());
    EXPECT_FALSE(stored().as_object().contains("finished_episodes")) << "no record: the document keeps its old shape";
}
