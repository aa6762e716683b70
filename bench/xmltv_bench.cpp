// Reading XMLTV guides: a guide of 100,000 programmes fed in pieces as it arrives, and a guide of
// about 1 GB streamed through the reader piece by piece (never held), with the peak memory it
// took. The guides are generated (tests/support/xmltv_guides.h) and the same on every run.

#include "async_test.h"
#include "core/gzip.h"
#include "guide_noise.h"
#include "process_memory.h"
#include "data/m3u/xmltv_feed.h"
#include "data/m3u/xmltv_reader.h"
#include "xmltv_guides.h"

#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <expat.h>
#include <malloc.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr qsizetype kPiece = 64 * 1024;

// How long this thread has stood ready to run while others had the cores, in ns (the second
// figure of /proc/thread-self/schedstat); -1 when the kernel does not say.
qint64 runQueueNs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() : -1;
}

// How the descriptions of a piece of guide pack through gzip: their bytes over the packed bytes.
double descriptionsPackBy(const QByteArray& block)
{
    QByteArray texts;
    for (qsizetype at = 0; (at = block.indexOf("<desc", at)) >= 0;) {
        const qsizetype from = block.indexOf('>', at) + 1;
        const qsizetype to = block.indexOf("</desc>", from);
        texts += block.mid(from, to - from);
        at = to;
    }
    return double(texts.size()) / double(gzipCompress(texts).size());
}

// Expat alone over the same pieces, with element handlers that only count the programmes: what
// any reader built on it pays at least. The same interface as XmltvReader's for the benchmarks.
class BareExpat {
public:
    struct Guide {
        qint64 seen = 0;
        qint64 kept = 0;
    };
    BareExpat(const QSet<QString>&, LocalDateTime, LocalDateTime) : _p(XML_ParserCreate("UTF-8"))
    {
        XML_SetUserData(_p, &_guide);
        XML_SetElementHandler(
            _p,
            [](void* data, const XML_Char* name, const XML_Char**) {
                if (std::strcmp(name, "programme") == 0)
                    ++static_cast<Guide*>(data)->seen;
            },
            [](void*, const XML_Char*) {});
    }
    ~BareExpat() { XML_ParserFree(_p); }
    bool feed(QByteArrayView bytes) { return XML_Parse(_p, bytes.data(), int(bytes.size()), 0) != XML_STATUS_ERROR; }
    std::optional<QString> finish()
    {
        if (XML_Parse(_p, nullptr, 0, 1) == XML_STATUS_ERROR)
            return QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(_p)));
        return std::nullopt;
    }
    Guide takeGuide() { return _guide; }

private:
    XML_Parser _p;
    Guide _guide;
};

// The reader keeping the descriptions as they are: beside XmltvReader, what their packing costs.
class UnpackedReader : public XmltvReader {
public:
    UnpackedReader(QSet<QString> wanted, LocalDateTime from, LocalDateTime to) : XmltvReader(std::move(wanted), from, to)
    {
        packDescriptions(false);
    }
};

// The guide of 100,000 programmes of 1,000 channels with its descriptions as generated (0), with
// noise (1, about 290 characters that pack 1.9:1, as in ui_gap_bench's guide) or of words (2,
// about 290 characters that pack 3:1), made once per kind.
const QByteArray& guide100k(int descriptions)
{
    static QByteArray made[3];
    QByteArray& doc = made[descriptions];
    if (doc.isEmpty()) {
        const int channels = 1000;
        if (descriptions == 0) {
            doc = guides::guide(channels, 100'000);
        } else {
            doc = guides::head(channels);
            Lcg r{51};
            QByteArray block;
            for (qint64 k = 0; k < 100'000; k += 1000) {
                block.clear();
                guides::appendProgrammes(block, k, 1000, channels);
                if (descriptions == 1)
                    addDescriptionNoise(block, r);
                else
                    writeDescriptionWords(block, r);
                doc += block;
            }
            doc += guides::tail();
        }
    }
    return doc;
}

// Bytes handed out by malloc and not yet freed.
qint64 heapInUse() { return qint64(mallinfo2().uordblks) + qint64(mallinfo2().hblkhd); }

} // namespace

