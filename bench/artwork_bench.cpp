// A fast scroll through a poster grid: 1,200 posters (600x900 JPEG, about 60 KB each) fetched
// from a loopback server on a thread of its own, 24 more asked for every 16 ms (a grid of six
// columns moving four rows a frame) at the tile's size (160x240), none cancelled. A 1 ms timer
// ticks on this thread throughout; the counters are the largest gap between two ticks and how
// many gaps exceeded 16 ms. Arg 0: the bytes decoded and scaled on this thread as they arrive
// (as the image provider did before); arg 1: through the image provider (decoded, scaled and
// rounded on its workers).

#include "async_test.h"
#include "core/clock.h"
#include "loopback_server.h"
#include "ui/artwork_cache.h"
#include "ui/artwork_rules.h"
#include "ui/quick/artwork_image_provider.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickTextureFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Measures how long the calling thread stays blocked while posters load. Server answers from its
// own thread, so serving does not hold this one up. BM_PosterScroll runs an event loop with two
// timers, one asking for posters and one recording gaps. Each request ends by raising a shared
// count, and the loop stops once that count reaches kPosters.
constexpr int kPosters = 1200;
constexpr int kPerFrame = 24;
// The same 2:3 shape as the 600x900 source, so scaling by expanding gives exactly 160x240 with
// nothing over the edge.
const QSize kTile(160, 240);

QByteArray posterJpeg(int seed)
{
    QImage image(600, 900, QImage::Format_RGB32);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 600; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) & 255, (y * 3 + seed * 5) & 255, ((x ^ y) + seed) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// base and posterBytes are written on the server's thread and read only after the constructor's
// blocking call has returned, so they need no lock.
struct Server {
    QThread thread;
    QObject* context = nullptr;
    std::unique_ptr<LoopbackServer> server;
    QString base;
    qint64 posterBytes = 0;

    Server()
    {
        thread.start();
        context = new QObject;
        context->moveToThread(&thread);
        QMetaObject::invokeMethod(
            context,
            [this] {
                server = std::make_unique<LoopbackServer>();
                server->listen();
                QList<QByteArray> posters;
                for (int i = 0; i < 8; ++i)
                    posters << posterJpeg(i);
                posterBytes = posters[0].size();
                // The path's hash picks one of the eight, so 1,200 different URLs cost only eight
                // encodings, made before any timing.
                server->route(QStringLiteral("/p/*"), [posters](const LoopbackRequest& r) {
                    return LoopbackReply::bytes(r, posters[qHash(r.path) % 8], false, "image/jpeg");
                });
                base = server->baseUrl();
            },
            Qt::BlockingQueuedConnection);
    }
    ~Server()
    {
        // The server lives on that thread, so it is destroyed there while the event loop still
        // runs. quit and wait come after, as a QThread must not be destroyed while running.
        QMetaObject::invokeMethod(
            context,
            [this] {
                server.reset();
                delete context;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

// url is taken by value because the coroutine can outlive the timer call that started it; cache
// and done are references and must last until done is raised.
QCoro::Task<void> decodeHere(ArtworkCache& cache, QString url, int& done)
{
    Result<QByteArray> bytes = co_await cache.load(url);
    if (bytes.isOk()) {
        QImage image;
        if (image.loadFromData(bytes.value()))
            image = image.scaled(kTile, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Raised after a failed load too; otherwise the caller's wait for kPosters would never end.
    ++done;
}

} // namespace

static void BM_PosterScroll(benchmark::State& state)
{
    const bool provider = state.range(0) == 1;
    Server server;
    const QmlArtworkRules rules;
    double worstMs = 0;
    qint64 over16 = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        ArtworkCache cache(dir.path(), systemClock());
        ArtworkImageProvider images(&cache);
        std::vector<std::unique_ptr<QQuickImageResponse>> responses;
        QObject context;
        int asked = 0, done = 0;
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed(), worst = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            // A blocked thread delivers no ticks: ticks at 5 ms and 30 ms give a gap of 25 ms,
            // which also counts in over16.
            worst = std::max(worst, now - last);
            if (now - last > 16'000'000)
                ++over16;
            last = now;
        });
        QTimer frame;
        frame.setTimerType(Qt::PreciseTimer);
        frame.setInterval(16);
        QObject::connect(&frame, &QTimer::timeout, [&] {
            // After 1,200 / 24 = 50 ticks asked reaches kPosters, and later ticks add nothing.
            for (int i = 0; i < kPerFrame && asked < kPosters; ++i, ++asked) {
                const QString url = server.base + QStringLiteral("/p/%1.jpg").arg(asked);
                if (provider) {
                    // Qt Quick strips this prefix before it calls a provider, so here it is cut by
                    // hand.
                    const QString id = rules.roundedSource(url, 12, true).mid(QStringLiteral("image://artwork/").size());
                    responses.emplace_back(images.requestImageResponse(id, kTile));
                    // context lives on this thread, so the count is raised here even when a worker
                    // emits finished.
                    QObject::connect(responses.back().get(), &QQuickImageResponse::finished, &context, [&] {
                        ++done;
                    });
                } else {
                    decodeHere(cache, url, done);
                }
            }
        });
        ticker.start();
        frame.start();
        while (done < kPosters)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        frame.stop();
        worstMs = std::max(worstMs, double(worst) / 1e6);
        state.PauseTiming();
        responses.clear();
        state.ResumeTiming();
    }
    // The worst gap over both iterations, while over16 is the sum of the two.
    state.counters["max_gap_ms"] = worstMs;
    state.counters["gaps_over_16ms"] = double(over16);
    state.counters["poster_KB"] = double(server.posterBytes) / 1e3;
    state.SetLabel(provider ? "through the image provider" : "decoded on this thread");
}
BENCHMARK(BM_PosterScroll)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
