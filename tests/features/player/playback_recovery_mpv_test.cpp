// The controller over real libmpv (null outputs) when things go wrong: the owner closes while an
// open is still waiting, a stream stops after it has played, the sound device cannot be opened.
// libmpv runs in real time; the controller's own waits run on the manual clock.
#include "features/player/playback_controller.h"

#include "async_test.h"
#include "core/log.h"
#include "loopback_server.h"
#include "manual_clock.h"
#include "media_clips.h"
#include "test_panel.h"

#include <optional>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <iostream>

using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

bool logged(const QString& part)
{
    for (const LogEntry& e : log().entries())
        if (e.message.contains(part))
            return true;
    return false;
}

int loggedCount(const QString& part)
{
    int n = 0;
    for (const LogEntry& e : log().entries())
        n += e.message.contains(part) ? 1 : 0;
    return n;
}

// libmpv's player that counts what the controller asks of it, so that a test can stop at any
// wait of an open.
class CountingPlayer : public MpvPlayer {
public:
    using MpvPlayer::MpvPlayer;
    int requests = 0;
    bool opened = false;
    QCoro::Task<VoidResult> setMpvProperty(QString name, QString value) override
    {
        ++requests;
        return MpvPlayer::setMpvProperty(std::move(name), std::move(value));
    }
    QCoro::Task<VoidResult> open(PlayerMedia media) override
    {
        ++requests;
        opened = true;
        return MpvPlayer::open(std::move(media));
    }
};

class PlaybackRecoveryMpvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mediaClips().ok) << mediaClips().error.toStdString();
        ASSERT_TRUE(server.listen());
        serveClips(server);
        ts = readAll(mediaClips().ts);
        log().clear();
    }

    void TearDown() override
    {
        if (HasFailure())
            for (const LogEntry& e : log().entries())
                std::cerr << e.toString().toStdString() << "\n";
    }

    void make(QList<std::pair<QString, QString>> options = {{"ao", "null"}}, bool holdForVideo = false)
    {
        auto factory = [this, options, holdForVideo](const PlayerConfiguration& configuration) -> std::unique_ptr<PlayerLayer> {
            PlayerConfiguration c = configuration;
            c.options += options;
            auto p = std::make_unique<CountingPlayer>(c);
            if (holdForVideo)
                p->holdOpensForVideoOutput();
            counting = p.get();
            return p;
        };
        controller = std::make_unique<PlaybackController>(AppSettings{}, clock, factory, true);
    }

    Playable item(const QString& path, bool live)
    {
        Playable p;
        p.id = live ? "live:1" : "movie:1";
        p.title = "Clip";
        p.url = server.url(path);
        p.isLive = live;
        p.kind = live ? MediaKind::live : MediaKind::movie;
        return p;
    }

    const PlayerState& state() const { return controller->player()->state(); }
    QString seen() const
    {
        return QStringLiteral("phase %1, position %2 ms of %5 ms, attempts %3, playing %4")
            .arg(int(controller->phase()))
            .arg(controller->position().count())
            .arg(controller->reconnectAttempts())
            .arg(state().playing)
            .arg(controller->duration().count());
    }

    ManualClock clock;
    LoopbackServer server;
    QByteArray ts;
    CountingPlayer* counting = nullptr;
    std::unique_ptr<PlaybackController> controller;
};

// Lets queued work (the resumptions of waits that a close completed) run.
void drainEvents() { spinUntil([] { return false; }, 150); }

TEST_F(PlaybackRecoveryMpvTest, ClosingAtAnyWaitOfAnOpenIsSafe)
{
    // How many requests a whole open makes.
    make();
    controller->load(item("/av.ts", false));
    ASSERT_TRUE(spinUntil([&] { return counting->opened; }, 30000));
    const int total = counting->requests;
    ASSERT_GE(total, 10);
    controller.reset();
    drainEvents();

    for (bool holdForVideo : {false, true}) {
        for (int n = 1; n <= total; ++n) {
            SCOPED_TRACE(QStringLiteral("closed after %1 of %2 requests%3").arg(n).arg(total).arg(holdForVideo ? ", open waiting for video" : "").toStdString());
            log().clear();
            make({{"ao", "null"}}, holdForVideo);
            controller->load(item("/av.ts", false));
            ASSERT_TRUE(spinUntil([&] { return counting->requests >= n; }, 30000)) << counting->requests;
            controller.reset(); // the page went: its controller and player with it
            drainEvents();
            for (const LogEntry& e : log().entries())
                EXPECT_NE(e.tag, QStringLiteral("player.open")) << e.toString().toStdString();
        }
    }
}

