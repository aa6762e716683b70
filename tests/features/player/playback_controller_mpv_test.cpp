// The playback controller over real libmpv with null outputs, against the loopback media server.
// libmpv runs in real time (untimed where it may); the controller's own waits run on the manual
// clock, which the tests move.
#include "features/player/playback_controller.h"

#include "async_test.h"
#include "core/log.h"
#include "loopback_server.h"
#include "manual_clock.h"
#include "media_clips.h"
#include "player_seen.h"

#include <gtest/gtest.h>
#include <iostream>

using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

bool logged(const QString& part) { return loggedCount(part) > 0; }

QCoro::Task<void> counted(QCoro::Task<void> task, int* ended)
{
    co_await std::move(task);
    ++*ended;
}

class PlaybackControllerMpvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mediaClips().ok) << mediaClips().error.toStdString();
        ASSERT_TRUE(server.listen());
        serveClips(server);
        ts = readAll(mediaClips().ts);
        log().clear();
    }

    void make(bool untimed, AppSettings settings = {})
    {
        QList<std::pair<QString, QString>> options{{"ao", "null"}};
        if (untimed)
            options << std::pair<QString, QString>{"untimed", "yes"} << std::pair<QString, QString>{"ao-null-untimed", "yes"};
        controller = std::make_unique<PlaybackController>(settings, clock, PlaybackController::mpvFactory(options), true);
        follow();
    }

    // Records every phase with the reconnect count it came with and whether the position had moved:
    // an untimed clip can play to its end within one look of a starved test, so a short phase is
    // looked for here, not in the present.
    struct Seen {
        PlaybackPhase phase;
        int attempts;
        bool moved;
        bool operator==(const Seen&) const = default;
    };
    void follow()
    {
        auto note = [this] {
            const Seen now{controller->phase(), controller->reconnectAttempts(), controller->position() > 0ms};
            if (phases.isEmpty() || phases.last() != now)
                phases << now;
        };
        QObject::connect(controller.get(), &PlaybackController::changed, note);
        QObject::connect(controller.get(), &PlaybackController::positionChanged, note);
    }
    // Whether the phase came since the mark (with this many reconnects and a moving position, when asked).
    bool reached(PlaybackPhase phase, qsizetype from, std::optional<int> attempts = std::nullopt, bool moved = false) const
    {
        for (qsizetype i = from; i < phases.size(); ++i)
            if (phases[i].phase == phase && (!attempts || phases[i].attempts == *attempts) && (!moved || phases[i].moved))
                return true;
        return false;
    }
    // What a wait that timed out saw.
    Describe seenNow() const
    {
        return [this] { return seenPhases(); };
    }
    std::string seenPhases() const
    {
        std::string out = seen(*controller) + "; phases since the start:";
        for (const Seen& p : phases)
            out += " " + std::to_string(int(p.phase)) + "/" + std::to_string(p.attempts) + (p.moved ? "+" : "");
        return out;
    }

    Playable item(const QString& path, bool live, const QString& alternate = {})
    {
        Playable p;
        p.id = live ? "live:1" : "movie:1";
        p.title = "Clip";
        p.url = server.url(path);
        if (!alternate.isEmpty())
            p.alternateUrl = server.url(alternate);
        p.isLive = live;
        p.kind = live ? MediaKind::live : MediaKind::movie;
        return p;
    }

    void TearDown() override
    {
        if (HasFailure())
            for (const LogEntry& e : log().entries())
                std::cerr << e.toString().toStdString() << "\n";
    }

    const PlayerState& state() const { return controller->player()->state(); }

    // The watchdog ticks until it reconnects.
    void stallUntilReconnect()
    {
        const int before = controller->reconnectAttempts();
        for (int i = 0; i < 12 && controller->reconnectAttempts() == before; ++i) {
            clock.advance(5000);
            spinUntil([] { return false; }, 20);
        }
    }

    ManualClock clock;
    LoopbackServer server;
    QByteArray ts;
    std::unique_ptr<PlaybackController> controller;
    QList<Seen> phases;
};

