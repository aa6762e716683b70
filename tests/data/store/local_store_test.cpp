/*
 * Exercises LocalStore, and DocumentCache on top of it, on files in a temporary folder. Besides
 * what read() returns, the tests look at the folder listing, the raw bytes and the log. Several
 * start writes, removals or deletions without awaiting them, to show that operations take effect
 * in the order they were asked for, and then collect the tasks in a small coroutine. Files put
 * under support/data by hand play damaged documents, leftovers of an interrupted run and lists
 * made by another writer.
 */
#include "async_test.h"
#include "core/gzip.h"
#include "core/json.h"
#include "core/log.h"
#include "data/store/local_store.h"
#include "manual_clock.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <new>

using namespace tavrin;
using namespace tavrin::test;
namespace bj = boost::json;

class LocalStoreTest : public TempDirTest {
protected:
    // A function that returns a value cannot use ASSERT, so a failed open is reported with its
    // reason and gives null.
    std::shared_ptr<LocalStore> open()
    {
        auto r = await(LocalStore::open(clock, path("support")));
        EXPECT_TRUE(r.isOk()) << r.toString().toStdString();
        return r.isOk() ? r.value() : nullptr;
    }
    // Without a name this is the data folder itself.
    QString data(const QString& name = QString()) const { return path(QStringLiteral("support/data/") + name); }
    // Sorted and with hidden files, so a test can compare the whole listing and any leftover
    // shows. Folders are not listed.
    QStringList dataFiles() const { return QDir(data()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // Matches the whole message exactly, at any position in the log.
    bool logged(LogLevel level, const QString& tag, const QString& text) const
    {
        for (const auto& e : log().entries())
            if (e.level == level && e.tag == tag && e.message == text)
                return true;
        return false;
    }
    void SetUp() override { log().clear(); }
    ManualClock clock;
};

TEST_F(LocalStoreTest, WritesCompactGzipJsonAndReadsItBack)
{
    auto store = open();
    bj::object doc{{"a", 1}, {"b", "x"}};
    ASSERT_TRUE(await(store->write("settings", doc)).isOk());
    const QByteArray bytes = readFile("support/data/settings.json");
    // The name ends in .json, but the content is gzip.
    ASSERT_TRUE(looksGzip(bytes));
    EXPECT_EQ(*gzipDecompress(bytes), QByteArray("{\"a\":1,\"b\":\"x\"}"));
    EXPECT_EQ(await(store->read("settings")), bj::value(doc));
    EXPECT_EQ(dataFiles(), QStringList{"settings.json"}); // no scratch file left
}

TEST_F(LocalStoreTest, KeysBecomeSafeFileNames)
{
    auto store = open();
    ASSERT_TRUE(await(store->write("p_a/b c", bj::object{{"x", 1}})).isOk());
    EXPECT_TRUE(QFileInfo::exists(data("p_a_b_c.json")));
    // Dots stay, while slashes, backslashes and colons each become an underscore. With no
    // separator left, even a key that starts with "../" names an entry inside the data folder.
    EXPECT_EQ(LocalStore::fileStem(QStringLiteral("../..\\x:y")), QStringLiteral(".._.._x_y"));
    EXPECT_EQ(await(store->read("p_a/b c")), bj::value(bj::object{{"x", 1}}));
}

TEST_F(LocalStoreTest, WritesOfOneKeyCompleteInOrder)
{
    auto store = open();
    std::vector<int> finished;
    // Both writes are asked for before either is awaited, so the second is queued while the first
    // may still be running.
    auto first = store->write("k", bj::object{{"v", 1}});
    auto second = store->write("k", bj::object{{"v", 2}});
    // The tasks are moved into the coroutine's parameters, which keeps them alive while it is
    // suspended. The vector is passed by pointer and outlives the await below.
    auto run = [](QCoro::Task<VoidResult> a, QCoro::Task<VoidResult> b, std::vector<int>* out) -> QCoro::Task<void> {
        auto ra = co_await std::move(a);
        out->push_back(ra.isOk() ? 1 : -1);
        auto rb = co_await std::move(b);
        out->push_back(rb.isOk() ? 2 : -2);
    };
    await(run(std::move(first), std::move(second), &finished));
    EXPECT_EQ(finished, (std::vector<int>{1, 2}));
    // The value of the later call is the one that stays.
    EXPECT_EQ(await(store->read("k")), bj::value(bj::object{{"v", 2}}));
}

TEST_F(LocalStoreTest, BackupReplacesADamagedDocument)
{
    auto store = open();
    ASSERT_TRUE(await(store->write("userdata", bj::object{{"v", 1}}, true)).isOk());
    ASSERT_TRUE(await(store->write("userdata", bj::object{{"v", 2}}, true)).isOk());
    // The third argument of write() asks for a backup, which holds the document as it was before
    // the latest write: after writing 1 and then 2, the backup has 1.
    const QByteArray backup = *gzipDecompress(readFile("support/data/userdata.json.bak"));
    EXPECT_EQ(backup, QByteArray("{\"v\":1}"));
    // Starts with the two gzip marker bytes, so it is taken for gzip and then fails to inflate.
    writeFile("support/data/userdata.json", QByteArray("\x1f\x8b garbage", 10));
    EXPECT_EQ(await(store->read("userdata")), bj::value(bj::object{{"v", 1}}));
    EXPECT_TRUE(logged(LogLevel::warn, "store", "restored \"userdata\" from its backup"));
    EXPECT_TRUE(logged(LogLevel::warn, "store", "discarding corrupt document \"userdata\""));
    // Reading drops the damaged file and answers from the backup, but does not put the document
    // back; that is left to a later write.
    EXPECT_FALSE(QFileInfo::exists(data("userdata.json")));
}

TEST_F(LocalStoreTest, UnreadableDocumentsReadAsNothing)
{
    auto store = open();
    // discarded tells whether reading removes the file. Broken gzip, text that is not JSON and a
    // bare null are removed. An empty file also reads as nothing but stays, and invalid UTF-8
    // inside a text does not make the document unreadable.
    const struct {
        const char* key;
        QByteArray bytes;
        bool discarded;
    } cases[] = {
        {"plain", QByteArray("{\"ok\":true}"), false},
        {"twobytes", QByteArray("\x1f\x8b", 2), true},
        {"null", QByteArray("null"), true},
        {"nulgz", gzipCompress("null"), true},
        {"truncated", gzipCompress("{\"a\":[1,2,3,4,5,6,7,8,9]}").left(15), true},
        {"notjson", QByteArray("<html>"), true},
        {"badutf8", QByteArray("{\"a\":\"\xff\xfe\"}"), false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases)
        writeFile(QStringLiteral("support/data/%1.json").arg(c.key), c.bytes);
    for (const auto& c : cases) {
        const auto v = await(store->read(c.key));
        const bool readable = QByteArray(c.key) == "plain" || QByteArray(c.key) == "badutf8";
        EXPECT_EQ(v.has_value(), readable) << c.key;
        EXPECT_EQ(QFileInfo::exists(data(QStringLiteral("%1.json").arg(c.key))), !c.discarded) << c.key;
        if (c.discarded)
            EXPECT_TRUE(logged(LogLevel::warn, "store", QStringLiteral("discarding corrupt document \"%1\"").arg(c.key)));
    }
    // Each of the two invalid bytes becomes one replacement character.
    EXPECT_EQ(Json(*await(store->read("badutf8"))).text("a"), QStringLiteral("\uFFFD\uFFFD"));
    EXPECT_FALSE(await(store->read("missing")).has_value());
}

TEST_F(LocalStoreTest, FailedWriteKeepsThePreviousDocumentAndNoScratch)
{
    auto store = open();
    ASSERT_TRUE(await(store->write("doc", bj::object{{"v", 1}})).isOk());
    // A folder where the document file should go makes the final rename fail.
    ASSERT_TRUE(await(store->write("blocked", bj::object{{"v", 1}})).isOk());
    QFile::remove(data("blocked.json"));
    // The inner folder keeps blocked.json from being empty, so it cannot be cleared away as an
    // empty folder either.
    QDir().mkpath(data("blocked.json/inner"));
    const auto r = await(store->write("blocked", bj::object{{"v", 2}}));
    ASSERT_TRUE(r.isErr());
    EXPECT_EQ(r.failure().kind, FailureKind::storage);
    // Guards back(), which must not be called on an empty list.
    ASSERT_FALSE(log().entries().empty());
    EXPECT_EQ(log().entries().back().tag, QStringLiteral("store.write:blocked"));
    // The scratch file was complete when the rename failed, so the write has to remove it itself.
    for (const QString& f : dataFiles())
        EXPECT_FALSE(f.endsWith(QStringLiteral(".writing"))) << f.toStdString();
    EXPECT_EQ(await(store->read("doc")), bj::value(bj::object{{"v", 1}}));
}

TEST_F(LocalStoreTest, DeleteWhereRemovesOnlyThatProfilesFiles)
{
    auto store = open();
    // p_abcd_live shares the letters of p_abc_live up to the underscore, so it would be lost if
    // the profile were matched without its closing underscore.
    for (const char* key : {"p_abc_live", "p_abc_v1_userdata", "p_abcd_live", "profiles"})
        ASSERT_TRUE(await(store->write(key, bj::object{{"k", key}}, true)).isOk());
    // The second write leaves a backup next to the document, and the deletion has to take that
    // too.
    ASSERT_TRUE(await(store->write("p_abc_v1_userdata", bj::object{{"k", 2}}, true)).isOk());
    writeFile("support/data/p_abc_movies.jsonz", "x");
    writeFile("support/data/p_abc_movies.qlx", "x");
    writeFile("support/data/p_abcd_movies.jsonz", "x");
    // The key part matches, but the ending is not one the store uses, so the file must stay.
    writeFile("support/data/p_abc_other.txt", "x");
    EXPECT_TRUE(await(store->deleteWhere([](const QString& k) { return k.startsWith(QStringLiteral("p_abc_")); })).isOk());
    EXPECT_EQ(dataFiles(), (QStringList{"p_abc_other.txt", "p_abcd_live.json", "p_abcd_movies.jsonz", "profiles.json"}));
}

// What cannot be removed (here a folder where a list file belongs, which no one can unlink) makes
// the deletion fail and is named in the log; every other file of the keys goes all the same.
TEST_F(LocalStoreTest, DeleteWhereFailsWhenAnEntryStays)
{
    auto store = open();
    ASSERT_TRUE(await(store->write("p_abc_live", bj::object{{"k", 1}}, true)).isOk());
    // Creates p_abc_movies.jsonz as a folder with a file in it, where the store expects a list
    // file.
    writeFile("support/data/p_abc_movies.jsonz/inside", "x");
    writeFile("support/data/p_abc_series.jsonz", "x");
    writeFile("support/data/p_abcd_movies.jsonz", "x");
    log().clear();
    const VoidResult deleted = await(store->deleteWhere([](const QString& k) { return k.startsWith(QStringLiteral("p_abc_")); }));
    ASSERT_TRUE(deleted.isErr());
    EXPECT_EQ(deleted.failure().kind, FailureKind::storage);
    // The folder does not appear here because only files are listed; the next line checks that it
    // is still there.
    EXPECT_EQ(dataFiles(), QStringList{"p_abcd_movies.jsonz"});
    EXPECT_TRUE(QFileInfo(data(QStringLiteral("p_abc_movies.jsonz"))).isDir());
    bool named = false;
    // The name may stand in the message or in the error text, so both are searched together.
    for (const LogEntry& e : log().entries())
        named = named || (e.level == LogLevel::error && (e.message + e.error.value_or(QString())).contains(QStringLiteral("p_abc_movies.jsonz")));
    EXPECT_TRUE(named) << "the entry that stayed is named in the log";
}

// Writes still in flight when the deletion is asked for are removed with it (no document comes
// back, no scratch file stays); writes asked for after it are kept.
TEST_F(LocalStoreTest, DeleteWhereOrdersItselfWithWritesInFlight)
{
    auto store = open();
    std::vector<QCoro::Task<VoidResult>> before;
    for (int i = 0; i < 20; ++i)
        before.push_back(store->write(QStringLiteral("p_abc_epg_s_%1").arg(i), bj::object{{"v", i}}));
    before.push_back(store->write("p_abcd_kept", bj::object{{"v", 1}}));
    // Asked for after 21 writes and before one more, with none of them awaited. The calls' order
    // alone decides which documents survive.
    auto deleting = store->deleteWhere([](const QString& k) { return k.startsWith(QStringLiteral("p_abc_")); });
    auto after = store->write("p_abc_epg_s_3", bj::object{{"v", 2}});
    // Takes pointers because the tasks belong to the test body, which waits for this coroutine to
    // end and so outlives it.
    auto run = [](std::vector<QCoro::Task<VoidResult>>* writes, QCoro::Task<VoidResult>* deletion, QCoro::Task<VoidResult>* last,
                  int* failed) -> QCoro::Task<void> {
        for (auto& w : *writes) {
            auto written = co_await std::move(w);
            *failed += written.isErr() ? 1 : 0;
        }
        auto deleted = co_await std::move(*deletion);
        *failed += deleted.isErr() ? 1 : 0;
        auto written = co_await std::move(*last);
        *failed += written.isErr() ? 1 : 0;
    };
    // Counts failures over 23 results: 21 earlier writes, the deletion and the last write. A write
    // whose file is deleted right afterwards still reports success.
    int failed = 0;
    await(run(&before, &deleting, &after, &failed));
    EXPECT_EQ(failed, 0);
    // Key 3 is back because it was written again after the deletion; its value of 2 below shows
    // that this is the later document and not a survivor of the first twenty.
    EXPECT_EQ(dataFiles(), (QStringList{"p_abc_epg_s_3.json", "p_abcd_kept.json"}));
    EXPECT_EQ(await(store->read("p_abc_epg_s_3")), bj::value(bj::object{{"v", 2}}));
}

TEST_F(LocalStoreTest, RemoveDeletesDocumentAndBackup)
{
    auto store = open();
    ASSERT_TRUE(await(store->write("x", bj::object{{"v", 1}}, true)).isOk());
    // The second write is what creates the backup; without it there would be only the document to
    // remove.
    ASSERT_TRUE(await(store->write("x", bj::object{{"v", 2}}, true)).isOk());
    await(store->remove("x"));
    EXPECT_TRUE(dataFiles().isEmpty());
    // Removing a key that has no files must come back normally.
    await(store->remove("never-there"));
}

// A removal asked for while writes of the key are in flight removes what they wrote; a write asked
// for after it survives it.
TEST_F(LocalStoreTest, RemoveOrdersItselfWithWritesInFlight)
{
    auto store = open();
    // How the operations overlap depends on timing, so one round could pass by luck. Each round
    // uses a key of its own and starts without files.
    for (int round = 0; round < 20; ++round) {
        const QString key = QStringLiteral("doc%1").arg(round);
        auto first = store->write(key, bj::object{{"v", 1}}, true);
        auto second = store->write(key, bj::object{{"v", 2}}, true);
        auto removing = store->remove(key);
        auto run = [](QCoro::Task<VoidResult> a, QCoro::Task<VoidResult> b, QCoro::Task<void> r) -> QCoro::Task<void> {
            co_await std::move(a);
            co_await std::move(b);
            co_await std::move(r);
        };
        await(run(std::move(first), std::move(second), std::move(removing)));
        EXPECT_FALSE(await(store->read(key)).has_value()) << "round " << round;
    }
    EXPECT_TRUE(dataFiles().isEmpty());

    // The opposite order: the removal is asked for first, so the write behind it must survive.
    auto removing = store->remove("kept");
    auto writing = store->write("kept", bj::object{{"v", 3}});
    auto run = [](QCoro::Task<void> r, QCoro::Task<VoidResult> w) -> QCoro::Task<void> {
        co_await std::move(r);
        co_await std::move(w);
    };
    await(run(std::move(removing), std::move(writing)));
    EXPECT_EQ(await(store->read("kept")), bj::value(bj::object{{"v", 3}}));
}

TEST_F(LocalStoreTest, OpenSweepsScratchFilesAndAdoptsThePreviousFolder)
{
    // The folder of the previous app name lies beside "support". Its files are moved because the
    // new data folder holds nothing yet.
    writeFile("Tavrin/data/profiles.json", gzipCompress("{\"p\":1}"));
    writeFile("Tavrin/data/settings.json", gzipCompress("{\"s\":1}"));
    auto store = open();
    EXPECT_EQ(dataFiles(), (QStringList{"profiles.json", "settings.json"}));
    EXPECT_EQ(await(store->read("profiles")), bj::value(bj::object{{"p", 1}}));
    EXPECT_TRUE(logged(LogLevel::info, "store", "moved data from the previous app name"));

    // Leftovers in both forms, a document's scratch file with numbers in its name and a list's
    // temporary file without them. Opening sweeps both.
    writeFile("support/data/settings.json.123.4.writing", "partial");
    writeFile("support/data/p_x_live.jsonz.writing", "partial");
    open();
    EXPECT_EQ(dataFiles(), (QStringList{"profiles.json", "settings.json"}));
}

TEST_F(LocalStoreTest, NonEmptyDataFolderIsNotReplacedByThePreviousOne)
{
    // One file is enough for the data folder to count as in use; then nothing is taken over from
    // the old folder, not even a document the new one lacks.
    writeFile("support/data/mine.json", gzipCompress("{}"));
    writeFile("Tavrin/data/old.json", gzipCompress("{}"));
    open();
    EXPECT_EQ(dataFiles(), QStringList{"mine.json"});
}

TEST_F(LocalStoreTest, CacheFilesCommitAndDiscard)
{
    auto store = open();
    // Without a temporary file there is nothing to commit, and that is an error.
    EXPECT_TRUE(await(store->commitCache("p_a_live")).isErr());
    writeFile("support/data/p_a_live.jsonz.writing", "list");
    // The time is taken from the committed file, so a list still being written does not count.
    EXPECT_FALSE(store->cacheWrittenAt("p_a_live").has_value());
    ASSERT_TRUE(await(store->commitCache("p_a_live")).isOk());
    EXPECT_EQ(readFile("support/data/p_a_live.jsonz"), QByteArray("list"));
    EXPECT_TRUE(store->cacheWrittenAt("p_a_live").has_value());
    writeFile("support/data/p_a_live.jsonz.writing", "next");
    await(store->discardCacheTemp("p_a_live"));
    EXPECT_FALSE(QFileInfo::exists(store->cacheTempFile("p_a_live")));
    EXPECT_TRUE(store->scratchFileFor(QStringLiteral("/x/f")).endsWith(QStringLiteral(".writing")));
    // Two calls for the same target give different names, so two writers of one file do not write
    // into each other's scratch file.
    EXPECT_NE(store->scratchFileFor(QStringLiteral("/x/f")), store->scratchFileFor(QStringLiteral("/x/f")));
}

TEST_F(LocalStoreTest, DocumentCacheStampsAndReadsLists)
{
    auto store = open();
    DocumentCache cache(store);
    const QString key = DocumentCache::key(QStringLiteral("prof"), QStringLiteral("live_categories"));
    EXPECT_EQ(key, QStringLiteral("p_prof_live_categories"));
    // The bare 5 is no object and is missing from the list read back, which has two items instead
    // of three.
    await(cache.writeList(key, bj::array{bj::object{{"id", 1}}, 5, bj::object{{"id", 2}}}));
    auto cached = await(cache.readList(key));
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->value.size(), 2u);
    EXPECT_EQ(cached->fetchedAt, LocalDateTime::now(clock));

    clock.advance(1000);
    // The bound is strict: an entry aged exactly 1000 is not fresher than 1000, but it is fresher
    // than 2000.
    EXPECT_FALSE(cached->isFresherThan(1000, clock));
    EXPECT_TRUE(cached->isFresherThan(2000, clock));
    // A stamp from the future (clock set back) is stale, not fresh for ever.
    clock.setNowUs(clock.nowUs() - 3'600'000'000LL);
    // The clock now stands about an hour before the stamp, so the age is negative and would pass a
    // plain "less than a day" comparison.
    EXPECT_FALSE(cached->isFresherThan(86'400'000, clock));

    ASSERT_TRUE(await(store->write("p_prof_nostamp", bj::object{{"items", bj::array{}}})).isOk());
    // A stamp that is missing or cannot be read as a time makes the whole entry count as not
    // cached, since its age is unknown.
    EXPECT_FALSE(await(cache.readList("p_prof_nostamp")).has_value());
    ASSERT_TRUE(await(store->write("p_prof_badstamp", bj::object{{"_fetchedAt", "yesterday"}})).isOk());
    EXPECT_FALSE(await(cache.readList("p_prof_badstamp")).has_value());
    ASSERT_TRUE(await(store->write("p_prof_obj", bj::object{{"_fetchedAt", "2024-01-01T10:00:00.000"}, {"items", 4}})).isOk());
    auto odd = await(cache.readList("p_prof_obj"));
    ASSERT_TRUE(odd.has_value());
    // With a valid stamp, items that are no list give an empty list rather than no entry.
    EXPECT_TRUE(odd->value.empty());

    // Takes the profile's id, not a key, and removes the documents stored under that profile.
    await(cache.invalidateProfile(QStringLiteral("prof")));
    EXPECT_FALSE(await(cache.readList(key)).has_value());
}

// A damaged document that inflates far beyond its size is refused before it is held in memory:
// it reads as nothing, is kept (the next write replaces it), and its backup stands in.
TEST_F(LocalStoreTest, ADocumentThatInflatesFarBeyondItsSizeIsRefused)
{
    auto store = open();
    // 40 MiB of one letter, well above the 16 MiB bound that the log message names, yet it
    // compresses to under 200 KiB.
    const QByteArray huge = QByteArray("{\"a\":\"") + QByteArray(40 << 20, 'x') + QByteArray("\"}");
    const QByteArray honest = gzipCompress(huge);
    ASSERT_LT(honest.size(), 200 << 10);
    // The same with a trailer that announces a small length: only the inflating tells.
    QByteArray lying = honest;
    // The last four bytes of a gzip file give the length of the content, lowest byte first. Set to
    // 10, 0, 0, 0 they announce ten bytes, so a check of the announced length alone would let this
    // document through.
    lying[lying.size() - 4] = 10;
    lying[lying.size() - 3] = lying[lying.size() - 2] = lying[lying.size() - 1] = 0;
    const struct {
        const char* key;
        QByteArray bytes;
    } cases[] = {{"honest", honest}, {"lying", lying}};
    for (const auto& c : cases) {
        writeFile(QStringLiteral("support/data/%1.json").arg(c.key), c.bytes);
        EXPECT_FALSE(await(store->read(c.key)).has_value()) << c.key;
        // Unlike a corrupt document, a refused one is not discarded.
        EXPECT_TRUE(QFileInfo::exists(data(QStringLiteral("%1.json").arg(c.key)))) << c.key;
        EXPECT_TRUE(logged(LogLevel::warn, "store",
                           QStringLiteral("not reading \"%1\": it inflates to more than %2 bytes").arg(c.key).arg(16 << 20)))
            << c.key;
    }

    // Regular text well within the bound still reads, and a refused document's backup stands in.
    const QByteArray regular = QByteArray("{\"a\":\"") + QByteArray(8 << 20, 'x') + QByteArray("\"}");
    // 8 MiB is half the bound, so this backup is read in full.
    writeFile(QStringLiteral("support/data/userdata.json.bak"), gzipCompress(regular));
    writeFile(QStringLiteral("support/data/userdata.json"), honest);
    const auto restored = await(store->read("userdata"));
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(Json(*restored).text("a").size(), 8 << 20);
    EXPECT_TRUE(logged(LogLevel::warn, "store", "restored \"userdata\" from its backup"));
    ASSERT_TRUE(await(store->write("userdata", bj::object{{"v", 1}})).isOk());
    EXPECT_EQ(await(store->read("userdata")), bj::value(bj::object{{"v", 1}}));
}

// Writes queued behind others end after the clock the store was opened with is gone (a test's
// clock, or a sign-out's tear-down): they still write, and never read the clock that is gone.
TEST_F(LocalStoreTest, QueuedWritesEndAfterTheirClockIsGone)
{
    // The clock's memory stays, filled with rubbish once it is destroyed, so that a late use of it
    // fails here every time rather than by chance.
    alignas(ManualClock) unsigned char room[sizeof(ManualClock)];
    // Built in raw storage, so the clock can be destroyed by hand while its bytes remain in place
    // to be overwritten.
    auto* gone = new (room) ManualClock();
    auto opened = await(LocalStore::open(*gone, path("support")));
    ASSERT_TRUE(opened.isOk());
    auto store = opened.value();
    std::vector<std::shared_ptr<std::optional<VoidResult>>> writes;
    // Starts the writes without awaiting them. Each result is an optional that stays empty until
    // its write ends, which is what the wait below looks at.
    for (int v = 1; v <= 3; ++v)
        writes.push_back(launch(store->write("k", bj::object{{"v", v}})));
    // This timer is still pending when its clock goes away; cancelling it afterwards must not
    // reach into the destroyed clock.
    ScopedTimer timer(*gone, 1000, [] {});
    // The order matters: the destructor needs the object intact, so the memory is overwritten only
    // after it has run.
    gone->~ManualClock();
    std::memset(room, 0xA5, sizeof room);
    timer.cancel();

    ASSERT_TRUE(spinUntil([&] { return std::all_of(writes.begin(), writes.end(), [](const auto& w) { return w->has_value(); }); }, 30000))
        << "waited for three queued writes of one key to end";
    // Each write has to succeed, not merely end, after its clock is gone.
    for (const auto& w : writes)
        EXPECT_TRUE((*w)->isOk());
    EXPECT_EQ(await(store->read("k")), bj::value(bj::object{{"v", 3}}));
    // Making a scratch file name must work without the clock as well.
    EXPECT_TRUE(store->scratchFileFor(QStringLiteral("/x/f")).endsWith(QStringLiteral(".writing")));
}
