// Reading M3U playlists and XMLTV guides: a provider's playlist of 100,000 or 500,000 entries
// read in one pass, a guide of 100,000 programmes, and a guide of about 1 GB streamed through the
// reader piece by piece (never held), with the peak memory it took.
// Everything is generated, shaped like real providers' files, and the same on every run.

#include "data/m3u/m3u_parser.h"
#include "data/m3u/xmltv_reader.h"
#include "lcg.h"

#include <QDateTime>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace tavrin;

namespace {


const char* const kWords[] = {"News", "Sport", "Cinema", "Kids", "Music", "Docu", "Drama", "Comedy", "Travel", "Food",
                              "Héros", "Noche", "Straße", "Kraków", "Zürich", "Ñandú", "Weather", "Nature", "Retro", "Live"};
constexpr int kWordCount = int(sizeof kWords / sizeof *kWords);

// An m3u_plus playlist as panels give it: credentials in every address, 300 groups.
QByteArray playlist(int entries)
{
    Lcg r{7};
    QByteArray out = "#EXTM3U x-tvg-url=\"http://provider.example:8080/xmltv.php?username=user&password=pass\"\n";
    out.reserve(qsizetype(entries) * 260);
    for (int i = 1; i <= entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray name = QByteArray("UK| ") + kWords[r.below(kWordCount)] + ' ' + kWords[r.below(kWordCount)] + ' ' + n
            + (r.below(3) == 0 ? " FHD" : " HD");
        const QByteArray group = QByteArray("UK | ") + kWords[r.below(kWordCount)] + ' ' + QByteArray::number(r.below(15));
        out += "#EXTINF:-1 tvg-id=\"ch" + n + ".uk\" tvg-name=\"" + name + "\" tvg-logo=\"http://logos.example.net/picons/" + n
            + ".png\" group-title=\"" + group + "\"," + name + "\r\n";
        out += "http://provider.example:8080/live/user/pass/" + n + ".ts\r\n";
    }
    return out;
}

// XMLTV times: "yyyyMMddHHmmss +0000".
QByteArray stamp(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + " +0000";
}

constexpr qint64 kGuideStart = 1'741'381'200; // 2025-03-07 21:00 UTC
constexpr qint64 kSlot = 30 * 60;

// Programmes of `channels` channels, slot after slot, from programme number `first` on.
void appendProgrammes(QByteArray& out, qint64 first, qint64 count, int channels)
{
    for (qint64 k = first; k < first + count; ++k) {
        const qint64 slot = k / channels;
        const int channel = int(k % channels);
        const qint64 start = kGuideStart + slot * kSlot;
        const QByteArray id = "ch" + QByteArray::number(channel) + ".uk";
        out += "  <programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start + kSlot) + "\" channel=\"" + id
            + "\">\n    <title lang=\"en\">" + kWords[k % kWordCount] + " &amp; " + kWords[(k / 7) % kWordCount] + " "
            + QByteArray::number(k) + "</title>\n    <desc lang=\"en\">Episode " + QByteArray::number(slot)
            + " of a long-running series about " + kWords[(k / 3) % kWordCount]
            + ", with guests, reports and what happens next.</desc>\n    <category lang=\"en\">"
            + kWords[(k / 11) % kWordCount] + "</category>\n  </programme>\n";
    }
}

QByteArray guideHead(int channels)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv generator-info-name=\"bench\">\n";
    for (int c = 0; c < channels; ++c)
        out += "  <channel id=\"ch" + QByteArray::number(c) + ".uk\"><display-name>Channel " + QByteArray::number(c)
            + "</display-name></channel>\n";
    return out;
}

QSet<QString> wantedOf(int channels, int every)
{
    QSet<QString> wanted;
    for (int c = 0; c < channels; c += every)
        wanted.insert(QStringLiteral("ch%1.uk").arg(c));
    return wanted;
}

// Resident memory of this process in kB ("VmRSS" or "VmHWM" of /proc/self/status).
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Makes the peak resident size start again from the current size.
void resetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