TEST_F(PlaybackRecoveryMpvTest, AFilmCutOffMidwayReopensAtItsPosition)
{
    enum Mode { cut, serve };
    auto mode = std::make_shared<Mode>(cut);
    const QByteArray clip = ts;
    const qint64 cutAt = clip.size() * 2 / 5;
    server.route("/film.ts", [mode, clip, cutAt](const LoopbackRequest& r) {
        const QByteArray range = r.header("Range");
        const qint64 from = range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
        if (*mode == cut && from == 0) {
            // From the start (libavformat comes back there after a look at the end): cut off.
            LoopbackReply reply = LoopbackReply::bytes(r, clip, true, "video/mp2t");
            reply.dropAfter = cutAt;
            return reply;
        }
        // Going on from the cut finds the door shut, so libavformat's own reconnect gives up.
        if (*mode == cut && std::abs(from - cutAt) < 16 * 1024)
            return LoopbackReply::text(403, "too many connections");
        return LoopbackReply::bytes(r, clip, true, "video/mp2t");
    });
    make({{"ao", "null"}, {"untimed", "yes"}, {"ao-null-untimed", "yes"}});
    controller->load(item("/film.ts", false));
    std::chrono::milliseconds lastPosition{0};
    QObject::connect(controller->player(), &PlayerLayer::positionChanged, [&](std::chrono::milliseconds p) {
        if (p > 0ms)
            lastPosition = p;
    });
    ASSERT_TRUE(spinUntil([&] { return controller->reconnectAttempts() == 1; }, 60000)) << seen().toStdString();
    const auto stoppedAt = lastPosition;
    EXPECT_GT(stoppedAt, 2s);
    EXPECT_LT(stoppedAt, 8s);
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
    EXPECT_FALSE(controller->warning());

    std::chrono::milliseconds firstAfterReopen{0};
    QObject::connect(controller->player(), &PlayerLayer::positionChanged, [&](std::chrono::milliseconds p) {
        if (*mode == serve && firstAfterReopen == 0ms && p > 0ms)
            firstAfterReopen = p;
    });
    *mode = serve;
    clock.advance(1000);
    ASSERT_TRUE(spinUntil([&] { return firstAfterReopen > 0ms; }, 30000)) << seen().toStdString();
    EXPECT_GE(firstAfterReopen, stoppedAt - 1500ms) << firstAfterReopen.count() << " after stopping at " << stoppedAt.count();
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::ended; }, 30000)) << seen().toStdString();
    EXPECT_FALSE(controller->failure());
    EXPECT_FALSE(controller->warning());
}