TEST_F(PlaybackControllerMpvTest, PlaysPausesSeeksSwitchesTracksAndAddsASubtitleFile)
{
    make(false);
    controller->load(item("/av.ts", false));
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::playing && controller->position() > 0ms; }, seenNow()));
    EXPECT_GE(controller->duration(), 9s);
    EXPECT_TRUE(controller->isSeekable());

    controller->playPause();
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::paused; }, seenNow()));
    controller->seek(6500ms);
    EXPECT_EQ(controller->displayPosition(), 6500ms); // the bar goes there at once
    ASSERT_TRUE(spinUntil([&] { return controller->position() >= 6s; }, seenNow()));
    EXPECT_EQ(controller->phase(), PlaybackPhase::paused);

    ASSERT_TRUE(spinUntil([&] { return controller->audioTracks().size() == 4; }, seenNow()));
    EXPECT_EQ(controller->audioTracks()[0].id, "auto");
    EXPECT_EQ(controller->audioTracks()[1].id, "no");
    PlayerTrack french = PlayerTrack::automatic();
    for (const PlayerTrack& t : controller->audioTracks())
        if (t.language == "fra")
            french = t;
    ASSERT_NE(french.id, "auto");
    controller->selectAudioTrack(french);
    ASSERT_TRUE(spinUntil([&] { return state().audioTrack.id == french.id; }, seenNow()));

    auto added = launch(controller->addSubtitleFile(mediaClips().subtitles));
    ASSERT_TRUE(spinUntil([&] {
        for (const PlayerTrack& t : controller->subtitleTracks())
            if (t.title == "subs.srt")
                return true;
        return false;
    }, seenNow()));
    // The controller looks for the new track 600 ms (of its clock) after libmpv took the file,
    // which may come after the track showed: the clock moves until it has looked.
    ASSERT_TRUE(spinUntil([&] {
        clock.advance(100);
        return added->has_value();
    }, seenNow()));
    EXPECT_TRUE(**added);
    ASSERT_TRUE(spinUntil([&] { return state().subtitleTrack.title == "subs.srt"; }, seenNow()));

    // Playing again; the rest of the clip may pass before this test looks.
    const qsizetype resumed = phases.size();
    controller->playPause();
    ASSERT_TRUE(spinUntil([&] { return reached(PlaybackPhase::playing, resumed); }, seenNow()));
    controller->dispose();
}

// The user picks a sound track and a subtitle file while the stream still opens: it plays, with both.
TEST_F(PlaybackControllerMpvTest, ATrackAndASubtitleFileChosenDuringTheOpenStillPlay)
{
    make(false);
    ASSERT_TRUE(await(controller->player()->setMpvProperty("loop-file", "inf")).isOk());
    controller->load(item("/av.ts", false));
    // The clip's second audio track is the French one.
    controller->selectAudioTrack(PlayerTrack{"2", std::nullopt, std::nullopt});
    auto added = launch(controller->addSubtitleFile(mediaClips().subtitles));
    ASSERT_TRUE(spinUntil([&] { return reached(PlaybackPhase::playing, 0, std::nullopt, true); }, seenNow()));
    ASSERT_TRUE(spinUntil([&] { return state().subtitleTrack.title == "subs.srt" || state().subtitleTracks.size() > 2; }, seenNow()));
    // The controller looks for the new track 600 ms (of its clock) after libmpv took the file; the
    // clock moves no further than that, or the watchdog would see a stall in the real-time playback.
    qint64 moved = 0;
    ASSERT_TRUE(spinUntil([&] {
        if (moved < 1500) {
            clock.advance(100);
            moved += 100;
        }
        return added->has_value();
    }, seenNow()));
    EXPECT_TRUE(**added);
    ASSERT_TRUE(spinUntil([&] { return state().audioTrack.language == "fra" && state().subtitleTrack.title == "subs.srt"; }, seenNow()));
    const std::chrono::milliseconds at = controller->position();
    ASSERT_TRUE(spinUntil([&] { return controller->position() > at; }, seenNow()));
    EXPECT_FALSE(controller->failure());

    controller->dispose();
}

// A sound track picked by hand belongs to the channel it was picked on: the next channel starts in
// the preferred language, whether the pick was made while the first played or while it opened.
class TrackChoiceTest : public PlaybackControllerMpvTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TrackChoiceTest, ASoundTrackChosenOnOneChannelStaysWithIt)
{
    const bool whilePlaying = GetParam();
    AppSettings settings;
    settings.audioLanguageId = QStringLiteral("en");
    make(false, settings);
    ASSERT_TRUE(await(controller->player()->setMpvProperty("loop-file", "inf")).isOk());
    Playable first = item("/av.ts", true);
    first.id = "live:1";
    controller->load(first);
    // The clip's second audio track is the French one.
    const PlayerTrack french{"2", std::nullopt, std::nullopt};
    if (whilePlaying) {
        ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::playing && controller->position() > 0ms; }, seenNow()));
        ASSERT_TRUE(spinUntil([&] { return state().audioTrack.language == "eng"; }, seenNow()));
        await(controller->selectAudioTrack(french));
        ASSERT_TRUE(spinUntil([&] { return state().audioTrack.language == "fra"; }, seenNow()));
    } else {
        controller->selectAudioTrack(french); // waits for the channel to play
    }

    // Page Down.
    Playable second = item("/av.ts", true);
    second.id = "live:2";
    second.url = server.url("/av.ts?channel=2");
    const qsizetype switched = phases.size();
    controller->load(second);
    ASSERT_TRUE(spinUntil([&] { return reached(PlaybackPhase::playing, switched, std::nullopt, true) && state().audioTracks.size() == 4; },
                          seenNow()));
    ASSERT_TRUE(spinUntil([&] { return controller->position() > 500ms; }, seenNow()));
    EXPECT_EQ(state().audioTrack.language, "eng") << seenPhases();
    for (const LogEntry& e : log().entries())
        EXPECT_NE(e.level, LogLevel::error) << e.toString().toStdString();
    controller->dispose();
}

