/*
 * Runs the download manager against a loopback HTTP server, a temporary folder and a clock that
 * moves only when a test advances it. The fixture builds manager, store and server; a test sets
 * the server's answer, adds entries and then waits for a state or byte count before it looks at
 * files, requests, log lines and signals. Time-outs and retry delays are stepped through by hand,
 * often one millisecond short and then the last one, while network and disk work is waited for in
 * real time. Restart tests write or keep the stored index and partial files, then load a new
 * manager from them.
 */
#include "async_test.h"
#include "core/json.h"
#include "core/log.h"
#include "data/downloads/download_manager.h"
#include "data/store/local_store.h"
#include "loopback_server.h"
#include "manual_clock.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThreadPool>
#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// The i / 251 term shifts the pattern by one step every 251 bytes, so it repeats only after 251 *
// 23 = 5773 bytes. A body joined at a wrong place, say 10,000 bytes off, therefore does not
// compare equal. With seed 'a', byte 0 is 'a', byte 1 is 'h' and byte 251 is 'k'.
QByteArray media(int size, char seed = 'a')
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(seed + (i * 7 + i / 251) % 23);
    return out;
}

// Builds a queued entry through the JSON reader: "1" becomes movie:1 with the file 1.mp4, and kind
// "episode" gives episode:1. The stream id must be one the reader accepts, as the result is
// dereferenced unchecked.
DownloadEntry entryOf(const QString& streamId, const char* kind = "movie", const char* ext = "mp4")
{
    const QString prefix = QString::fromLatin1(kind) == QLatin1String("movie") ? QStringLiteral("movie:") : QStringLiteral("episode:");
    boost::json::object o{{"id", jsonString(prefix + streamId)}, {"kind", kind},       {"streamId", jsonString(streamId)},
                          {"ext", ext},                         {"title", "Title"}, {"state", "queued"}};
    return *DownloadEntry::fromJson(o);
}

// Level and tag must match exactly, the text only as a part of the message. The log is cleared
// once per test, so a match may come from any earlier step of the same test.
bool logHas(LogLevel level, const QString& tag, const QString& text)
{
    for (const auto& e : log().entries())
        if (e.level == level && e.tag == tag && e.message.contains(text))
            return true;
    return false;
}

} // namespace

// Shared ground for the manager tests. A test changes answer, ranges or mediaHost to shape the
// network, then calls make() for a loaded manager at rest or started() for a running one.
class DownloadManagerTest : public TempDirTest {
protected:
    // Larger than the cut and stall points used below, which lie between 10 and 120,000 bytes, so
    // a transfer stopped there is still incomplete.
    static constexpr int kSize = 300'000;
    // Only a bound for a busy machine: every wait ends as soon as its condition holds.
    static constexpr int kPatience = 60'000;

    void SetUp() override
    {
        log().clear();
        ASSERT_TRUE(server.listen());
        auto opened = await(LocalStore::open(clock, path("app")));
        ASSERT_TRUE(opened.isOk()) << opened.toString().toStdString();
        store = opened.value();
        // The same folder rule the manager's own deleteAll() test relies on: app/downloads/p1.
        root = DownloadManager::rootIn(path("app"), QStringLiteral("p1"));
        data = media(kSize);
        // The media host: credentials in the path, as a panel's stream addresses carry them.
        server.route("/movie/*", [this](const LoopbackRequest& r) {
            // Counts by the last part of the path, for example "1.mp4", so n is 1 for the first
            // request of each file, whatever other files were asked for.
            const int n = ++hits[r.path.section(QLatin1Char('/'), -1)];
            if (answer)
                return answer(r, n);
            return LoopbackReply::bytes(r, data, ranges, "video/mp4");
        });
    }
    // The manager goes first, because its stop still writes the index; only then is it worth
    // waiting for the pool.
    void TearDown() override
    {
        retire();
        drain();
    }

    // Lets work handed to the thread pool (index writes) finish before the folder and the clock go.
    void drain()
    {
        // Work that finishes in the pool can lead to more work once this thread handles its
        // result, so the two waits take turns for a fixed number of rounds.
        for (int i = 0; i < 20; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            clock.settle();
        }
    }

    // Stops the manager (its last index write included) and lets it go.
    void retire()
    {
        // Tests that never made a manager, or gave it up themselves, end here.
        if (!manager)
            return;
        // stop() is awaited while the object is still whole, since it writes the index through the
        // store; dispose() and the deletion follow.
        await(manager->stop());
        manager->dispose();
        manager.reset();
    }

