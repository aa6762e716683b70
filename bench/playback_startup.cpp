// Time to the first frame through the playback controller and the video view, against the mpv
// command line opening the same loopback MPEG-TS address; then the recovery of a live stream
// that drops and is refused for a while, beside the command line playing the same cut-off with
// the same reconnect options, and the time to reach the alternate address after a 404.
// A timing tool with a fixed workload (a 10 s 1280x720 H.264 clip made by ffmpeg once), run under
// an X server with OpenGL (Xvfb and Mesa will do):
//
//     xvfb-run -a -s "-screen 0 1920x1080x24" ./build/bench/playback_startup [runs]
#include "features/player/playback_controller.h"
#include "features/player/quick/video_view.h"

#include "loopback_server.h"
#include "media_clips.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QQuickWindow>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

bool spin(const std::function<bool()>& done, int boundMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

QString makeClip()
{
    const QString path = QDir::tempPath() + QStringLiteral("/tavrin-bench-720p.ts");
    if (QFileInfo(path).size() > 0)
        return path;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f",
                                       "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-c:v", "libx264", "-preset", "veryfast",
                                       "-g", "50", "-c:a", "aac", "-f", "mpegts", path});
    p.waitForFinished(300'000);
    return p.exitCode() == 0 ? path : QString();
}

struct Figures {
    QList<double> ms;
    void add(double v) { ms << v; }
    QString text() const
    {
        if (ms.isEmpty())
            return QStringLiteral("no run finished");
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return QStringLiteral("median %1 ms (min %2, max %3, %4 runs)")
            .arg(s[s.size() / 2], 0, 'f', 0)
            .arg(s.first(), 0, 'f', 0)
            .arg(s.last(), 0, 'f', 0)
            .arg(s.size());
    }
};

Playable live(const QUrl& url, const std::optional<QUrl>& alternate = std::nullopt)
{
    Playable p;
    p.id = QStringLiteral("live:1");
    p.title = QStringLiteral("Bench");
    p.url = url;
    p.alternateUrl = alternate;
    p.isLive = true;
    p.kind = MediaKind::live;
    return p;
}

// load() to the first frame that the view renders after the player started playing.
double controllerFirstFrame(QQuickWindow& window, const QUrl& url)
{
    auto* view = new VideoView(window.contentItem());
    view->setSize(window.size());
    PlaybackController controller(AppSettings{}, systemClock(), PlaybackController::mpvFactory({{"ao", "null"}}), true);
    view->setHardwareAcceleration(controller.videoController()->hardwareAcceleration());
    view->setTextureScale(controller.videoController()->textureScale());
    QElapsedTimer t;
    t.start();
    view->setPlayer(controller.videoController()->mpvPlayer());
    controller.load(live(url));
    int framesAtPlay = -1;
    const bool ok = spin(
        [&] {
            if (framesAtPlay < 0 && controller.phase() == PlaybackPhase::playing)
                framesAtPlay = view->framesRendered();
            return framesAtPlay >= 0 && view->framesRendered() > framesAtPlay;
        },
        30'000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    controller.dispose();
    view->setPlayer(nullptr);
    delete view;
    spin([] { return false; }, 100);
    return ok ? ms : -1;
}

// Process start to mpv's "VO:" line, which it prints once the first frame is decoded.
double commandLineFirstFrame(const QUrl& url, const QString& vo)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    bool seen = false;
    double ms = -1;
    QObject::connect(&p, &QProcess::readyRead, [&] {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine();
            if (!seen && line.contains("VO:")) {
                seen = true;
                ms = double(t.nsecsElapsed()) / 1e6;
            }
        }
    });
    t.start();
    // Mesa's software OpenGL is what the video view renders with here; mpv needs leave to use it.
    // Without its scripts (on-screen controller, statistics, console), as the player layer runs.
    p.start(QStringLiteral("mpv"), {"--no-config", "--ytdl=no", "--load-scripts=no", "--osc=no", "--input-default-bindings=no", "--ao=null",
                                    "--vo=" + vo, "--gpu-sw=yes", "--msg-level=all=info", "--terminal=yes", "--geometry=1280x720",
                                    url.toString()});
    spin([&] { return seen || p.state() == QProcess::NotRunning; }, 30'000);
    p.kill();
    p.waitForFinished(5000);
    return ms;
}