INSTANTIATE_TEST_SUITE_P(Moments, TrackChoiceTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "whilePlaying" : "whileOpening"); });

// A film libmpv has let go of at its end opens again where the seek bar or a skip sends it.
TEST_F(PlaybackControllerMpvTest, ASeekAfterTheEndOpensTheFilmThere)
{
    make(true);
    controller->load(item("/av.ts", false));
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::ended; }, seenNow()));
    const int requests = server.requestCount("/av.ts");
    std::chrono::milliseconds firstAfter{0};
    QObject::connect(controller->player(), &PlayerLayer::positionChanged, [&](std::chrono::milliseconds p) {
        if (firstAfter == 0ms && p > 0ms)
            firstAfter = p;
    });
    controller->skip(-4s);
    const std::chrono::milliseconds target = controller->displayPosition();
    EXPECT_GT(target, 4s) << "the bar shows where it goes";
    ASSERT_TRUE(spinUntil([&] { return firstAfter > 0ms; }, seenNow()));
    EXPECT_GT(server.requestCount("/av.ts"), requests);
    EXPECT_GE(firstAfter, target - 1500ms) << firstAfter.count() << " for " << target.count();
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::ended; }, seenNow()));
    EXPECT_FALSE(controller->failure());
    for (const LogEntry& e : log().entries())
        EXPECT_NE(e.level, LogLevel::error) << e.toString().toStdString();
}

// The page closes while a film plays (the application quits): its pause is cut short, which is no error.
TEST_F(PlaybackControllerMpvTest, ClosingWhileAnOperationIsOnItsWayLogsNoError)
{
    make(false);
    controller->load(item("/av.ts", false));
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::playing && controller->position() > 0ms; }, seenNow()));
    int ended = 0;
    counted(controller->playPause(), &ended);
    counted(controller->seek(2s), &ended);
    controller->dispose();
    ASSERT_TRUE(spinUntil([&] { return ended == 2; }, "both operations ended"));
    for (const LogEntry& e : log().entries())
        EXPECT_NE(e.level, LogLevel::error) << e.toString().toStdString();
}

TEST_F(PlaybackControllerMpvTest, ANotFoundStreamReachesTheAlternate)
{
    make(true);
    // Untimed, the short clip could end (and be reconnected to) before this test looks.
    ASSERT_TRUE(await(controller->player()->setMpvProperty("loop-file", "inf")).isOk());
    controller->load(item("/live/someone/secretpw/404.ts", true, "/av.ts"));
    ASSERT_TRUE(spinUntil([&] { return logged("libmpv: loading failed"); }, seenNow()));
    EXPECT_TRUE(logged("HTTP error 404"));
    EXPECT_EQ(server.requestCount("/av.ts"), 0);
    clock.advance(3000); // the grace for early errors
    ASSERT_TRUE(spinUntil([&] { return controller->position() > 0ms; }, seenNow()));
    EXPECT_EQ(controller->playable()->url, server.url("/av.ts"));
    EXPECT_EQ(controller->reconnectAttempts(), 0);
    EXPECT_FALSE(controller->failure());
    for (const LogEntry& e : log().entries())
        EXPECT_FALSE(e.toString().contains("secretpw")) << e.toString().toStdString();
}

