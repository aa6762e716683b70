// What a document write costs on the disk: the same bytes committed three ways, and the store's
// whole write (encode, compress, commit) as the app runs it; and what reading a damaged document
// that inflates far beyond its size costs. The folder is made beside the
// working folder (TAVRIN_BENCH_DIR overrides), not in a memory file system where flushing is free.
#include "async_test.h"
#include "core/durable_file.h"
#include "core/gzip.h"
#include "data/store/local_store.h"
#include "process_memory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <algorithm>

namespace {

QString benchFolder()
{
    const QByteArray chosen = qgetenv("TAVRIN_BENCH_DIR");
    return chosen.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(chosen);
}

// A user-data-shaped document of the given number of favourites.
boost::json::object sampleDocument(int items)
{
    boost::json::array favourites;
    for (int i = 0; i < items; ++i)
        favourites.push_back(boost::json::object{{"id", std::to_string(100000 + i)}, {"name", "Channel number " + std::to_string(i)},
                                                 {"at", "2026-12-17T10:00:00.000"}});
    return boost::json::object{{"favourites", std::move(favourites)}};
}

QByteArray writeUnsynced(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return "cannot write";
    return {};
}

// mode 0: write and rename, nothing flushed; 1: the file flushed before the rename (as before);
// 2: the file flushed, renamed, and the folder flushed (as now).
void BM_CommitDocument(benchmark::State& state)
{
    const int mode = int(state.range(0));
    QTemporaryDir dir(benchFolder() + QStringLiteral("/store-bench-XXXXXX"));
    const std::string text = boost::json::serialize(sampleDocument(int(state.range(1))));
    const QByteArray bytes = tavrin::gzipCompress(QByteArrayView(text.data(), qsizetype(text.size())));
    const QString target = dir.path() + QStringLiteral("/doc.json");
    const QString scratch = target + QStringLiteral(".writing");
    for (auto _ : state) {
        bool failed = false;
        if (mode == 0)
            failed = !writeUnsynced(scratch, bytes).isEmpty() || !tavrin::renameOver(scratch, target).isEmpty();
        else
            failed = !tavrin::writeFileSynced(scratch, bytes).isEmpty() || !tavrin::renameOver(scratch, target).isEmpty();
        if (mode == 2)
            failed = failed || !tavrin::syncFolder(dir.path()).isEmpty();
        if (failed) {
            state.SkipWithError("the disk refused");
            break;
        }
    }
    state.counters["KB"] = double(bytes.size()) / 1024.0;
}
BENCHMARK(BM_CommitDocument)
    ->ArgsProduct({{0, 1, 2}, {20, 2000}})
    ->ArgNames({"mode", "items"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole write through the store, awaited on the event loop as the app does.
void BM_StoreWrite(benchmark::State& state)
{
    QTemporaryDir dir(benchFolder() + QStringLiteral("/store-bench-XXXXXX"));
    auto opened = tavrin::test::await(tavrin::LocalStore::open(tavrin::systemClock(), dir.path()));
    if (opened.isErr()) {
        state.SkipWithError("no store");
        return;
    }
    auto store = opened.value();
    const boost::json::value doc = sampleDocument(int(state.range(0)));
    for (auto _ : state) {
        if (tavrin::test::await(store->write(QStringLiteral("p_bench_userdata"), doc)).isErr()) {
            state.SkipWithError("the write failed");
            break;
        }
    }
}
BENCHMARK(BM_StoreWrite)->ArgName("items")->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A damaged document of about 1 MB that inflates to the store's absolute limit (1 GiB of one
// repeated byte), read through the store as the app reads a document at start; with
// lying_trailer=1 its gzip trailer announces 10 bytes, so that only inflating it tells. "peak_MiB"
// is how far the process's resident set rose above where it stood before the read.
void BM_ReadInflatingDocument(benchmark::State& state)
{
    QTemporaryDir dir(benchFolder() + QStringLiteral("/store-bench-XXXXXX"));
    auto opened = tavrin::test::await(tavrin::LocalStore::open(tavrin::systemClock(), dir.path()));
    if (opened.isErr()) {
        state.SkipWithError("no store");
        return;
    }
    auto store = opened.value();
    {
        tavrin::GzipDeflater deflater(9);
        QByteArray bomb;
        const QByteArray piece(1 << 20, ' ');
        for (qint64 made = 0; made < tavrin::kMaxInflatedDocumentBytes; made += piece.size())
            deflater.feed(piece, bomb);
        deflater.finish(bomb);
        if (state.range(0) == 1) {
            bomb[bomb.size() - 4] = 10;
            bomb[bomb.size() - 3] = bomb[bomb.size() - 2] = bomb[bomb.size() - 1] = 0;
        }
        QFile f(store->documentFile(QStringLiteral("p_bench_bomb")));
        if (!f.open(QIODevice::WriteOnly) || f.write(bomb) != bomb.size()) {
            state.SkipWithError("cannot write the document");
            return;
        }
        state.counters["file_KB"] = double(bomb.size()) / 1024.0;
    }
    const QString path = store->documentFile(QStringLiteral("p_bench_bomb"));
    const QByteArray bytes = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    qint64 worst = 0;
    for (auto _ : state) {
        // A corrupt document is deleted by its read: every round reads the same file.
        state.PauseTiming();
        QFile f(path);
        if (!f.exists() && (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())) {
            state.SkipWithError("cannot put the document back");
            break;
        }
        f.close();
        const qint64 before = statusKb("VmRSS");
        resetPeak();
        state.ResumeTiming();
        auto value = tavrin::test::await(store->read(QStringLiteral("p_bench_bomb")));
        benchmark::DoNotOptimize(value);
        state.PauseTiming();
        worst = std::max(worst, statusKb("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = double(worst) / 1024.0;
}
BENCHMARK(BM_ReadInflatingDocument)->ArgName("lying_trailer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
