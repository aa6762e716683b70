#include "core/gzip.h"
#include "core/gzip_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace tavrin;
using namespace tavrin::test;

namespace {

class BackgroundGzipFileTest : public TempDirTest {};

std::string lines(int from, int count)
{
    std::string out;
    for (int i = from; i < from + count; ++i)
        out += "record " + std::to_string(i) + " with some text to pack\n";
    return out;
}

} // namespace

TEST_F(BackgroundGzipFileTest, BothFormsReadBackAsTheTextHandedOver)
{
    for (auto form : {BackgroundGzipFile::Form::stream, BackgroundGzipFile::Form::members}) {
        SCOPED_TRACE(int(form));
        const QString file = path(QStringLiteral("out.gz"));
        std::string whole;
        {
            BackgroundGzipFile out(file, 6, 2, form);
            for (int b = 0; b < 20; ++b) {
                const std::string block = lines(b * 5000, 5000);
                whole += block;
                out.push(block);
            }
            out.push(std::string()); // an empty block changes nothing
            EXPECT_FALSE(out.finish());
        }
        const QByteArray packed = readFile(QStringLiteral("out.gz"));
        ASSERT_TRUE(looksGzip(packed));
        EXPECT_EQ(gzipDecompress(packed), QByteArray::fromStdString(whole));
        if (form == BackgroundGzipFile::Form::stream)
            EXPECT_EQ(packed, gzipCompress(QByteArray::fromStdString(whole))); // the deflater's own bytes

        // Nothing handed over is still a readable, empty text.
        BackgroundGzipFile empty(path(QStringLiteral("empty.gz")), 6, 0, form);
        EXPECT_FALSE(empty.finish());
        EXPECT_EQ(gzipDecompress(readFile(QStringLiteral("empty.gz"))), QByteArray(""));
    }
}

TEST_F(BackgroundGzipFileTest, FailuresComeBackFromFinish)
{
    // A file that cannot be created.
    BackgroundGzipFile nowhere(path(QStringLiteral("missing/folder/out.gz")), 6, 0);
    nowhere.push("text");
    const auto error = nowhere.finish();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QLatin1String("cannot create"))) << error->toStdString();
    EXPECT_TRUE(nowhere.failed());

    // A level zlib refuses: a failure, never an empty file that passes as done.
    BackgroundGzipFile badLevel(path(QStringLiteral("out.gz")), 42, 0);
    badLevel.push("text");
    const auto refused = badLevel.finish();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith(QLatin1String("compression failed"))) << refused->toStdString();
}

TEST_F(BackgroundGzipFileTest, AnInspectorSeesEachBlockOnTheThreadAndMayStopTheFile)
{
    // A bound of two queued blocks, so that some wait behind the one refused: they go with it.
    const auto caller = std::this_thread::get_id();
    std::vector<std::string> seen;
    bool onCaller = false;
    std::string kept;
    {
        BackgroundGzipFile out(path(QStringLiteral("out.gz")), 6, 2, BackgroundGzipFile::Form::stream,
                               [&](QByteArrayView block) {
                                   onCaller = onCaller || std::this_thread::get_id() == caller;
                                   seen.emplace_back(block.data(), size_t(block.size()));
                                   return !block.startsWith("stop");
                               });
        for (int b = 0; b < 10; ++b) {
            const std::string block = lines(b * 100, 100);
            kept += block;
            out.push(block);
        }
        out.push("stop here");
        for (int b = 0; b < 50; ++b)
            out.push(lines(b, 100)); // dropped
        EXPECT_FALSE(out.finish());
        EXPECT_FALSE(out.failed());
    }
    EXPECT_FALSE(onCaller);
    // Every block up to the refusal, in order; none after it.
    ASSERT_EQ(seen.size(), 11u);
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ(seen[size_t(b)], lines(b * 100, 100));
    EXPECT_EQ(seen.back(), "stop here");
    // The file ends the stream of what came before the refusal.
    EXPECT_EQ(gzipDecompress(readFile(QStringLiteral("out.gz"))), QByteArray::fromStdString(kept));
}

TEST_F(BackgroundGzipFileTest, AFullQueueIsToldWithoutWaitingAndDrainingIsToldOnce)
{
    // The thread's inspector holds until let go, so that the queue fills while nothing waits.
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<int> drained = 0;
    std::atomic<bool> drainedOnCaller = false;
    const auto caller = std::this_thread::get_id();
    {
        BackgroundGzipFile out(path(QStringLiteral("out.gz")), 6, 0, BackgroundGzipFile::Form::stream, [&](QByteArrayView) {
            std::lock_guard pass(gate);
            return true;
        });
        std::string kept;
        for (int b = 0; b < 8; ++b) {
            const std::string block = lines(b * 100, 100);
            kept += block;
            out.push(block);
        }
        const qint64 queued = out.queuedBytes();
        EXPECT_GE(queued, qint64(kept.size() - lines(0, 100).size())); // the thread may hold the first
        out.whenQueuedAtMost(queued / 4, [&] {
            drainedOnCaller = std::this_thread::get_id() == caller;
            ++drained;
        });
        EXPECT_EQ(drained.load(), 0);
        held.unlock();
        while (drained.load() == 0)
            std::this_thread::yield();
        EXPECT_FALSE(drainedOnCaller.load());
        // Already below: told at once, on the caller's thread.
        out.whenQueuedAtMost(1LL << 40, [&] {
            drainedOnCaller = std::this_thread::get_id() == caller;
            ++drained;
        });
        EXPECT_EQ(drained.load(), 2);
        EXPECT_TRUE(drainedOnCaller.load());
        EXPECT_FALSE(out.finish());
        EXPECT_EQ(out.queuedBytes(), 0);
        EXPECT_EQ(gzipDecompress(readFile(QStringLiteral("out.gz"))), QByteArray::fromStdString(kept));
    }
    EXPECT_EQ(drained.load(), 2);
}