constexpr qsizetype kPiece = 64 * 1024;

} // namespace

// Arg: entries.
static void BM_M3uParse(benchmark::State& state)
{
    const QByteArray text = playlist(int(state.range(0)));
    for (auto _ : state) {
        auto p = std::make_unique<M3uPlaylist>(M3uParser::parse(text));
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        if (p->channels.size() != size_t(state.range(0)))
            state.SkipWithError("wrong channel count");
        p.reset(); // freeing the channels is not reading them
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_M3uParse)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

// Args: programmes, one wanted channel out of every N.
static void BM_XmltvParse(benchmark::State& state)
{
    const int channels = 1000;
    const qint64 programmes = state.range(0);
    QByteArray doc = guideHead(channels);
    appendProgrammes(doc, 0, programmes, channels);
    doc += "</tv>\n";
    const QSet<QString> wanted = wantedOf(channels, int(state.range(1)));
    const LocalDateTime from = LocalDateTime::fromEpochMs((kGuideStart - 6 * 3600) * 1000);
    const LocalDateTime to = LocalDateTime::fromEpochMs((kGuideStart + 48 * 3600) * 1000);
    qint64 kept = 0;
    for (auto _ : state) {
        XmltvReader reader(wanted, from, to);
        for (qsizetype off = 0; off < doc.size(); off += kPiece)
            reader.feed(QByteArrayView(doc).sliced(off, qMin(kPiece, doc.size() - off)));
        if (reader.finish())
            state.SkipWithError("guide not read");
        kept = reader.guide().kept;
        benchmark::DoNotOptimize(kept);
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
    state.SetItemsProcessed(state.iterations() * programmes);
    state.counters["MB"] = double(doc.size()) / 1e6;
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_XmltvParse)->Args({100'000, 10})->Args({100'000, 1})->Unit(benchmark::kMillisecond);

// About 1 GB of guide made and fed piece by piece: 2,000 channels of half-hour programmes, 100
// of them wanted, over about six weeks; the 54-hour window keeps about 10,800. Making the pieces
// is not timed. Counters: peak_MB is the growth of the peak resident size while reading.
static void BM_XmltvParseStream1GB(benchmark::State& state)
{
    const int channels = 2000;
    const qint64 target = 1'000'000'000;
    const qint64 perBlock = 4000; // about 1.3 MB of text
    const QSet<QString> wanted = wantedOf(channels, 20);
    const LocalDateTime from = LocalDateTime::fromEpochMs((kGuideStart + 14 * 86400 - 6 * 3600) * 1000);
    const LocalDateTime to = LocalDateTime::fromEpochMs((kGuideStart + 14 * 86400 + 48 * 3600) * 1000);
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray block = guideHead(channels);
        const qint64 rssBefore = statusKb("VmRSS");
        resetPeak();
        XmltvReader reader(wanted, from, to);
        qint64 fed = 0;
        qint64 next = 0;
        state.ResumeTiming();
        while (fed < target) {
            state.PauseTiming();
            if (block.isEmpty()) {
                appendProgrammes(block, next, perBlock, channels);
                next += perBlock;
            }
            state.ResumeTiming();
            for (qsizetype off = 0; off < block.size(); off += kPiece)
                reader.feed(QByteArrayView(block).sliced(off, qMin(kPiece, block.size() - off)));
            fed += block.size();
            block.clear();
        }
        reader.feed(QByteArrayView("</tv>\n"));
        if (reader.finish())
            state.SkipWithError("guide not read");
        state.PauseTiming();
        state.counters["GB"] = double(fed) / 1e9;
        state.counters["programmes"] = double(reader.guide().seen);
        state.counters["kept"] = double(reader.guide().kept);
        state.counters["peak_MB"] = double(statusKb("VmHWM") - rssBefore) / 1024.0;
        state.SetBytesProcessed(fed);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_XmltvParseStream1GB)->Iterations(1)->Unit(benchmark::kMillisecond);