// The same cut-off played by the mpv command line with the controller's network options (its
// own reconnects inside libavformat): the longest wall-clock gap between two positions it
// reports over its JSON IPC. mpv itself never reopens an item that ended: -1 when it did not
// play on within the bound.
double commandLineFrozen(const QUrl& url, int boundMs)
{
    const QString socketPath = QDir::temp().filePath(QStringLiteral("tavrin-bench-mpv-%1.sock").arg(QCoreApplication::applicationPid()));
    QFile::remove(socketPath);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("mpv"),
            {"--no-config", "--ytdl=no", "--load-scripts=no", "--osc=no", "--input-default-bindings=no", "--ao=null", "--vo=null",
             "--cache=yes", "--cache-pause-initial=no", "--cache-pause-wait=1", "--demuxer-readahead-secs=5", "--network-timeout=30",
             "--force-seekable=yes", "--stream-lavf-o=reconnect=1,reconnect_streamed=1,reconnect_on_network_error=1,reconnect_delay_max=10",
             "--input-ipc-server=" + socketPath, url.toString()});
    QLocalSocket ipc;
    spin([&] {
        if (ipc.state() != QLocalSocket::ConnectedState)
            ipc.connectToServer(socketPath);
        return ipc.waitForConnected(10) || p.state() == QProcess::NotRunning;
    }, 10'000);
    ipc.write("{\"command\":[\"observe_property\",1,\"time-pos\"]}\n");
    QElapsedTimer wall;
    wall.start();
    qint64 last = -1, gap = 0, resumedAt = -1;
    QObject::connect(&ipc, &QLocalSocket::readyRead, [&] {
        while (ipc.canReadLine()) {
            const QJsonObject event = QJsonDocument::fromJson(ipc.readLine()).object();
            if (event.value(QStringLiteral("event")).toString() != QLatin1String("property-change") || event.value(QStringLiteral("data")).toDouble() <= 0)
                continue;
            const qint64 now = wall.elapsed();
            if (last >= 0 && now - last > gap) {
                gap = now - last;
                if (gap > 500)
                    resumedAt = now;
            }
            last = now;
        }
    });
    spin([&] { return (resumedAt >= 0 && wall.elapsed() > resumedAt + 1000) || p.state() == QProcess::NotRunning; }, boundMs);
    p.kill();
    p.waitForFinished(5000);
    QFile::remove(socketPath);
    return resumedAt >= 0 ? double(gap) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    const QString clipPath = makeClip();
    if (clipPath.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    const QByteArray clip = readAll(clipPath);
    LoopbackServer server;
    server.listen();
    // A live stream: no length, so neither player probes the end.
    server.route(QStringLiteral("/live.ts"), [clip](const LoopbackRequest& r) {
        LoopbackReply reply = LoopbackReply::bytes(r, clip, false, "video/mp2t");
        reply.sendContentLength = false;
        return reply;
    });

    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    spin([&] { return window.isExposed(); }, 5000);

    Figures controller, cliNull, cliGpu;
    for (int i = 0; i < runs; ++i) {
        // In turn, so that the machine's load falls on both alike.
        controller.add(controllerFirstFrame(window, server.url(QStringLiteral("/live.ts"))));
        cliNull.add(commandLineFirstFrame(server.url(QStringLiteral("/live.ts")), QStringLiteral("null")));
        cliGpu.add(commandLineFirstFrame(server.url(QStringLiteral("/live.ts")), QStringLiteral("gpu")));
    }
    std::printf("first frame, controller + video view: %s\n", qPrintable(controller.text()));
    std::printf("first frame, mpv --vo=null:           %s\n", qPrintable(cliNull.text()));
    std::printf("first frame, mpv --vo=gpu:            %s\n", qPrintable(cliGpu.text()));

    // Drop after a third, then refuse everything for a while, then serve again. The figure is the
    // longest time without a new position: how long the picture stood still.
    const int recoveryRuns = std::max(1, runs / 2);
    for (const int refusedMs : {3000, 15000}) {
        Figures frozen, cliFrozen;
        int reconnected = 0;
        QElapsedTimer sinceDrop;
        auto dropped = std::make_shared<bool>(false);
        auto route = [&] {
            *dropped = false;
            server.route(QStringLiteral("/flaky.ts"), [clip, dropped, &sinceDrop, refusedMs](const LoopbackRequest& r) {
                if (*dropped && sinceDrop.elapsed() < refusedMs)
                    return LoopbackReply::text(403, "too many connections");
                LoopbackReply reply = LoopbackReply::bytes(r, clip, false, "video/mp2t");
                reply.sendContentLength = false;
                if (!*dropped) {
                    reply.dropAfter = clip.size() / 3;
                    *dropped = true;
                    sinceDrop.start();
                }
                return reply;
            });
        };
        for (int i = 0; i < recoveryRuns; ++i) {
            // In turn: the command line first, then the controller.
            route();
            cliFrozen.add(commandLineFrozen(server.url(QStringLiteral("/flaky.ts")), 60'000));
            route();
            PlaybackController c(AppSettings{}, systemClock(), PlaybackController::mpvFactory({{"ao", "null"}}), true);
            QElapsedTimer wall;
            wall.start();
            qint64 last = -1, gap = 0, resumedAt = -1;
            bool sawReconnect = false;
            QObject::connect(&c, &PlaybackController::positionChanged, [&] {
                if (c.position() <= 0ms)
                    return;
                const qint64 now = wall.elapsed();
                if (last >= 0 && now - last > gap) {
                    gap = now - last;
                    if (gap > 500)
                        resumedAt = now;
                }
                last = now;
            });
            c.load(live(server.url(QStringLiteral("/flaky.ts"))));
            spin([&] {
                sawReconnect = sawReconnect || c.reconnectAttempts() > 0;
                return resumedAt >= 0 && wall.elapsed() > resumedAt + 1000;
            }, 90'000);
            frozen.add(resumedAt >= 0 ? double(gap) : -1);
            reconnected += sawReconnect ? 1 : 0;
            c.dispose();
        }
        std::printf("drop, refused for %2d s, picture still:  %s; the controller reconnected in %d of them\n", refusedMs / 1000,
                    qPrintable(frozen.text()), reconnected);
        std::printf("drop, refused for %2d s, mpv still:      %s (-1: never played on)\n", refusedMs / 1000, qPrintable(cliFrozen.text()));
    }

    Figures alternate;
    for (int i = 0; i < recoveryRuns; ++i) {
        PlaybackController c(AppSettings{}, systemClock(), PlaybackController::mpvFactory({{"ao", "null"}}), true);
        QElapsedTimer t;
        t.start();
        c.load(live(server.url(QStringLiteral("/gone.ts")), server.url(QStringLiteral("/live.ts"))));
        const bool ok = spin([&] { return c.phase() == PlaybackPhase::playing && c.position() > 0ms && c.playable()->url.path() == "/live.ts"; }, 60'000);
        alternate.add(ok ? double(t.nsecsElapsed()) / 1e6 : -1);
        c.dispose();
    }
    std::printf("404, then playing the alternate:        %s\n", qPrintable(alternate.text()));
    return 0;
}