    // The address is put together anew on each call, so mediaHost is looked at when the manager
    // asks and not when it is built. The made-up password in the path is the text the log test
    // searches for.
    DownloadSource source()
    {
        return [this](const DownloadEntry& e) {
            const QString path = QStringLiteral("/movie/alice/s3cret/") + e.fileName();
            return DownloadRequest{{{"User-Agent", "Tavrin"}}, mediaHost ? QUrl(mediaHost->toString() + path) : server.url(path)};
        };
    }
    // Retires the manager before it and loads a new one from the same folder and index, which is
    // how the tests play a restart. References returned by an earlier call are dangling
    // afterwards. Nothing is transferred until start().
    DownloadManager& make()
    {
        retire();
        manager = std::make_unique<DownloadManager>(QStringLiteral("p1"), root, source(), store, clock);
        await(manager->load());
        return *manager;
    }
    DownloadManager& started()
    {
        make().start();
        return *manager;
    }
    std::optional<DownloadEntry> entry(const QString& id = QStringLiteral("movie:1")) const { return manager->entryFor(id); }
    // Waits in real time and does not move the manual clock. A state that lies behind a time-out
    // or a retry delay is reached only if the test advances the clock first.
    bool waitState(DownloadState state, const QString& id = QStringLiteral("movie:1"))
    {
        return spinUntil([&] { return entry(id) && entry(id)->state() == state; }, kPatience);
    }
    // Asks for exactly n bytes, not at least n. It suits answers that stop at n; a running
    // transfer could pass the number between two looks.
    bool waitReceived(qint64 n, const QString& id = QStringLiteral("movie:1"))
    {
        return spinUntil([&] { return entry(id) && entry(id)->received() == n; }, kPatience);
    }
    // An answer whose body stops after n bytes, the last of them kept back for cutAt().
    static LoopbackReply breakingAfter(LoopbackReply reply, qint64 n)
    {
        // With n = 100,000 the server sends 99,999 bytes, keeps one back until releaseHeld(), and
        // then falls silent with the connection open.
        reply.stallAfter = n;
        reply.holdAfter = n - 1;
        return reply;
    }
    // Breaks a breakingAfter() transfer once the manager holds n bytes. Qt takes a close for a
    // stale keep-alive connection, and quietly sends the request again, unless a read from the
    // socket marked the answer as begun; an answer that arrived while Qt was still sending the
    // request is read without that mark. So the last byte comes on its own, once the client has
    // read the others, and the connection closes only after that byte arrived.
    bool cutAt(qint64 n, const QString& id = QStringLiteral("movie:1"))
    {
        // The count is that of the whole file, not of this answer. If an attempt resumes at 10 and
        // its answer breaks after 10 more, the call is cutAt(20): wait for 19, release the last
        // byte, wait for 20, close.
        if (!waitReceived(n - 1, id))
            return false;
        server.releaseHeld();
        if (!waitReceived(n, id))
            return false;
        server.closeAllConnections();
        return true;
    }
    QString finalFile(const QString& name = QStringLiteral("1.mp4")) const { return root + QStringLiteral("/movie/") + name; }
    // The partial file lies beside the final one and differs only by its suffix.
    QString partFile(const QString& name = QStringLiteral("1.mp4")) const { return finalFile(name) + QStringLiteral(".part"); }
    // A file that cannot be opened reads as empty, so comparing it with the expected bytes fails
    // the check.
    static QByteArray contents(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Counts from 1 over the requests for all files together, unlike hits, which counts per file.
    QByteArray rangeOf(int request) const { return server.requests().value(request - 1).header("Range"); }

    // Members are destroyed in reverse order, so the manager at the end goes before the store,
    // server and clock it works with.
    ManualClock clock;
    LoopbackServer server;
    std::shared_ptr<LocalStore> store;
    QString root;
    QByteArray data;
    // Only for the default answer and the lambdas that pass it on: when false, the server ignores
    // Range and sends the whole file.
    bool ranges = true;
    QHash<QString, int> hits; // requests per file name
    // The media host's answer to the n-th request for one file; plain bytes when unset.
    std::function<LoopbackReply(const LoopbackRequest&, int n)> answer;
    std::optional<QUrl> mediaHost; // another host than the loopback server
    std::unique_ptr<DownloadManager> manager;
};

TEST_F(DownloadManagerTest, DownloadsOneFileAtATimeToItsFinalName)
{
    auto& m = started();
    QSignalSpy spy(&m, &DownloadManager::changed);
    await(m.add(entryOf("1")));
    await(m.add(entryOf("2")));
    // An id can be in the list once. The two requests counted further down confirm that this call
    // started nothing.
    await(m.add(entryOf("1"))); // already there: nothing happens
    EXPECT_EQ(m.entries().size(), 2);
    EXPECT_EQ(m.entries().first().id(), QStringLiteral("movie:2")); // newest first
    EXPECT_EQ(entry()->state(), DownloadState::downloading);
    EXPECT_EQ(entry("movie:2")->state(), DownloadState::queued);

    // Transfers run one at a time and movie:1 began first, so a finished movie:2 means both are
    // done.
    ASSERT_TRUE(waitState(DownloadState::done, "movie:2"));
    EXPECT_EQ(contents(finalFile()), data);
    EXPECT_EQ(contents(finalFile("2.mp4")), data);
    EXPECT_FALSE(QFileInfo::exists(partFile()));
    EXPECT_EQ(entry()->received(), kSize);
    EXPECT_EQ(entry()->total(), kSize);
    EXPECT_EQ(m.bytesOnDisk(), 2 * kSize);
    EXPECT_EQ(m.playableFile("movie:1"), finalFile());
    EXPECT_EQ(server.totalRequests(), 2);
    const auto& first = server.requests().first();
    EXPECT_EQ(first.header("User-Agent"), "Tavrin");
    // A compressed body would have another length than the file, and byte ranges and totals would
    // no longer fit it.
    EXPECT_EQ(first.header("Accept-Encoding"), "identity");
    EXPECT_TRUE(first.header("Range").isEmpty());
    EXPECT_TRUE(logHas(LogLevel::info, "downloads", "queued movie:1"));
    // 300,000 / 1024 is 292.97, rounded to 293 KB.
    EXPECT_TRUE(logHas(LogLevel::info, "downloads", "finished movie:1 (293 KB)"));
    EXPECT_GT(spy.count(), 4);
}

TEST_F(DownloadManagerTest, EpisodesGoToTheirOwnFolderAndNothingStartsBeforeStart)
{
    // make() loads without starting, so the entry stays queued however far the clock moves.
    auto& m = make();
    await(m.add(entryOf("77", "episode", "mkv")));
    clock.advance(10'000);
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_EQ(entry("episode:77")->state(), DownloadState::queued);
    // The folder is named after the id's prefix, "episode", and not after the kind, which is
    // series.
    EXPECT_EQ(m.fileFor(*entry("episode:77")), root + QStringLiteral("/episode/77.mkv"));
    m.start();
    ASSERT_TRUE(waitState(DownloadState::done, "episode:77"));
    EXPECT_EQ(contents(root + QStringLiteral("/episode/77.mkv")), data);
}

TEST_F(DownloadManagerTest, AnswerWithoutLengthHasNoTotalAndEndsWithTheBody)
{
    answer = [this](const LoopbackRequest&, int) {
        auto r = LoopbackReply::text(200, data, "application/octet-stream");
        // Without Content-Length the end of the body is known only from the connection closing, so
        // no total or fraction can be given before that.
        r.sendContentLength = false;
        r.stallAfter = 1000;
        return r;
    };
    auto& m = started();
    await(m.add(entryOf("1")));
    ASSERT_TRUE(waitReceived(1000));
    EXPECT_FALSE(entry()->total());
    EXPECT_FALSE(entry()->fraction());
    // Same server, now sending the whole body and closing.
    answer = [this](const LoopbackRequest&, int) {
        auto r = LoopbackReply::text(200, data, "application/octet-stream");
        r.sendContentLength = false;
        return r;
    };
    // Pausing ends the stalled request, and resuming sends a new one that meets the new answer. It
    // is a plain 200 with the whole body, so the 1000 bytes already there must be replaced, not
    // added to.
    await(m.pause("movie:1"));
    await(m.resume("movie:1"));
    ASSERT_TRUE(waitState(DownloadState::done));
    EXPECT_EQ(contents(finalFile()), data);
    // The total becomes known at the end, as the number of bytes that came.
    EXPECT_EQ(entry()->total(), kSize);
}

TEST_F(DownloadManagerTest, ProgressIsAnnouncedAtMostEvery400Ms)
{
    answer = [this](const LoopbackRequest& r, int) {
        auto reply = LoopbackReply::bytes(r, data, true, "video/mp4");
        // 100,000 bytes in pieces of 4,000 make 25 pieces, far more than the announcements counted
        // below.
        reply.chunkSize = 4'000;
        reply.chunkDelayMs = 1;
        reply.stallAfter = 100'000;
        return reply;
    };
    auto& m = started();
    QSignalSpy spy(&m, &DownloadManager::changed);
    await(m.add(entryOf("1")));
    // The entry's own count reaches 100,000 although the signals for it are held back: only the
    // announcing is limited, not the counting.
    ASSERT_TRUE(waitReceived(100'000));
    // Added, started, answer in, first bytes: the other pieces came while the clock stood still.
    EXPECT_EQ(spy.count(), 4);
    EXPECT_EQ(entry()->total(), kSize);
    EXPECT_DOUBLE_EQ(*entry()->fraction(), 1.0 / 3.0);
}

TEST_F(DownloadManagerTest, ResumesACutTransferFromThePartialFile)
{
    // Both rounds ask for the rest with a Range header; they differ in whether the server honours
    // it.
    for (bool withRanges : {true, false}) {
        SCOPED_TRACE(withRanges);
        ranges = withRanges;
        // The answer breaks only for n == 1, so the second round needs its count to start again.
        hits.clear();
        server.closeAllConnections();
        answer = [this](const LoopbackRequest& r, int n) {
            auto reply = LoopbackReply::bytes(r, data, ranges, "video/mp4");
            return n == 1 ? breakingAfter(reply, 100'000) : reply;
        };
        QFile::remove(finalFile());
        auto& m = started();
        // The new manager has loaded movie:1 from the last round's index, and add() does nothing
        // for an id it already has.
        if (m.entryFor("movie:1"))
            await(m.remove("movie:1"));
        // The server's request count runs on across both rounds, so the checks compare with this
        // starting value.
        const int before = server.totalRequests();
        await(m.add(entryOf("1")));
        ASSERT_TRUE(cutAt(100'000));
        ASSERT_TRUE(waitState(DownloadState::queued));
        EXPECT_EQ(entry()->received(), 100'000);
        EXPECT_EQ(QFileInfo(partFile()).size(), 100'000);
        EXPECT_FALSE(QFileInfo::exists(finalFile()));
        EXPECT_EQ(entry()->problem(), std::nullopt);
        EXPECT_TRUE(logHas(LogLevel::warn, "downloads", "movie:1 stopped: connection lost"));

        // One millisecond before the first retry delay of 5 s there must be no second request; the
        // next step completes the delay.
        clock.advance(4'999);
        EXPECT_EQ(server.totalRequests(), before + 1);
        clock.advance(1);
        ASSERT_TRUE(waitState(DownloadState::done));
        EXPECT_EQ(server.totalRequests(), before + 2);
        // The same in both rounds: the manager cannot know beforehand whether the server will
        // honour the range.
        EXPECT_EQ(rangeOf(before + 2), "bytes=100000-");
        // With ranges the rest is appended; without them the file starts again from zero.
        EXPECT_EQ(contents(finalFile()), data);
        EXPECT_EQ(entry()->received(), kSize);
    }
}

TEST_F(DownloadManagerTest, StalledBodyAndSilentServerTimeOutAndFreeTheSlot)
{
    // The first file's server accepts and never answers; the second's body stalls.
    answer = [this](const LoopbackRequest& r, int n) {
        auto reply = LoopbackReply::bytes(r, data, true, "video/mp4");
        // Only the first request for each file goes wrong, so the retries further down can
        // succeed.
        if (r.path.endsWith(QLatin1String("/1.mp4")) && n == 1)
            reply.neverAnswer = true;
        if (r.path.endsWith(QLatin1String("/2.mp4")) && n == 1)
            reply.stallAfter = 50'000;
        return reply;
    };
    auto& m = started();
    await(m.add(entryOf("1")));
    await(m.add(entryOf("2")));
    // The request must have reached the server before the clock moves, otherwise another wait than
    // the one for the answer could run out.
    ASSERT_TRUE(spinUntil([&] { return server.totalRequests() == 1; }, kPatience));
    clock.advance(DownloadManager::headerWaitMs);
    // The silent answer counted as a network failure and let the next file start.
    ASSERT_TRUE(waitReceived(50'000, "movie:2"));
    EXPECT_EQ(entry()->state(), DownloadState::queued);
    EXPECT_TRUE(logHas(LogLevel::warn, "downloads", "movie:1 stopped: no data for too long"));

    // The step must be at least as long as the 5 s retry delay of movie:1, as the clock is not
    // moved again before movie:1 has to be done.
    clock.advance(DownloadManager::gapTimeoutMs); // the stalled body gives up; movie:1 retries
    ASSERT_TRUE(waitState(DownloadState::done));
    EXPECT_TRUE(logHas(LogLevel::warn, "downloads", "movie:2 stopped: no data for too long"));
    EXPECT_EQ(entry("movie:2")->state(), DownloadState::queued);
    // The retry delay of movie:2 began only when its stalled body was given up, so it needs a step
    // of its own.
    clock.advance(5'000);
    ASSERT_TRUE(waitState(DownloadState::done, "movie:2"));
    EXPECT_EQ(contents(finalFile("2.mp4")), data);
    EXPECT_EQ(server.requests().last().header("Range"), "bytes=50000-");
}

// The connection time-out is for making the connection: a server that takes longer than that
// to start its answer is waited for, up to a bound of its own.
TEST_F(DownloadManagerTest, ASlowAnswerIsWaitedForLongerThanTheConnectionTimeOut)
{
    answer = [this](const LoopbackRequest& r, int) {
        auto reply = LoopbackReply::bytes(r, data, true, "video/mp4");
        // The answer is ready but kept back until releaseHeld().
        reply.hold = true;
        return reply;
    };
    auto& m = started();
    await(m.add(entryOf("1")));
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }, kPatience));
    // The client's own thread reports that the request went out; only then is the connection
    // wait over and the header wait the only bound left.
    ASSERT_TRUE(spinUntil([&] { return clock.nextDueInMs() > DownloadManager::connectTimeoutMs; }, kPatience))
        << "the connection wait was never ended";
    // Goes 30 s past the connection time-out but stays below the header wait; the entry must still
    // be downloading.
    clock.advance(DownloadManager::connectTimeoutMs + 30'000);
    EXPECT_EQ(entry()->state(), DownloadState::downloading);
    server.releaseHeld();
    ASSERT_TRUE(waitState(DownloadState::done));
    // One request in all: the late answer was used, not given up and asked for again.
    EXPECT_EQ(server.totalRequests(), 1);
    EXPECT_EQ(contents(finalFile()), data);
    Q_UNUSED(m);
}

namespace {
// A port whose accept queue is full: the kernel drops every further connection attempt, so a
// connection to it is never made.
struct SaturatedPort {
    // The port stays 0 if any step of the setup fails, and the test checks for that before it goes
    // on.
    int listener = -1, filler = -1;
    quint16 port = 0;
    SaturatedPort()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port in the address is zero, so the kernel picks a free one; getsockname() then
        // reads which it was.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // On Linux a backlog of 0 still leaves room for one connection that nobody has accepted.
        // The filler takes that place.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 0) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        // The kernel completes this connection by itself, without any accept(), so the call
        // returns at once.
        if (::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            port = ntohs(a.sin_port);
    }
    // Both sockets stay open as long as the object lives, because closing either would undo the
    // full queue.
    ~SaturatedPort()
    {
        ::close(filler);
        ::close(listener);
    }
};
} // namespace

TEST_F(DownloadManagerTest, AConnectionThatIsNeverMadeTimesOutAfterTwentySeconds)
{
    SaturatedPort unreachable;
    ASSERT_NE(unreachable.port, 0);
    // Set before the manager starts, so its first request already goes to the full port.
    mediaHost = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(unreachable.port));
    auto& m = started();
    await(m.add(entryOf("1")));
    // The request is on its way once its time-outs are set.
    ASSERT_TRUE(spinUntil([&] { return clock.nextDueInMs() == DownloadManager::connectTimeoutMs; }, kPatience));
    // One millisecond short of the time-out the attempt must still be alive; the last millisecond
    // ends it.
    clock.advance(DownloadManager::connectTimeoutMs - 1);
    EXPECT_EQ(entry()->state(), DownloadState::downloading);
    clock.advance(1);
    ASSERT_TRUE(waitState(DownloadState::queued));
    EXPECT_TRUE(logHas(LogLevel::warn, "downloads", "movie:1 stopped: no data for too long"));
    Q_UNUSED(m);
}

// The disk is written from a thread of its own: a disk that takes nothing more (a full pipe
// nobody reads) leaves the manager's thread free, progress counts what is on disk, and the file
// gets every byte in order once the disk takes them.
TEST_F(DownloadManagerTest, ASlowDiskNeverHoldsUpTheManager)
{
    // The manager has not made its folder yet, and the pipe must be in place before the manager
    // opens the partial file.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/movie")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(partFile()).constData(), 0600), 0);
    // Opening without blocking succeeds although nobody writes yet. With a reader present, the
    // manager can open its end for writing without waiting for one.
    const int pipe = ::open(QFile::encodeName(partFile()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    // The pipe has to hold less than the 300,000 bytes of the file, or it would never fill up.
    const int capacity = ::fcntl(pipe, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);

    // Once the pipe is full, the watchdog asks this thread to answer. Only when it does not (it
    // waits for the disk) does the watchdog drain the pipe for it, so that the test fails
    // instead of hanging.
    std::atomic<bool> full = false, answered = false, rescued = false, done = false;
    // Not atomic: the watchdog alone fills it, and the test reads it only after join().
    QByteArray rescuedBytes;
    std::thread watchdog([&] {
        // FIONREAD gives the number of bytes waiting in the pipe. Nobody reads them at this stage,
        // so the number only grows.
        const auto pipeFull = [&] {
            int queued = 0;
            return ::ioctl(pipe, FIONREAD, &queued) == 0 && queued >= capacity;
        };
        // At most 6000 rounds of 10 ms, about 60 s, and less if the test has already given up.
        for (int i = 0; i < 6000 && !done && !pipeFull(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done)
            return;
        full = true;
        // A queued call runs only when the application's thread returns to its event loop, so
        // answered stays false as long as that thread is stuck in a write.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { answered = true; }, Qt::QueuedConnection);
        for (int i = 0; i < 3000 && !answered; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (answered)
            return;
        rescued = true;
        char buf[65536];
        // Stops after 200 empty reads in a row, about 2 s without data. A read with nothing to
        // fetch returns -1 here instead of blocking, and counts as empty.
        for (int idle = 0; idle < 200;) {
            const ssize_t n = ::read(pipe, buf, sizeof buf);
            if (n > 0) {
                rescuedBytes.append(buf, n);
                idle = 0;
            } else {
                ++idle;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    });

    auto& m = started();
    await(m.add(entryOf("1")));
    const bool live = spinUntil([&] { return answered.load(); }, kPatience);
    // Ends the watchdog's first loop in case the pipe never filled; without it join() could wait
    // for the rest of the 60 s.
    done = true;
    watchdog.join();
    ASSERT_TRUE(full) << "the pipe never filled";
    EXPECT_FALSE(rescued) << "the manager's thread waited for the disk";
    EXPECT_TRUE(live);
    EXPECT_EQ(entry()->state(), DownloadState::downloading) << "not done before the disk has taken it all";
    // Nothing has left the pipe in the normal case, so no more than its capacity can have been
    // written. Bytes received but still waiting for the disk must not count.
    EXPECT_LE(entry()->received(), capacity) << "progress counts what is on disk";

    // If the watchdog had to step in, its bytes are the start of the file and belong in front.
    QByteArray drained = rescuedBytes;
    auto drain = [&] {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(pipe, buf, sizeof buf)) > 0)
            drained.append(buf, n);
    };
    // The pipe must be emptied again and again while waiting: it fills up several times before all
    // 300,000 bytes are through, and the writer stands still each time.
    ASSERT_TRUE(spinUntil([&] {
        drain();
        return entry()->state() == DownloadState::done;
    }, kPatience));
    // The last bytes may have been written after the final drain inside the loop and still lie in
    // the pipe.
    drain();
    ::close(pipe);
    EXPECT_EQ(drained.size(), data.size());
    // Compared inside EXPECT_TRUE, so a failure does not print both byte arrays.
    EXPECT_TRUE(drained == data);
    Q_UNUSED(m);
}

TEST_F(DownloadManagerTest, RefusingAnswersFailAtOnceAndLeaveNoFile)
{
    struct Case {
        const char* what;
        LoopbackReply reply;
    };
    // The 500 and 503 answers carry a media-like type, so the status alone must refuse them. The
    // last three come with a page or data type in place of media, which must be refused even with
    // status 200.
    const std::vector<Case> cases = {
        {"401", LoopbackReply::text(401, "who are you")},
        {"403", LoopbackReply::text(403, "no")},
        {"404", LoopbackReply::text(404, "gone")},
        {"500", LoopbackReply::text(500, "oops", "application/octet-stream")},
        {"503", LoopbackReply::text(503, "busy", "application/octet-stream")},
        {"html page", LoopbackReply::html("<html>Your subscription has expired</html>")},
        {"json answer", LoopbackReply::json("{\"user_info\":{\"auth\":0}}")},
        {"xml answer", LoopbackReply::text(200, "<error/>", "application/xml")},
    };
    auto& m = started();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answer = [reply = c.reply](const LoopbackRequest&, int) { return reply; };
        // A new id for each case, since the failed entries stay in the list and an id can be added
        // only once.
        const QString streamId = QString::number(++n);
        const QString id = QStringLiteral("movie:") + streamId;
        const int before = server.totalRequests();
        await(m.add(entryOf(streamId)));
        ASSERT_TRUE(waitState(DownloadState::failed, id));
        EXPECT_EQ(entry(id)->problem(), DownloadProblem::refused);
        // Longer than the longest retry delay of 60 s, so a retry that was planned by mistake
        // would show up as a request.
        clock.advance(100'000);
        EXPECT_EQ(server.totalRequests(), before + 1); // no retry
        EXPECT_FALSE(QFileInfo::exists(finalFile(streamId + QStringLiteral(".mp4"))));
        EXPECT_FALSE(QFileInfo::exists(partFile(streamId + QStringLiteral(".mp4"))));
        EXPECT_TRUE(logHas(LogLevel::error, "downloads.transfer", QStringLiteral("the server answered ")));
    }
    // Streams are numbered from 1 in table order, so movie:3 is the 404 case.
    EXPECT_TRUE(logHas(LogLevel::warn, "downloads", "movie:3 stopped: the server answered 404"));
}

TEST_F(DownloadManagerTest, FourNetworkFailuresInARowFailAfterGrowingDelays)
{
    // Every answer breaks after ten bytes; each attempt continues where the last one broke.
    answer = [this](const LoopbackRequest& r, int) {
        return breakingAfter(LoopbackReply::bytes(r, data, true, "video/mp4"), 10);
    };
    auto& m = started();
    await(m.add(entryOf("1")));
    // The running size of the partial file: the breaks come at 10, 20 and 30 bytes in the loop and
    // at 40 after it.
    qint64 received = 10;
    // The delays after the first, second and third failure. Each is checked one millisecond short
    // and then completed.
    for (qint64 delay : {5'000, 20'000, 60'000}) {
        ASSERT_TRUE(cutAt(received)) << delay;
        received += 10;
        ASSERT_TRUE(waitState(DownloadState::queued));
        const int before = server.totalRequests();
        clock.advance(delay - 1);
        EXPECT_EQ(server.totalRequests(), before) << delay;
        clock.advance(1);
        ASSERT_TRUE(spinUntil([&] { return server.totalRequests() == before + 1; }, kPatience)) << delay;
    }
    // The fourth failure in a row, with no delay left to wait for: the entry fails for good but
    // keeps its 40 bytes.
    ASSERT_TRUE(cutAt(40));
    ASSERT_TRUE(waitState(DownloadState::failed));
    EXPECT_EQ(entry()->problem(), DownloadProblem::network);
    EXPECT_EQ(server.totalRequests(), 4);
    EXPECT_EQ(entry()->received(), 40);
    // The fourth attempt began with the 30 bytes of the first three.
    EXPECT_EQ(rangeOf(4), "bytes=30-");
    clock.advance(200'000);
    EXPECT_EQ(server.totalRequests(), 4);

    // A failed entry resumes with a fresh count of retries.
    answer = nullptr;
    // With the answer unset the server sends the plain file, so the resumed transfer can run to
    // its end.
    await(m.resume("movie:1"));
    ASSERT_TRUE(waitState(DownloadState::done));
    EXPECT_EQ(entry()->problem(), std::nullopt);
}

TEST_F(DownloadManagerTest, APartialAnswerIsAppendedOnlyWhereItBelongs)
{
    struct Case {
        const char* what;
        std::function<LoopbackReply(const LoopbackRequest&)> resumed;
        QByteArray finalData;
    };
    // Another length and other bytes than data, so a mixture of the two files would match neither.
    const QByteArray changed = media(kSize + 5'000, 'k');
    // Asked for bytes from 100,000, it answers from 90,000. Appending that would repeat 10,000
    // bytes, so the manager has to ask again without Range, which gets the whole file.
    auto wrongStart = [this](const LoopbackRequest& r) {
        auto reply = LoopbackReply::text(206, data.mid(90'000), "video/mp4");
        reply.withHeader("Content-Range", "bytes 90000-299999/300000");
        return r.header("Range").isEmpty() ? LoopbackReply::bytes(r, data, true, "video/mp4") : reply;
    };
    // A 206 that does not say where its bytes belong. The bytes would in fact fit, but nothing in
    // the answer shows it, so it is treated like the wrong start.
    auto noRange = [this](const LoopbackRequest& r) {
        auto reply = LoopbackReply::text(206, data.mid(100'000), "video/mp4");
        return r.header("Range").isEmpty() ? LoopbackReply::bytes(r, data, true, "video/mp4") : reply;
    };
    // Sent whether or not a Range was asked for, so the manager must take a partial answer from
    // zero as the whole file and write it from the beginning.
    auto fromZero = [this](const LoopbackRequest& r) {
        auto reply = LoopbackReply::text(206, data, "video/mp4");
        reply.withHeader("Content-Range", "bytes 0-299999/300000");
        return reply;
    };
    // The start is the one asked for, but the total is now 305,000 instead of 300,000. Appending
    // would join pieces of two different files.
    auto changedFile = [changed](const LoopbackRequest& r) { return LoopbackReply::bytes(r, changed, true, "video/mp4"); };
    const std::vector<Case> cases = {
        {"wrong start", wrongStart, data},
        {"no content range", noRange, data},
        {"whole file as a range from zero", fromZero, data},
        {"file changed on the server", changedFile, changed},
    };
    auto& m = started();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString streamId = QString::number(++n);
        const QString id = QStringLiteral("movie:") + streamId;
        // The n here is the request number for this file and hides the case counter outside.
        answer = [this, &c](const LoopbackRequest& r, int n) {
            if (n == 1)
                return breakingAfter(LoopbackReply::bytes(r, data, true, "video/mp4"), 100'000);
            return c.resumed(r);
        };
        await(m.add(entryOf(streamId)));
        ASSERT_TRUE(cutAt(100'000, id));
        ASSERT_TRUE(waitState(DownloadState::queued, id));
        // The clock moves only this once, for the 5 s retry. Starting again from zero must
        // therefore happen right away, without a further delay.
        clock.advance(5'000);
        ASSERT_TRUE(waitState(DownloadState::done, id));
        EXPECT_EQ(contents(finalFile(streamId + QStringLiteral(".mp4"))), c.finalData);
        EXPECT_EQ(entry(id)->total(), c.finalData.size());
    }
}

TEST_F(DownloadManagerTest, RangeNotSatisfiableFinishesOnlyACompletePartialFile)
{
    // Index written by an earlier run: one complete partial file with its total, one without,
    // and one longer than its total (the file shrank on the server since).
    writeFile(QStringLiteral("app/downloads/p1/movie/1.mp4.part"), data);
    writeFile(QStringLiteral("app/downloads/p1/movie/2.mp4.part"), data);
    writeFile(QStringLiteral("app/downloads/p1/movie/3.mp4.part"), data + "trailing");
    // The total is the only difference between the first two items: it is what proves the partial
    // file complete.
    auto one = entryOf("1").copyWith({.total = kSize}).toJson();
    auto two = entryOf("2").toJson();
    auto three = entryOf("3").copyWith({.total = kSize}).toJson();
    boost::json::object doc{{"items", boost::json::array{one, two, three}}};
    // Index and partial files must be in place before started(), because loading compares the two.
    ASSERT_TRUE(await(store->write(DownloadManager::indexKey("p1"), doc)).isOk());

    auto& m = started();
    ASSERT_TRUE(waitState(DownloadState::done));
    EXPECT_EQ(hits.value("1.mp4"), 1);
    EXPECT_EQ(contents(finalFile()), data);
    // The partial file already holds all 300,000 bytes, so the request starts just past the end
    // and the server has nothing to send.
    EXPECT_EQ(rangeOf(1), "bytes=300000-");
    // Without a known total the partial file cannot be trusted: it starts again from zero.
    ASSERT_TRUE(waitState(DownloadState::queued, "movie:2"));
    EXPECT_FALSE(QFileInfo::exists(partFile("2.mp4")));
    EXPECT_TRUE(logHas(LogLevel::warn, "downloads", "movie:2 stopped: range not satisfiable"));
    // movie:3 is queued before its attempt as well as after it, so its state cannot show that the
    // attempt is over; the log line can.
    ASSERT_TRUE(spinUntil([] { return logHas(LogLevel::warn, "downloads", "movie:3 stopped: range not satisfiable"); }, kPatience));
    EXPECT_FALSE(QFileInfo::exists(partFile("3.mp4")));
    clock.advance(5'000);
    ASSERT_TRUE(waitState(DownloadState::done, "movie:2"));
    EXPECT_EQ(contents(finalFile("2.mp4")), data);
    // The partial files are gone, so the retries ask for whole files.
    EXPECT_TRUE(server.requests().last().header("Range").isEmpty());
    ASSERT_TRUE(waitState(DownloadState::done, "movie:3"));
    EXPECT_EQ(contents(finalFile("3.mp4")), data);
    // The refused range first, then the full download.
    EXPECT_EQ(hits.value("3.mp4"), 2);
    Q_UNUSED(m);
}

TEST_F(DownloadManagerTest, DiskErrorsFailWithTheirProblem)
{
    // A full disk: the partial file leads to /dev/full, where every write fails with ENOSPC.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/movie")));
    // The manager opens the partial file by name, follows the link and gets the error on its first
    // write.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), partFile()));
    // A folder that cannot be made: "episode" is a file.
    writeFile(QStringLiteral("app/downloads/p1/episode"), "in the way");

    auto& m = started();
    await(m.add(entryOf("1")));
    await(m.add(entryOf("2", "episode")));
    ASSERT_TRUE(waitState(DownloadState::failed));
    // ENOSPC, number 28 on Linux as in the log line below, has its own problem value; other file
    // errors are reported as storage.
    EXPECT_EQ(entry()->problem(), DownloadProblem::noSpace);
    EXPECT_FALSE(QFileInfo::exists(finalFile()));
    EXPECT_TRUE(logHas(LogLevel::warn, "downloads", "movie:1 stopped: could not write (28)"));
    ASSERT_TRUE(waitState(DownloadState::failed, "episode:2"));
    EXPECT_EQ(entry("episode:2")->problem(), DownloadProblem::storage);
    // The one request is that of movie:1. The folder for the episode is made before the server is
    // asked, so that failure costs no request.
    EXPECT_EQ(server.totalRequests(), 1); // nothing asked for a file that had nowhere to go
    clock.advance(100'000);
    EXPECT_EQ(server.totalRequests(), 1);
}

TEST_F(DownloadManagerTest, PauseResumeAndRemoveWhileTransferring)
{
    answer = [this](const LoopbackRequest& r, int n) {
        auto reply = LoopbackReply::bytes(r, data, true, "video/mp4");
        // Only the first request for movie:1 stalls, so movie:2 and the resumed transfer run
        // through.
        if (r.path.endsWith(QLatin1String("/1.mp4")) && n == 1)
            reply.stallAfter = 120'000;
        return reply;
    };
    auto& m = started();
    await(m.add(entryOf("1")));
    await(m.add(entryOf("2")));
    ASSERT_TRUE(waitReceived(120'000));
    await(m.pause("movie:1"));
    EXPECT_EQ(entry()->state(), DownloadState::paused);
    // Once pause() has finished, the received bytes are all in the partial file, and the later
    // Range header starts from exactly there.
    EXPECT_EQ(QFileInfo(partFile()).size(), 120'000);
    // The next queued file takes the slot.
    ASSERT_TRUE(waitState(DownloadState::done, "movie:2"));
    await(m.resume("movie:1"));
    ASSERT_TRUE(waitState(DownloadState::done));
    EXPECT_EQ(server.requests().last().header("Range"), "bytes=120000-");
    EXPECT_EQ(contents(finalFile()), data);
    await(m.pause("movie:1")); // only queued or downloading entries pause
    EXPECT_EQ(entry()->state(), DownloadState::done);

    answer = [this](const LoopbackRequest& r, int) {
        auto reply = LoopbackReply::bytes(r, data, true, "video/mp4");
        reply.stallAfter = 70'000;
        return reply;
    };
    await(m.add(entryOf("3")));
    ASSERT_TRUE(waitReceived(70'000, "movie:3"));
    // Removing an entry in mid-transfer also ends the transfer and deletes its partial file.
    await(m.remove("movie:3"));
    EXPECT_FALSE(m.entryFor("movie:3"));
    EXPECT_FALSE(QFileInfo::exists(partFile("3.mp4")));
    await(m.remove("movie:1"));
    EXPECT_FALSE(QFileInfo::exists(finalFile()));
    EXPECT_TRUE(logHas(LogLevel::info, "downloads", "removed movie:3"));
    // Only movie:2 is left, one file of 300,000 bytes.
    EXPECT_EQ(m.bytesOnDisk(), kSize);
}

TEST_F(DownloadManagerTest, PlaybackHoldStopsTheTransferUntilEveryHoldIsReleased)
{
    answer = [this](const LoopbackRequest& r, int n) {
        auto reply = LoopbackReply::bytes(r, data, true, "video/mp4");
        if (r.path.endsWith(QLatin1String("/1.mp4")) && n == 1)
            reply.stallAfter = 80'000;
        return reply;
    };
    auto& m = started();
    await(m.add(entryOf("1")));
    ASSERT_TRUE(waitReceived(80'000));
    // Each hold gets its own number, and the transfer may go on only when both have been given
    // back.
    const auto a = m.hold();
    const auto b = m.hold();
    EXPECT_TRUE(m.isHeld());
    // Back to queued and not to paused, so the entry starts again by itself after the last
    // release.
    ASSERT_TRUE(waitState(DownloadState::queued));
    EXPECT_EQ(QFileInfo(partFile()).size(), 80'000);
    // Added during the hold, it has to wait too: the request count stays at 1 for the next 100 s.
    await(m.add(entryOf("2")));
    clock.advance(100'000);
    EXPECT_EQ(server.totalRequests(), 1);

    QSignalSpy spy(&m, &DownloadManager::changed);
    m.release(a + b + 100); // never given: nothing changes
    EXPECT_EQ(spy.count(), 0);
    m.release(a);
    clock.advance(1'000);
    EXPECT_EQ(server.totalRequests(), 1);
    m.release(b);
    ASSERT_TRUE(waitState(DownloadState::done));
    // The interrupted movie:1 gets the slot before movie:2 and continues at byte 80,000.
    EXPECT_EQ(rangeOf(2), "bytes=80000-");
    EXPECT_EQ(contents(finalFile()), data);
    ASSERT_TRUE(waitState(DownloadState::done, "movie:2"));
}

TEST_F(DownloadManagerTest, PausingAnEntryWaitingForItsRetryCancelsTheTimer)
{
    answer = [this](const LoopbackRequest& r, int n) {
        LoopbackReply reply = LoopbackReply::bytes(r, data, true, "video/mp4");
        // Three answers break: two before the pause and one after the resume.
        return n <= 3 ? breakingAfter(reply, 10) : reply;
    };
    auto& m = started();
    await(m.add(entryOf("1")));
    ASSERT_TRUE(cutAt(10));
    ASSERT_TRUE(waitState(DownloadState::queued));
    clock.advance(5'000);
    ASSERT_TRUE(spinUntil([&] { return server.totalRequests() == 2; }, kPatience));
    ASSERT_TRUE(cutAt(20));
    ASSERT_TRUE(waitState(DownloadState::queued)); // second failure: waits 20 s
    await(m.pause("movie:1"));
    EXPECT_EQ(entry()->state(), DownloadState::paused);
    // Well past the 20 s delay, so a timer that was still running would have sent a third request.
    clock.advance(100'000);
    EXPECT_EQ(server.totalRequests(), 2);
    // Resumed with a fresh count: the next failure waits 5 s again, not 60.
    await(m.resume("movie:1"));
    ASSERT_TRUE(spinUntil([&] { return server.totalRequests() == 3; }, kPatience));
    ASSERT_TRUE(cutAt(30));
    ASSERT_TRUE(waitState(DownloadState::queued));
    // The clock moves only 5 s. Had the earlier two failures still counted, this third one would
    // wait 60 s and the test would not reach done.
    clock.advance(5'000);
    ASSERT_TRUE(waitState(DownloadState::done));
}

TEST_F(DownloadManagerTest, RestartReadsTheIndexBackAndMatchesItWithTheDisk)
{
    answer = [this](const LoopbackRequest& r, int n) {
        auto reply = LoopbackReply::bytes(r, data, true, "video/mp4");
        if (r.path.endsWith(QLatin1String("/3.mp4")) && n == 1)
            reply.stallAfter = 60'000;
        return reply;
    };
    {
        auto& m = started();
        await(m.add(entryOf("1")));
        await(m.add(entryOf("2", "episode")));
        ASSERT_TRUE(waitState(DownloadState::done, "episode:2"));
        // Added and paused at once, so that the saved index also holds a paused entry.
        await(m.add(entryOf("4")));
        await(m.pause("movie:4"));
        await(m.add(entryOf("3")));
        ASSERT_TRUE(waitReceived(60'000, "movie:3"));
        // The running transfer is put back to queued before the index is written, so the next run
        // continues it without help.
        await(m.stop());
        EXPECT_EQ(entry("movie:3")->state(), DownloadState::queued);
        EXPECT_FALSE(m.isRunning());
    }
    // Behind the app's back: one finished file is deleted.
    ASSERT_TRUE(QFile::remove(finalFile()));

    auto& again = make();
    ASSERT_TRUE(again.isLoaded());
    // The newest-first order survives the restart: movie:3, movie:4, episode:2, movie:1.
    const auto list = again.entries();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].id(), QStringLiteral("movie:3"));
    EXPECT_EQ(list[3].id(), QStringLiteral("movie:1"));
    EXPECT_EQ(entry()->state(), DownloadState::paused); // its file is gone: fetch it again
    EXPECT_EQ(entry()->received(), 0);
    // The known total is kept while the received count falls to zero with the missing file.
    EXPECT_EQ(entry()->total(), kSize);
    EXPECT_EQ(entry("episode:2")->state(), DownloadState::done);
    EXPECT_EQ(entry("movie:4")->state(), DownloadState::paused);
    EXPECT_EQ(entry("movie:3")->state(), DownloadState::queued);
    // Matches the bytes the partial file held when the manager stopped, and the Range header
    // further down starts there.
    EXPECT_EQ(entry("movie:3")->received(), 60'000);
    EXPECT_EQ(again.playableFile("episode:2"), root + QStringLiteral("/episode/2.mp4"));
    EXPECT_FALSE(again.playableFile("movie:1"));

    again.start();
    ASSERT_TRUE(waitState(DownloadState::done, "movie:3"));
    EXPECT_EQ(server.requests().last().header("Range"), "bytes=60000-");
    EXPECT_EQ(contents(finalFile("3.mp4")), data);
}

TEST_F(DownloadManagerTest, ADownloadingEntryOfACrashedRunLoadsAsQueued)
{
    // The file holds 1234 bytes while the index says 99: a run that ended abruptly may have
    // written more than it noted. The size on disk wins.
    writeFile(QStringLiteral("app/downloads/p1/movie/1.mp4.part"), data.left(1234));
    auto downloading = entryOf("1").copyWith({.state = DownloadState::downloading, .received = 99}).toJson();
    // The same id twice: the first item is kept, so the entry loads as queued and not as failed.
    auto duplicate = entryOf("1").copyWith({.state = DownloadState::failed}).toJson();
    boost::json::object bad{{"id", "movie:x"}, {"kind", "movie"}, {"streamId", "../x"}, {"title", "Bad"}};
    // Besides the item with an unfit stream id, a number and a string stand in the list. Neither
    // is an object, and both are skipped without losing the good item.
    boost::json::object doc{{"items", boost::json::array{downloading, duplicate, bad, 17, "text"}}};
    ASSERT_TRUE(await(store->write(DownloadManager::indexKey("p1"), doc)).isOk());
    auto& m = make();
    ASSERT_EQ(m.entries().size(), 1);
    EXPECT_EQ(entry()->state(), DownloadState::queued);
    EXPECT_EQ(entry()->received(), 1234);
    // The dropped items vanish from the next write.
    await(m.stop());
    auto saved = await(store->read(DownloadManager::indexKey("p1")));
    ASSERT_TRUE(saved);
    EXPECT_EQ(Json(*saved).objects("items").size(), 1u);
}

TEST_F(DownloadManagerTest, DamagedIndexLoadsAsEmpty)
{
    for (const QByteArray& junk : {QByteArray("not gzip at all"), QByteArray()}) {
        // The store chooses the file name for a key, so it is taken from the store and the junk
        // lands where the index is read.
        writeFile(QStringLiteral("app/data/") + QFileInfo(store->documentFile(DownloadManager::indexKey("p1"))).fileName(), junk);
        auto& m = make();
        EXPECT_TRUE(m.isLoaded());
        EXPECT_TRUE(m.entries().isEmpty());
    }
    // A readable document of the wrong shape: items is a string where a list belongs, and it
    // counts as no items.
    ASSERT_TRUE(await(store->write(DownloadManager::indexKey("p1"), boost::json::object{{"items", "nope"}})).isOk());
    EXPECT_TRUE(make().entries().isEmpty());
}

TEST_F(DownloadManagerTest, CredentialsNeverReachTheLog)
{
    answer = [](const LoopbackRequest&, int) {
        LoopbackReply r;
        // The connection closes without an answer, which is a network failure and is retried; the
        // 403 set afterwards ends in a refusal. Both kinds of failure write log lines.
        r.dropBeforeAnswer = true;
        return r;
    };
    auto& m = started();
    await(m.add(entryOf("1")));
    ASSERT_TRUE(waitState(DownloadState::queued));
    answer = [](const LoopbackRequest&, int) { return LoopbackReply::text(403, "no"); };
    clock.advance(5'000);
    ASSERT_TRUE(waitState(DownloadState::failed));
    // With an empty log the loop below would check nothing and still pass.
    ASSERT_FALSE(log().entries().empty());
    for (const auto& e : log().entries())
        EXPECT_FALSE(e.toString().contains(QLatin1String("s3cret"))) << e.toString().toStdString();
}

TEST_F(DownloadManagerTest, DisposeStopsWithoutWritingOrAnnouncing)
{
    answer = [this](const LoopbackRequest& r, int) {
        auto reply = LoopbackReply::bytes(r, data, true, "video/mp4");
        reply.stallAfter = 10'000;
        return reply;
    };
    auto& m = started();
    await(m.add(entryOf("1")));
    ASSERT_TRUE(waitReceived(10'000));
    // Attached only now, so the signals of adding and receiving are not counted.
    QSignalSpy spy(&m, &DownloadManager::changed);
    m.dispose();
    clock.advance(10);
    EXPECT_EQ(spy.count(), 0);
    // dispose() ends the transfer but leaves the partial file, unlike remove().
    EXPECT_TRUE(QFileInfo::exists(partFile()));
    // After dispose() an add still completes but changes nothing.
    await(m.add(entryOf("2")));
    EXPECT_FALSE(m.entryFor("movie:2"));
    // Gone while its transfer may still be winding down.
    auto* raw = manager.release();
    delete raw;
    // Gives late events of the transfer a chance to arrive after the deletion; they must not reach
    // the dead object.
    clock.settle();
    EXPECT_TRUE(QFileInfo::exists(partFile()));
}

TEST_F(DownloadManagerTest, DeleteAllRemovesOnlyTheProfilesOwnFolder)
{
    const QString app = path("app");
    writeFile(QStringLiteral("app/downloads/p1/movie/1.mp4"), "x");
    writeFile(QStringLiteral("app/downloads/p2/movie/1.mp4"), "y");
    writeFile(QStringLiteral("app/keep.txt"), "z");
    ASSERT_TRUE(await(store->write(DownloadManager::indexKey("p1"), boost::json::object{{"items", boost::json::array{}}})).isOk());
    ASSERT_TRUE(await(store->write(DownloadManager::indexKey("p2"), boost::json::object{{"items", boost::json::array{}}})).isOk());

    // Taken literally, these names would lead to the downloads folder itself, to its parents or to
    // the root of the disk.
    for (const QString& hostile : {QStringLiteral("."), QStringLiteral(".."), QString(), QStringLiteral("../.."), QStringLiteral("/")})
        await(DownloadManager::deleteAll(store, hostile));
    EXPECT_TRUE(QFileInfo::exists(app + QStringLiteral("/downloads/p1/movie/1.mp4")));
    EXPECT_TRUE(QFileInfo::exists(app + QStringLiteral("/downloads/p2/movie/1.mp4")));
    EXPECT_TRUE(QFileInfo::exists(app + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(store->documentFile(DownloadManager::indexKey("p2"))));

    // A link in place of a profile's folder is removed, not followed.
    writeFile(QStringLiteral("outside/precious.txt"), "keep");
    // Removing p3 must delete the link itself. Following it would delete a folder outside the
    // app's own.
    ASSERT_TRUE(QFile::link(path("outside"), app + QStringLiteral("/downloads/p3")));
    await(DownloadManager::deleteAll(store, QStringLiteral("p3")));
    EXPECT_FALSE(QFileInfo(app + QStringLiteral("/downloads/p3")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(path("outside/precious.txt")));

    // Takes the folder and the stored index of p1 and leaves both of p2.
    await(DownloadManager::deleteAll(store, QStringLiteral("p1")));
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/downloads/p1")));
    EXPECT_FALSE(QFileInfo::exists(store->documentFile(DownloadManager::indexKey("p1"))));
    EXPECT_TRUE(QFileInfo::exists(app + QStringLiteral("/downloads/p2/movie/1.mp4")));
    EXPECT_TRUE(QFileInfo::exists(store->documentFile(DownloadManager::indexKey("p2"))));
}

TEST(DownloadManagerPaths, RootsAreAlwaysChildrenOfTheDownloadsFolder)
{
    // Letters, digits, dot, hyphen and underscore stay, and other characters become one underscore
    // each: in "p 1/é" these are the blank, the slash and the é.
    EXPECT_EQ(DownloadManager::rootIn("/a", "p 1/é"), QStringLiteral("/a/downloads/p_1__"));
    EXPECT_EQ(DownloadManager::rootIn("/a", "x.y-z_1"), QStringLiteral("/a/downloads/x.y-z_1"));
    // Names of dots alone, and the empty one, are replaced, since they would not name a folder of
    // their own.
    EXPECT_EQ(DownloadManager::rootIn("/a", "."), QStringLiteral("/a/downloads/_"));
    EXPECT_EQ(DownloadManager::rootIn("/a", ".."), QStringLiteral("/a/downloads/__"));
    EXPECT_EQ(DownloadManager::rootIn("/a", ""), QStringLiteral("/a/downloads/_"));
    // The dots may stay here: without the slash the name is a single ordinary folder name and
    // leads nowhere else.
    EXPECT_EQ(DownloadManager::rootIn("/a", "../.."), QStringLiteral("/a/downloads/.._.."));
    EXPECT_EQ(DownloadManager::indexKey("p1"), QStringLiteral("downloads_p1"));
}
