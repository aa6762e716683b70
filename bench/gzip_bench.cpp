/*
 * Times gzip in each direction over the same generated array of 20,000 objects, built before the
 * timed loop. Both rates count uncompressed bytes, so they compare directly.
 */
#include "core/gzip.h"

#include <benchmark/benchmark.h>

// Compressing and reading back a document-sized JSON text at the store's settings.
static QByteArray sampleJson(int items)
{
    QByteArray out = "[";
    for (int i = 0; i < items; ++i)
        out += "{\"stream_id\":" + QByteArray::number(i) + ",\"name\":\"Channel " + QByteArray::number(i)
            + "\",\"category_id\":\"" + QByteArray::number(i % 40) + "\"},";
    // Each item ends in a comma, so the last comma becomes the closing bracket; this needs at
    // least one item, or the opening bracket is overwritten.
    out.back() = ']';
    return out;
}

static void BM_GzipCompress(benchmark::State& state)
{
    const QByteArray data = sampleJson(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tavrin::gzipCompress(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_GzipCompress)->Arg(20000);

static void BM_GzipDecompress(benchmark::State& state)
{
    const QByteArray packed = tavrin::gzipCompress(sampleJson(int(state.range(0))));
    qint64 size = 0;
    for (auto _ : state) {
        auto plain = tavrin::gzipDecompress(packed);
        size = plain->size();
        benchmark::DoNotOptimize(plain);
    }
    // The size is the unpacked length from the last pass, not that of the packed input.
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_GzipDecompress)->Arg(20000);
