// Peak memory while a 1 GiB answer arrives from a loopback server, one kind of answer per case:
// a whole JSON answer (an API request: here the live categories), an M3U playlist, and a full
// list streamed into its file. The counter peak_MB is the growth of the process's resident peak
// (VmHWM) over where it stood before the answer; outcome says how the answer ended. Run one case
// per process for figures that do not lean on what an earlier case left mapped:
//
//   ./build/bench/answer_memory_bench --benchmark_filter=BM_AnswerPeak/0
//
// Memory is measured, never asserted; the figures live in bench/README.md.

#include "async_test.h"
#include "loopback_server.h"
#include "process_memory.h"

#include "core/clock.h"
#include "data/m3u/m3u_client.h"
#include "data/xtream/xtream_client.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr qint64 kAnswerBytes = 1024LL * 1024 * 1024;

// An answer of kAnswerBytes: head, then the same block again and again, then tail; no length, as
// a server that makes its answer as it goes sends it.
LoopbackReply endlessAnswer(QByteArray head, QByteArray block, QByteArray tail, const QByteArray& contentType)
{
    LoopbackReply r = LoopbackReply::text(200, head, contentType);
    r.sendContentLength = false;
    auto sent = std::make_shared<qint64>(head.size());
    auto ended = std::make_shared<bool>(false);
    r.more = [block, tail, sent, ended]() -> QByteArray {
        if (*ended)
            return {};
        if (*sent + block.size() + tail.size() > kAnswerBytes) {
            *ended = true;
            return tail;
        }
        *sent += block.size();
        return block;
    };
    return r;
}

QByteArray repeated(const QByteArray& item, qint64 bytes) { return item.repeated(int(bytes / item.size())); }

void BM_AnswerPeak(benchmark::State& state)
{
    const int kind = int(state.range(0));
    LoopbackServer server;
    if (!server.listen()) {
        state.SkipWithError("no loopback port");
        return;
    }
    QTemporaryDir dir;
    Profile profile;
    profile.id = QStringLiteral("bench");
    profile.name = QStringLiteral("Bench");
    profile.username = QStringLiteral("u");
    profile.password = QStringLiteral("p");
    const QByteArray channel = R"({"num":1,"name":"Channel with a name of some length","stream_type":"live","stream_id":1,)"
                               R"("stream_icon":"http://example.com/logo.png","epg_channel_id":"ch.example","added":"1700000000",)"
                               R"("category_id":"1","tv_archive":0,"direct_source":"","tv_archive_duration":0},)";
    switch (kind) {
    case 0: // a whole API answer
        server.route(QStringLiteral("/player_api.php"), [](const LoopbackRequest&) {
            return endlessAnswer("[", repeated(R"({"category_id":"1","category_name":"Category","parent_id":0},)", 1 << 20),
                                 R"({"category_id":"2","category_name":"Last","parent_id":0}])", "application/json");
        });
        break;
    case 1: // a playlist
        server.route(QStringLiteral("/get.php"), [](const LoopbackRequest&) {
            return endlessAnswer("#EXTM3U\n",
                                 repeated("#EXTINF:-1 tvg-id=\"ch.example\" group-title=\"News\",Channel\n"
                                          "http://streams.example/live/u/p/1.ts\n", 1 << 20),
                                 "", "audio/x-mpegurl");
        });
        break;
    default: // a full list
        server.route(QStringLiteral("/player_api.php"), [channel](const LoopbackRequest&) {
            return endlessAnswer("[", repeated(channel, 1 << 20), channel.chopped(1) + "]", "application/json");
        });
        break;
    }
    for (auto _ : state) {
        resetPeak();
        const qint64 before = statusKb("VmRSS");
        QString outcome;
        qint64 received = 0;
        if (kind == 1) {
            profile.kind = PlaylistKind::m3u;
            profile.baseUrl = server.url(QStringLiteral("/get.php"));
            M3uClient client(profile);
            const auto r = await(client.downloadList(MediaKind::live, dir.filePath(QStringLiteral("live.gz")),
                                                     [&](qint64 got, std::optional<qint64>) { received = got; }));
            outcome = r.toString();
        } else {
            profile.kind = PlaylistKind::xtream;
            profile.baseUrl = QUrl(server.baseUrl());
            XtreamClient client(profile);
            if (kind == 0) {
                const auto r = await(client.categories(MediaKind::live));
                outcome = r.isOk() ? QStringLiteral("%1 categories").arg(r.value().size()) : r.toString();
            } else {
                const auto r = await(client.downloadList(MediaKind::live, dir.filePath(QStringLiteral("live.gz")),
                                                         [&](qint64 got, std::optional<qint64>) { received = got; }));
                outcome = r.toString();
            }
        }
        const qint64 peak = statusKb("VmHWM");
        state.counters["peak_MB"] = double(peak - before) / 1024.0;
        state.counters["received_MB"] = double(received) / 1048576.0;
        state.SetLabel(outcome.left(120).toStdString());
        server.closeAllConnections();
    }
}

} // namespace

BENCHMARK(BM_AnswerPeak)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