// Cut, reopened where it stopped, sought back and cut again further back: the film goes on from the
// second cut, not from where the first reopen began.
TEST_F(PlaybackRecoveryMpvTest, AFilmCutAgainAfterASeekBackReopensWhereItStoppedTheSecondTime)
{
    // The server's data ends at `cutAt` bytes; a request from there is refused, so that
    // libavformat's own reconnect gives up.
    // Cut before the part libavformat reads to learn the length.
    auto cutAt = std::make_shared<qint64>(ts.size() * 9 / 20);
    const QByteArray clip = ts;
    server.route("/film.ts", [cutAt, clip](const LoopbackRequest& r) {
        const QByteArray range = r.header("Range");
        const qint64 from = range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
        LoopbackReply reply = LoopbackReply::bytes(r, clip, true, "video/mp2t");
        if (*cutAt <= 0 || from >= *cutAt + 16 * 1024) // served whole; libavformat's look at the end too
            return reply;
        if (from >= *cutAt - 16 * 1024)
            return LoopbackReply::text(403, "too many connections");
        reply.dropAfter = *cutAt - from;
        return reply;
    });
    make();
    controller->load(item("/film.ts", false));
    std::chrono::milliseconds lastPosition{0};
    std::chrono::milliseconds firstAfterReopen{0};
    bool reopening = false;
    QObject::connect(controller->player(), &PlayerLayer::positionChanged, [&](std::chrono::milliseconds p) {
        if (p > 0ms)
            lastPosition = p;
        if (reopening && firstAfterReopen == 0ms && p > 0ms)
            firstAfterReopen = p;
    });
    ASSERT_TRUE(spinUntil([&] { return controller->reconnectAttempts() == 1; }, [&] { return seen(); }));
    const auto firstStop = lastPosition;
    EXPECT_GT(firstStop, 3s);

    // Reopened where it stopped, with the whole film there.
    *cutAt = 0;
    reopening = true;
    clock.advance(1000);
    ASSERT_TRUE(spinUntil([&] { return firstAfterReopen > 0ms && controller->phase() == PlaybackPhase::playing; }, [&] { return seen(); }));
    EXPECT_GE(firstAfterReopen, firstStop - 1500ms);

    // Back to the start; the data now ends a fifth in.
    *cutAt = ts.size() / 5;
    await(controller->seek(300ms));
    ASSERT_TRUE(spinUntil([&] { return controller->reconnectAttempts() == 1 || controller->phase() == PlaybackPhase::ended
                                       || controller->phase() == PlaybackPhase::failed; },
                          [&] { return seen(); }));
    const auto secondStop = lastPosition;
    EXPECT_LT(secondStop, firstStop - 1500ms);
    ASSERT_EQ(controller->reconnectAttempts(), 1) << "a new stop, not the end: " << seen().toStdString();
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
    EXPECT_FALSE(controller->failure());

    *cutAt = 0;
    firstAfterReopen = 0ms;
    clock.advance(1000);
    ASSERT_TRUE(spinUntil([&] { return firstAfterReopen > 0ms; }, [&] { return seen(); }));
    EXPECT_GE(firstAfterReopen, secondStop - 1500ms) << firstAfterReopen.count() << " after stopping at " << secondStop.count();
    EXPECT_LT(firstAfterReopen, firstStop - 1000ms) << "not where the first reopen began";
    EXPECT_FALSE(controller->failure());
}

TEST_F(PlaybackRecoveryMpvTest, AFilmThatEndsCleanlyShowsNoWarning)
{
    make({{"ao", "null"}, {"untimed", "yes"}, {"ao-null-untimed", "yes"}});
    controller->load(item("/av.ts", false));
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::ended; }, 60000)) << seen().toStdString();
    // The statistics go on reading after the end.
    for (int i = 0; i < 4; ++i) {
        clock.advance(2000);
        spinUntil([] { return false; }, 100);
    }
    EXPECT_EQ(controller->phase(), PlaybackPhase::ended);
    EXPECT_FALSE(controller->warning());
    EXPECT_FALSE(controller->failure());
    EXPECT_EQ(controller->reconnectAttempts(), 0) << "no reopen after a clean end";

    // ▶ plays it again from its start.
    const int requests = server.requestCount("/av.ts");
    controller->playPause();
    ASSERT_TRUE(spinUntil([&] { return server.requestCount("/av.ts") > requests; }, 30000));
    ASSERT_TRUE(spinUntil([&] { return controller->position() > 0ms; }, 30000)) << seen().toStdString();
}

TEST_F(PlaybackRecoveryMpvTest, WithoutASoundDeviceThePicturePlaysWithoutSound)
{
    // An output that cannot open here or anywhere: ALSA with a device that does not exist.
    make({{"ao", "alsa"}, {"audio-device", "alsa/tavrin-no-such-device"}});
    controller->load(item("/av.ts", false));
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::playing && controller->position() > 1s; }, 30000))
        << seen().toStdString();
    ASSERT_TRUE(spinUntil([&] { return !controller->hasSoundOutput(); }, 10000));
    EXPECT_FALSE(controller->failure());
    EXPECT_EQ(loggedCount("no sound output"), 1);
    clock.advance(2000);
    ASSERT_TRUE(spinUntil([&] { return controller->stats() && controller->stats()->width; }, 10000));
    EXPECT_EQ(controller->stats()->width, 160) << "the picture is decoded";
    EXPECT_FALSE(controller->warning());
}