TEST_F(PlaybackControllerMpvTest, ADroppedThenRefusedLiveStreamReconnects)
{
    enum Mode { drop, refuse, serve };
    auto mode = std::make_shared<Mode>(drop);
    const QByteArray clip = ts;
    server.route("/chan.ts", [mode, clip](const LoopbackRequest& r) {
        if (*mode == refuse)
            return LoopbackReply::text(403, "too many connections");
        LoopbackReply reply = LoopbackReply::bytes(r, clip, false, "video/mp2t");
        reply.sendContentLength = false; // live: no length, ends when the server goes
        if (*mode == drop) {
            reply.dropAfter = clip.size() / 3;
            *mode = refuse; // libavformat's own reconnects find the door shut
        }
        return reply;
    });
    make(true);
    controller->load(item("/chan.ts", true));
    ASSERT_TRUE(spinUntil([&] { return controller->reconnectAttempts() == 1; }, seenNow()));
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
    EXPECT_TRUE(controller->isReconnecting());
    EXPECT_TRUE(logged("the server closed the connection"));

    // The reopen a second later is refused; its error waits out the grace before the next try.
    const int refusalsBefore = loggedCount("libmpv: loading failed");
    clock.advance(1000);
    ASSERT_TRUE(spinUntil([&] { return loggedCount("libmpv: loading failed") > refusalsBefore; }, seenNow()));
    EXPECT_TRUE(logged("HTTP error 403"));
    clock.advance(3000);
    EXPECT_EQ(controller->reconnectAttempts(), 2) << seenPhases();
    EXPECT_TRUE(controller->isReconnecting());

    // Two seconds later the next try finds the stream. Untimed, the clip may play to its end and
    // be reconnected to again before this test looks: the playing phase is looked for in the record.
    const qsizetype reopened = phases.size();
    *mode = serve;
    clock.advance(2000);
    ASSERT_TRUE(spinUntil([&] { return reached(PlaybackPhase::playing, reopened, 0, true); }, seenNow()));
    EXPECT_FALSE(controller->failure());
    controller->dispose();
}

TEST_F(PlaybackControllerMpvTest, AStalledFilmIsReopenedWhereItStopped)
{
    const QByteArray clip = ts;
    server.route("/film.ts", [this, clip](const LoopbackRequest& r) {
        if (server.requestCount("/film.ts") > 1)
            return LoopbackReply::bytes(r, clip, true, "video/mp2t");
        // The first answer stops halfway and stays open.
        LoopbackReply reply = LoopbackReply::bytes(r, clip, false, "video/mp2t");
        reply.sendContentLength = false;
        reply.stallAfter = clip.size() / 2;
        return reply;
    });
    make(true);
    controller->load(item("/film.ts", false));
    ASSERT_TRUE(spinUntil([&] { return controller->position() > 0ms && state().buffering; }, seenNow()));
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
    const auto stalledAt = controller->position();

    std::chrono::milliseconds firstAfterReopen{0};
    bool reopening = false;
    QObject::connect(controller->player(), &PlayerLayer::positionChanged, [&](std::chrono::milliseconds p) {
        if (reopening && firstAfterReopen == 0ms && p > 0ms)
            firstAfterReopen = p;
    });
    stallUntilReconnect();
    ASSERT_EQ(controller->reconnectAttempts(), 1);
    EXPECT_TRUE(logged("no progress for 15s, reconnecting"));
    reopening = true;
    clock.advance(1000);
    ASSERT_TRUE(spinUntil([&] { return firstAfterReopen > 0ms; }, seenNow()));
    EXPECT_GE(firstAfterReopen, stalledAt - 1s) << firstAfterReopen.count() << " " << stalledAt.count();
    EXPECT_GE(server.requestCount("/film.ts"), 2);
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == PlaybackPhase::playing || controller->phase() == PlaybackPhase::ended; }, seenNow()));
    EXPECT_EQ(controller->reconnectAttempts(), 0);
    controller->dispose();
}

TEST_F(PlaybackControllerMpvTest, AFeedAtHalfSpeedShowsASlowFeed)
{
    // The feed is measured against wall-clock time, so this one runs on the real clock: the clip
    // arrives in 200 pieces 100 ms apart, its 10 s in about 20 s.
    const QByteArray clip = ts;
    server.route("/slow.ts", [clip](const LoopbackRequest& r) {
        LoopbackReply reply = LoopbackReply::bytes(r, clip, false, "video/mp2t");
        reply.sendContentLength = false;
        reply.chunkSize = int(clip.size() / 200) + 1;
        reply.chunkDelayMs = 100;
        return reply;
    });
    controller = std::make_unique<PlaybackController>(AppSettings{}, systemClock(), PlaybackController::mpvFactory({{"ao", "null"}}), true);
    controller->load(item("/slow.ts", true));
    // The feed is judged at each cache poll; the warning is logged by the poll that finds it slow.
    ASSERT_TRUE(spinUntil([&] { return controller->isFeedSlow() && logged("% of playback speed - the source cannot keep up"); }, [&] {
        return "a slow feed, logged; feed at " + std::to_string(controller->feedPercent().value_or(-1)) + "%, " + seenPhases();
    }));
    ASSERT_TRUE(controller->feedPercent());
    EXPECT_GT(*controller->feedPercent(), 0);
    EXPECT_LT(*controller->feedPercent(), 70);
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
    EXPECT_TRUE(logged("% of playback speed - the source cannot keep up"));
    controller->dispose();
}

} // namespace
