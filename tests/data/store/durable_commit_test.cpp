// What reaches the disk when a file is committed: every fsync of this test program is recorded
// with the path it was made on, then passed on to the C library.
#include "async_test.h"
#include "core/durable_file.h"
#include "data/store/local_store.h"
#include "manual_clock.h"
#include "temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

std::mutex syncedMutex;
QStringList syncedPaths;

void recordSync(int fd)
{
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 0)
        return;
    std::lock_guard lock(syncedMutex);
    syncedPaths << QFile::decodeName(QByteArray(target, int(n)));
}

QStringList takeSynced()
{
    std::lock_guard lock(syncedMutex);
    QStringList out = syncedPaths;
    syncedPaths.clear();
    return out;
}

} // namespace

extern "C" int fsync(int fd)
{
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    recordSync(fd);
    return real(fd);
}

class DurableCommitTest : public TempDirTest {
protected:
    void SetUp() override
    {
        auto opened = await(LocalStore::open(clock, path("support")));
        ASSERT_TRUE(opened.isOk());
        store = opened.value();
        folder = QFileInfo(store->folder()).canonicalFilePath();
        takeSynced();
    }
    ManualClock clock;
    std::shared_ptr<LocalStore> store;
    QString folder;
};

// A document write flushes the new file before it takes the document's name, and the folder after.
TEST_F(DurableCommitTest, ADocumentWriteFlushesTheFileThenTheFolder)
{
    ASSERT_TRUE(await(store->write("settings", boost::json::object{{"a", 1}}, true)).isOk());
    ASSERT_TRUE(await(store->write("settings", boost::json::object{{"a", 2}}, true)).isOk());
    const QStringList synced = takeSynced();
    ASSERT_EQ(synced.size(), 4) << synced.join(QLatin1Char(' ')).toStdString();
    for (int write = 0; write < 2; ++write) {
        EXPECT_TRUE(synced[2 * write].startsWith(folder + QStringLiteral("/settings.json.")));
        EXPECT_TRUE(synced[2 * write].endsWith(QStringLiteral(".writing")));
        EXPECT_EQ(synced[2 * write + 1], folder);
    }
}

// A list file another writer made is flushed when the store commits it, then its folder.
TEST_F(DurableCommitTest, ACommittedListFileIsFlushedThenItsFolder)
{
    const QString scratch = store->scratchFileFor(store->cacheFile("p_a_live"));
    writeFile(QDir(path()).relativeFilePath(scratch), "list");
    ASSERT_TRUE(await(store->commitCacheFrom("p_a_live", scratch)).isOk());
    EXPECT_EQ(takeSynced(), (QStringList{folder + QLatin1Char('/') + QFileInfo(scratch).fileName(), folder}));
    EXPECT_EQ(readFile("support/data/p_a_live.jsonz"), QByteArray("list"));
}

// The helper for writers of their own: nothing is renamed when the file cannot be flushed.
TEST_F(DurableCommitTest, DurableCommitRenamesOnlyAFlushedFile)
{
    writeFile("support/data/x.writing", "new");
    writeFile("support/data/x", "old");
    EXPECT_TRUE(durableCommit(path("support/data/x.writing"), path("support/data/x")).isEmpty());
    EXPECT_EQ(readFile("support/data/x"), QByteArray("new"));
    EXPECT_EQ(takeSynced(), (QStringList{folder + QStringLiteral("/x.writing"), folder}));

    EXPECT_FALSE(durableCommit(path("support/data/missing"), path("support/data/x")).isEmpty());
    EXPECT_EQ(readFile("support/data/x"), QByteArray("new"));
}