// The demo panel: its live channels are the two-second clip looped as one endless stream.
struct EndlessLivePanel {
    QTemporaryDir clips;
    std::optional<TestPanel> panel;
    QString error;
    bool start()
    {
        if (!TestPanel::generateClips(clips.path(), &error, 2))
            return false;
        PanelOptions options;
        options.clipsDir = clips.path();
        options.endlessLive = true;
        panel.emplace(options);
        return panel->listen();
    }
    Playable channel(const QString& file) const
    {
        Playable channel;
        channel.id = "live:1";
        channel.title = "Channel";
        channel.url = QUrl(panel->baseUrl() + "/live/user/pass/" + file);
        channel.isLive = true;
        channel.kind = MediaKind::live;
        return channel;
    }
};

TEST_F(PlaybackRecoveryMpvTest, ALiveChannelOfTheDemoPanelPlaysOnAndComesBackAfterACut)
{
    EndlessLivePanel demo;
    ASSERT_TRUE(demo.start()) << demo.error.toStdString();
    TestPanel& panel = *demo.panel;
    make();
    const Playable channel = demo.channel(QStringLiteral("1.ts"));
    controller->load(channel);
    bool completed = false;
    std::chrono::milliseconds highest{0};
    std::chrono::milliseconds backwards{0};
    QObject::connect(controller->player(), &PlayerLayer::completedChanged, [&](bool c) { completed = completed || c; });
    QObject::connect(controller->player(), &PlayerLayer::positionChanged, [&](std::chrono::milliseconds p) {
        if (p > 0ms && p < highest)
            backwards = std::max(backwards, highest - p);
        highest = std::max(highest, p);
    });
    // Three passes of the two-second clip, played in real time as one stream.
    ASSERT_TRUE(spinUntil([&] { return controller->position() > 6s; }, 60000)) << seen().toStdString();
    EXPECT_FALSE(completed);
    EXPECT_LT(backwards, 500ms) << "the clock ran back by " << backwards.count() << " ms";
    EXPECT_EQ(controller->reconnectAttempts(), 0);
    EXPECT_EQ(panel.streamRequests(), 1);

    // Cut off, with the door shut for a while: it reconnects and plays on.
    const auto cutAt = controller->position();
    panel.setFault(PanelFault::forbidden, QStringLiteral("stream"));
    panel.server().closeAllConnections();
    for (int i = 0; i < 60 && controller->reconnectAttempts() == 0 && controller->position() < cutAt + 3s; ++i)
        spinUntil([&] { return controller->reconnectAttempts() > 0; }, 1000);
    panel.clearFaults();
    // The controller's waits pass about as fast as real time.
    auto playingAgain = [&] { return controller->phase() == PlaybackPhase::playing && controller->position() > cutAt + 3s; };
    for (int i = 0; i < 120 && !playingAgain(); ++i) {
        spinUntil(playingAgain, 500);
        clock.advance(500);
    }
    ASSERT_TRUE(playingAgain()) << seen().toStdString();
    EXPECT_FALSE(controller->failure());
}

TEST_F(PlaybackRecoveryMpvTest, AnHlsLiveChannelOfTheDemoPanelPlaysOnPastItsClip)
{
    EndlessLivePanel demo;
    ASSERT_TRUE(demo.start()) << demo.error.toStdString();
    TestPanel& panel = *demo.panel;
    make();
    const Playable channel = demo.channel(QStringLiteral("1.m3u8"));
    bool completed = false;
    controller->load(channel);
    QObject::connect(controller->player(), &PlayerLayer::completedChanged, [&](bool c) { completed = completed || c; });
    const auto start = std::chrono::steady_clock::now();
    // Two passes and more of the two-second clip without an end.
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::playing && std::chrono::steady_clock::now() - start > 5s; }, 60000))
        << seen().toStdString();
    EXPECT_FALSE(completed);
    EXPECT_EQ(controller->reconnectAttempts(), 0);
    EXPECT_GT(panel.server().requestCount("/hls/live-3.ts") + panel.server().requestCount("/hls/live-4.ts"), 0)
        << "the playlist moved on past the clip";
}

} // namespace
