// The easy screen over 200,000 channels: its browsing tiles (every channel not hidden), and the
// switching list made when a channel tile is chosen, which finds each live tile's channel by its
// identity.

#include "features/easy/easy_tiles.h"
#include "lcg.h"

#include <benchmark/benchmark.h>

using namespace tavrin;

namespace {

constexpr int kChannels = 200000;

const std::vector<Channel>& channels()
{
    static const std::vector<Channel> list = [] {
        Lcg r{5};
        std::vector<Channel> out(kChannels);
        for (int i = 0; i < kChannels; ++i) {
            out[size_t(i)].streamId = QString::number(i + 1);
            out[size_t(i)].name = QStringLiteral("Channel %1").arg(i + 1);
            out[size_t(i)].categoryId = QString::number(1 + r.below(200));
        }
        return out;
    }();
    return list;
}

std::vector<MediaSnapshot> browsingTiles()
{
    EasyInputs in;
    in.channels = &channels();
    return easyTiles(in);
}

void BM_BrowsingTiles(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(browsingTiles());
}
BENCHMARK(BM_BrowsingTiles)->Unit(benchmark::kMillisecond);

void BM_SwitchingListOverEveryChannel(benchmark::State& state)
{
    const std::vector<MediaSnapshot> tiles = browsingTiles();
    const MediaSnapshot chosen = tiles[tiles.size() / 2];
    for (auto _ : state)
        benchmark::DoNotOptimize(easySwitching(chosen, tiles, channels()));
}
BENCHMARK(BM_SwitchingListOverEveryChannel)->Unit(benchmark::kMillisecond);

} // namespace