// The memory a kept guide takes: 20,000 channels, all wanted, one day of half-hour programmes
// (960,000, about 310 MB of XMLTV made and fed 1.3 MB at a time, never held). bytes_per_kept is
// the heap the guide holds once read, the reader gone, over the programmes kept;
// us_per_channel_read what reading one channel's list back takes (channels found by identity,
// the list made from the packed form), over every channel once; us_per_channel_reread the same
// for a channel read just before (as the guide sheet reads it again). desc_gzip_ratio is how the
// descriptions of the first piece pack through gzip alone. Arg 0: the generated descriptions
// (about 90 characters); 1: each with 200 random characters more, as in ui_gap_bench's guide
// (about 1.3:1); 2: each made of about 290 characters of words instead (about 3:1, as real ones).
static void BM_XmltvKeptBytes(benchmark::State& state)
{
    const int channels = 20'000;
    const qint64 programmes = qint64(channels) * 48;
    const qint64 perBlock = 4000;
    const QSet<QString> wanted = guides::wanted(channels, 1);
    const int descriptions = int(state.range(0));
    Lcg r{51};
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const qint64 heapBefore = heapInUse();
        std::optional<XmltvGuide> guide;
        state.ResumeTiming();
        {
            XmltvReader reader(wanted, guides::at(-6), guides::at(48));
            QByteArray block = guides::head(channels);
            for (qint64 next = 0; next <= programmes; next += perBlock) {
                state.PauseTiming();
                if (next < programmes) {
                    guides::appendProgrammes(block, next, qMin(perBlock, programmes - next), channels);
                    if (descriptions == 1)
                        addDescriptionNoise(block, r);
                    else if (descriptions == 2)
                        writeDescriptionWords(block, r);
                    if (next == 0)
                        state.counters["desc_gzip_ratio"] = descriptionsPackBy(block);
                } else
                    block = guides::tail();
                state.ResumeTiming();
                for (qsizetype off = 0; off < block.size(); off += kPiece)
                    reader.feed(QByteArrayView(block).sliced(off, qMin(kPiece, block.size() - off)));
                block.clear();
            }
            if (reader.finish())
                state.SkipWithError("guide not read");
            guide = reader.takeGuide();
        }
        state.PauseTiming();
        const qint64 held = heapInUse() - heapBefore;
        state.counters["kept"] = double(guide->kept);
        state.counters["held_MiB"] = double(held) / (1024.0 * 1024.0);
        state.counters["bytes_per_kept"] = guide->kept ? double(held) / double(guide->kept) : 0.0;
        // What a channel's guide costs to read back (a list of programmes made from the packed form).
        QElapsedTimer reading;
        reading.start();
        qint64 read = 0;
        for (const QString& id : guide->programmes.channels())
            read += qint64(guide->programmes.at(id).size());
        state.counters["us_per_channel_read"] = double(reading.nsecsElapsed()) / 1000.0 / double(guide->programmes.size());
        const QStringList some = guide->programmes.channels().mid(0, 1000);
        qint64 rereadNs = 0;
        for (const QString& id : some) {
            read += qint64(guide->programmes.at(id).size());
            reading.restart();
            read += qint64(guide->programmes.at(id).size());
            rereadNs += reading.nsecsElapsed();
        }
        state.counters["us_per_channel_reread"] = double(rereadNs) / 1000.0 / double(some.size());
        benchmark::DoNotOptimize(read);
        guide.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_XmltvKeptBytes)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Args: programmes, one wanted channel out of every N, and the descriptions (see guide100k).
