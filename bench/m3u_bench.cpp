// Reading M3U playlists: a provider's playlist of 100,000 or 500,000 entries read in one pass
// (the guides are in xmltv_bench).
// Everything is generated, shaped like real providers' files, and the same on every run.

#include "data/m3u/m3u_parser.h"
#include "lcg.h"

#include <benchmark/benchmark.h>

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