template<typename Reader>
static void BM_XmltvParse(benchmark::State& state)
{
    const int channels = 1000;
    const qint64 programmes = state.range(0);
    const int descriptions = int(state.range(2));
    const QByteArray doc = programmes == 100'000 ? guide100k(descriptions) : guides::guide(channels, programmes);
    const QSet<QString> wanted = guides::wanted(channels, int(state.range(1)));
    qint64 kept = 0;
    for (auto _ : state) {
        Reader reader(wanted, guides::at(-6), guides::at(48));
        for (qsizetype off = 0; off < doc.size(); off += kPiece)
            reader.feed(QByteArrayView(doc).sliced(off, qMin(kPiece, doc.size() - off)));
        if (reader.finish())
            state.SkipWithError("guide not read");
        kept = reader.takeGuide().kept;
        benchmark::DoNotOptimize(kept);
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
    state.SetItemsProcessed(state.iterations() * programmes);
    state.counters["MB"] = double(doc.size()) / 1e6;
    state.counters["kept"] = double(kept);
}
BENCHMARK_TEMPLATE(BM_XmltvParse, XmltvReader)->Args({100'000, 10, 0})->Args({100'000, 1, 0})->Unit(benchmark::kMillisecond);
// Every programme kept, beside expat alone over the same guides, run in turn: the reader's cost
// over the parser's, packing included (CPU of the process, so a packing thread counts on a
// machine with a core free).
BENCHMARK_TEMPLATE(BM_XmltvParse, BareExpat)
    ->ArgsProduct({{100'000}, {1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_XmltvParse, XmltvReader)
    ->ArgsProduct({{100'000}, {1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_XmltvParse, UnpackedReader)
    ->ArgsProduct({{100'000}, {1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// The feed over the guide of 100,000 programmes of 1,000 channels (32 MB), one channel in ten
// wanted, fed in 64 KiB pieces on this thread as a body arrives. Arg 0: plain; 1: gzip (the feed
// inflates it as it reads); 2: the gzip body inflated alone, for comparison. Arg 1: 0 the
// generated guide, 1 the same with noise in the descriptions (52 MB, see addDescriptionNoise), 2
// descriptions of words (see writeDescriptionWords). Arg 2: 0 read on this thread, as small
// plain guides are (descriptions kept as they are); 1 read on the feed's worker, as every other
// guide is (descriptions deflated there), this thread waiting for the end.
// unqueued_ms: the wall time less the time this thread stood ready to run while other programs
// had the cores, which a loaded machine adds and a quiet one does not (the inflating thread's own
// waits still count, through this thread waiting for it).
static void BM_XmltvFeed(benchmark::State& state)
{
    const int channels = 1000;
    const QByteArray xml = guide100k(int(state.range(1)));
    const bool onWorker = state.range(2) == 1;
    const QSet<QString> wanted = guides::wanted(channels, 10);
    const int mode = int(state.range(0));
    const QByteArray body = mode == 0 ? xml : gzipCompress(xml);
    qint64 kept = 0;
    qint64 unqueuedNs = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const qint64 queuedBefore = runQueueNs();
        if (mode == 2) {
            GzipInflater inflater;
            qint64 plain = 0;
            for (qsizetype off = 0; off < body.size(); off += XmltvFeed::inflateSlice) {
                QByteArray out;
                inflater.feed(QByteArrayView(body).sliced(off, qMin(XmltvFeed::inflateSlice, body.size() - off)), out);
                plain += out.size();
            }
            benchmark::DoNotOptimize(plain);
            unqueuedNs += wall.nsecsElapsed() - (runQueueNs() - queuedBefore);
            continue;
        }
        XmltvFeed feed(wanted, guides::at(-6), guides::at(48), onWorker);
        for (qsizetype off = 0; off < body.size(); off += kPiece)
            feed.add(QByteArrayView(body).sliced(off, qMin(kPiece, body.size() - off)));
        XmltvFeed::Outcome out = test::await(feed.finish());
        if (!out.guide)
            state.SkipWithError("guide not read");
        else
            kept = out.guide->kept;
        unqueuedNs += wall.nsecsElapsed() - (runQueueNs() - queuedBefore);
    }
    state.counters["unqueued_ms"] = double(unqueuedNs) / 1e6 / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * xml.size());
    state.counters["body_MB"] = double(body.size()) / 1e6;
    state.counters["kept"] = double(kept);
    state.SetLabel(QByteArray(mode == 0 ? "plain" : mode == 1 ? "gzip" : "gzip inflated alone")
                       .append(state.range(1) == 1 ? ", noisy" : state.range(1) == 2 ? ", words" : "")
                       .append(onWorker ? ", on the worker" : "")
                       .toStdString());
}
BENCHMARK(BM_XmltvFeed)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0}})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// About 1 GB of guide made and fed piece by piece: 2,000 channels of half-hour programmes, 100
// of them wanted, over about six weeks; the 54-hour window keeps about 10,800. Making the pieces
// is not timed. Counters: peak_MB is the growth of the peak resident size while reading. The
// argument is the guide's size in MB (1,000; 250 for the first quarter of it).
template<typename Reader>
static void BM_XmltvParseStream1GB(benchmark::State& state)
{
    const int channels = 2000;
    const qint64 target = state.range(0) * 1'000'000;
    const qint64 perBlock = 4000; // about 1.3 MB of text
    const QSet<QString> wanted = guides::wanted(channels, 20);
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray block = guides::head(channels);
        const qint64 rssBefore = statusKb("VmRSS");
        resetPeak();
        // Two weeks in for the whole guide; as far in, in proportion, for a part of it.
        const double midway = 14.0 * 24.0 * double(target) / 1e9;
        Reader reader(wanted, guides::at(midway - 6), guides::at(midway + 48));
        qint64 fed = 0;
        qint64 next = 0;
        state.ResumeTiming();
        while (fed < target) {
            state.PauseTiming();
            if (block.isEmpty()) {
                guides::appendProgrammes(block, next, perBlock, channels);
                next += perBlock;
            }
            state.ResumeTiming();
            for (qsizetype off = 0; off < block.size(); off += kPiece)
                reader.feed(QByteArrayView(block).sliced(off, qMin(kPiece, block.size() - off)));
            fed += block.size();
            block.clear();
        }
        reader.feed(guides::tail());
        if (reader.finish())
            state.SkipWithError("guide not read");
        state.PauseTiming();
        const auto guide = reader.takeGuide();
        state.counters["GB"] = double(fed) / 1e9;
        state.counters["programmes"] = double(guide.seen);
        state.counters["kept"] = double(guide.kept);
        state.counters["peak_MB"] = double(statusKb("VmHWM") - rssBefore) / 1024.0;
        state.SetBytesProcessed(fed);
        state.ResumeTiming();
    }
}
BENCHMARK_TEMPLATE(BM_XmltvParseStream1GB, XmltvReader)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
// The first 250 MB of it, the reader beside expat alone.
BENCHMARK_TEMPLATE(BM_XmltvParseStream1GB, BareExpat)->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_XmltvParseStream1GB, XmltvReader)->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond);

// A hostile guide: one programme of a wanted channel whose title (arg 0) or one of whose
// attribute values (arg 1) is 200 MB long, made and fed 64 KiB at a time (never held). The text
// and the value are cut at XmltvReader::maxValueBytes, so the peak memory stays near the start.
// Counters: peak_MB as above, cut is how many values were cut.
template<typename Reader>
static void BM_XmltvLongValue(benchmark::State& state)
{
    const bool attribute = state.range(0) == 1;
    const qint64 target = 200'000'000;
    const QByteArray start = guides::head(10)
        + (attribute ? QByteArray("<programme start=\"20250307210000 +0000\" stop=\"20250307220000 +0000\" channel=\"ch0.uk\" x=\"")
                     : QByteArray("<programme start=\"20250307210000 +0000\" stop=\"20250307220000 +0000\" channel=\"ch0.uk\"><title>"));
    const QByteArray end = attribute ? QByteArray("\"><title>T</title></programme>\n") : QByteArray("</title></programme>\n");
    const QByteArray filler(kPiece, 'w');
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 rssBefore = statusKb("VmRSS");
        resetPeak();
        state.ResumeTiming();
        Reader reader(guides::wanted(10, 1), guides::at(-6), guides::at(48));
        reader.feed(start);
        for (qint64 fed = 0; fed < target; fed += filler.size())
            reader.feed(filler);
        reader.feed(end);
        reader.feed(guides::tail());
        if (reader.finish())
            state.SkipWithError("guide not read");
        state.PauseTiming();
        const XmltvGuide guide = reader.takeGuide();
        state.counters["kept"] = double(guide.kept);
        state.counters["cut"] = double(guide.cut);
        state.counters["peak_MB"] = double(statusKb("VmHWM") - rssBefore) / 1024.0;
        state.SetBytesProcessed(target);
        state.ResumeTiming();
    }
}
BENCHMARK_TEMPLATE(BM_XmltvLongValue, XmltvReader)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
