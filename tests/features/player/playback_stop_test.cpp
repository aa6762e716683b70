// Every way a stream can stop, with the recording player in libmpv's place: a drop after playing
// (an end in error or data that ends before the item does), a clean end, a stop recovery cannot
// mend; what ▶ does then; the picture-less warning; a missing sound device; the picture fit.
#include "features/player/playback_controller.h"

#include "core/log.h"
#include "manual_clock.h"
#include "recording_player.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

Playable film()
{
    Playable p;
    p.id = "movie:1";
    p.title = "A Film";
    p.url = QUrl("http://127.0.0.1:8080/movie/u/p/1.ts");
    p.kind = MediaKind::movie;
    p.duration = 100s;
    return p;
}

Playable channel()
{
    Playable p;
    p.id = "live:7";
    p.title = "Channel 7";
    p.url = QUrl("http://127.0.0.1:8080/live/u/p/7.ts");
    p.isLive = true;
    p.kind = MediaKind::live;
    return p;
}

int loggedCount(const QString& part)
{
    int n = 0;
    for (const LogEntry& e : log().entries())
        n += e.message.contains(part) ? 1 : 0;
    return n;
}

class PlaybackStopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log().clear();
        controller = std::make_unique<PlaybackController>(
            AppSettings{}, clock,
            [this](const PlayerConfiguration& c) {
                auto p = std::make_unique<RecordingPlayer>(c);
                player = p.get();
                return p;
            },
            true);
    }

    void load(const Playable& p)
    {
        controller->load(p);
        clock.settle();
    }

    // Plays from the start to `at` of an item of `length`.
    void playTo(std::chrono::milliseconds at, std::chrono::milliseconds length = 100s)
    {
        player->reportDuration(length);
        player->reportPlaying(true);
        player->reportPosition(1s);
        player->reportPosition(at);
    }

    // libmpv's end of an item in error after it played: its playing state drops first.
    void breakOff(const QString& text = QStringLiteral("error reading the stream"))
    {
        player->reportPlaying(false);
        player->reportError(text);
        Q_EMIT player->interrupted(text);
    }

    int opens() const { return int(player->callsNamed("open").size()); }

    ManualClock clock;
    std::unique_ptr<PlaybackController> controller;
    RecordingPlayer* player = nullptr;
};

struct StopCase {
    const char* name;
    bool live;
    bool error; // an end in error, else data that ends early
};

class DropTest : public PlaybackStopTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DropTest, ADropAfterPlayingReopensWhereItStopped)
{
    const StopCase c = GetParam();
    load(c.live ? channel() : film());
    playTo(42s);
    if (c.error)
        breakOff();
    else
        player->reportEnd();
    ASSERT_EQ(controller->reconnectAttempts(), 1) << "phase " << int(controller->phase());
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
    EXPECT_TRUE(controller->isReconnecting());
    clock.advance(1000);
    ASSERT_EQ(opens(), 2);
    EXPECT_EQ(player->lastSet("start"), c.live ? QString("none") : QString("42.000"));

    // Playing again ends the recovery.
    player->reportPlaying(true);
    player->reportPosition(43s);
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
    EXPECT_EQ(controller->reconnectAttempts(), 0);
    EXPECT_FALSE(controller->warning());
}

INSTANTIATE_TEST_SUITE_P(Ways, DropTest,
                         ::testing::Values(StopCase{"liveError", true, true}, StopCase{"liveEnd", true, false}, StopCase{"filmError", false, true},
                                           StopCase{"filmEndsEarly", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackStopTest, AFilmThatEndsCleanlyEndsWithoutWarningOrReopen)
{
    load(film());
    playTo(98'500ms);
    // The statistics poll keeps reading after the end: no picture-less warning from it.
    player->answers = {{"width", ""}, {"vid", "1"}};
    player->reportEnd();
    EXPECT_EQ(controller->phase(), PlaybackPhase::ended);
    for (int i = 0; i < 5; ++i)
        clock.advance(2000);
    EXPECT_EQ(controller->phase(), PlaybackPhase::ended);
    EXPECT_FALSE(controller->warning());
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(controller->reconnectAttempts(), 0);
    EXPECT_EQ(loggedCount("audio is playing but no video track"), 0);
}

TEST_F(PlaybackStopTest, AFilmThatStopsAgainWhereItWasReopenedHasReachedItsEnd)
{
    load(film());
    playTo(60s);
    player->reportEnd(); // the data ends 40 s early: a cut
    clock.advance(1000);
    ASSERT_EQ(opens(), 2);
    player->reportPlaying(true);
    player->reportPosition(60s);
    player->reportPosition(61s);
    player->reportEnd(); // and again, right where it went on: that is all there is
    EXPECT_EQ(controller->phase(), PlaybackPhase::ended);
    clock.advance(30'000);
    EXPECT_EQ(opens(), 2);
    EXPECT_FALSE(controller->failure());
}

TEST_F(PlaybackStopTest, AFilmWhoseReopensKeepFailingShowsTheFailureAndItsRetryGoesOnWhereItStopped)
{
    load(film());
    playTo(30s);
    breakOff();
    player->openError = QStringLiteral("loading failed: Connection refused");
    // Each reopen fails; the attempts grow until they are used up.
    for (int i = 0; i < 40 && controller->phase() != PlaybackPhase::failed; ++i)
        clock.advance(1000);
    ASSERT_EQ(controller->phase(), PlaybackPhase::failed);
    ASSERT_TRUE(controller->failure());
    EXPECT_EQ(opens(), 1 + controller->maxReconnects());
    EXPECT_EQ(player->lastSet("start"), "30.000");

    // The failure view's retry, and ▶ as well, open it again where it stopped.
    player->openError.reset();
    controller->retry();
    clock.settle();
    EXPECT_EQ(opens(), 2 + controller->maxReconnects());
    EXPECT_EQ(player->lastSet("start"), "30.000");
    EXPECT_EQ(controller->phase(), PlaybackPhase::opening);
}

TEST_F(PlaybackStopTest, PlayAlwaysDoesSomething)
{
    // Paused: it resumes.
    load(film());
    playTo(20s);
    player->reportPlaying(false);
    ASSERT_EQ(controller->phase(), PlaybackPhase::paused);
    controller->playPause();
    clock.settle();
    EXPECT_EQ(player->callsNamed("playOrPause").size(), 1);
    EXPECT_EQ(opens(), 1);

    // Ended: the film plays again from its start.
    player->reportPosition(99s);
    player->reportEnd();
    ASSERT_EQ(controller->phase(), PlaybackPhase::ended);
    controller->playPause();
    clock.settle();
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(player->lastSet("start"), "none");
    EXPECT_EQ(controller->phase(), PlaybackPhase::opening);

    // Failed: it is opened again.
    player->openError = QStringLiteral("HTTP error 404 Not Found");
    load(film());
    ASSERT_EQ(controller->phase(), PlaybackPhase::failed);
    player->openError.reset();
    const int before = opens();
    controller->playPause();
    clock.settle();
    EXPECT_EQ(opens(), before + 1);
    EXPECT_FALSE(controller->failure());
}

TEST_F(PlaybackStopTest, PlayDuringAReconnectsWaitReconnectsAtOnce)
{
    load(channel());
    playTo(5s);
    player->reportEnd(); // the server closed the connection
    ASSERT_EQ(controller->reconnectAttempts(), 1);
    ASSERT_EQ(opens(), 1);
    controller->playPause();
    clock.settle();
    EXPECT_EQ(opens(), 2) << "no waiting out the delay";
    EXPECT_TRUE(player->callsNamed("playOrPause").isEmpty());
    clock.advance(5000); // the old delay opens nothing more
    EXPECT_EQ(opens(), 2);
}

TEST_F(PlaybackStopTest, NoPictureIsJudgedOnlyWhileSoundPlays)
{
    load(channel());
    playTo(5s);
    // Two seconds of playback (the position moves on while it plays) and a statistics read.
    auto tick = [&] {
        if (player->st.playing)
            player->reportPosition(player->st.position + 2s);
        clock.advance(2000);
    };
    // The stream stopped: no width, but nothing plays either.
    player->reportPlaying(false);
    player->answers = {{"width", ""}, {"vid", "1"}};
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(opens(), 1);
    EXPECT_FALSE(controller->warning());

    // Playing with a picture of its own: no warning however long it plays.
    player->answers = {{"width", "320"}, {"height", "240"}, {"vid", "1"}};
    player->reportPlaying(true);
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(opens(), 1);
    EXPECT_FALSE(controller->warning());

    // libmpv chose no video track while sound plays: retried in software, then warned.
    player->answers = {{"width", "320"}, {"height", "240"}, {"vid", "no"}};
    for (int i = 0; i < 3 && opens() == 1; ++i)
        tick();
    ASSERT_EQ(opens(), 2);
    for (int i = 0; i < 3 && !controller->warning(); ++i)
        tick();
    EXPECT_EQ(controller->warning(), PlaybackWarning::audioOnly);
    EXPECT_EQ(controller->reconnectAttempts(), 0);
}

TEST_F(PlaybackStopTest, AMissingSoundDeviceIsLoggedOnceAndPlaybackGoesOn)
{
    load(film());
    playTo(5s);
    EXPECT_TRUE(controller->hasSoundOutput());
    for (int i = 0; i < 3; ++i) {
        player->st.noSoundOutput = true;
        Q_EMIT player->soundOutputChanged(true);
    }
    EXPECT_FALSE(controller->hasSoundOutput());
    EXPECT_EQ(loggedCount("no sound output"), 1);
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
    EXPECT_FALSE(controller->failure());
}

TEST_F(PlaybackStopTest, PictureFitSetsLibmpvsAspectAndPanAndScanAtOnce)
{
    load(film());
    const struct {
        PictureFit fit;
        const char* keepaspect;
        const char* panscan;
    } cases[] = {{PictureFit::fill, "no", "0.0"}, {PictureFit::cover, "yes", "1.0"}, {PictureFit::contain, "yes", "0.0"}};
    for (const auto& c : cases) {
        controller->setFit(c.fit);
        clock.settle();
        EXPECT_EQ(player->lastSet("keepaspect"), c.keepaspect) << int(c.fit);
        EXPECT_EQ(player->lastSet("panscan"), c.panscan) << int(c.fit);
    }
    // The same fit again sets nothing; a new load keeps the fit.
    const int sets = int(player->callsNamed("set").size());
    controller->setFit(PictureFit::contain);
    EXPECT_EQ(player->callsNamed("set").size(), sets);
    controller->setFit(PictureFit::fill);
    load(film());
    EXPECT_EQ(controller->fit(), PictureFit::fill);
}

} // namespace

// Whether a film that stops again has reached the end of what the server has: only when it stopped
// right where the last reopen began, with no seek since. Positions in seconds of a 100 s film that
// was cut at 60 s and reopened there.
struct AgainCase {
    const char* name;
    std::optional<int> seekTo; // a seek after the reopen
    int stopsAt;
    bool final;
};

class StopAgainTest : public PlaybackStopTest, public ::testing::WithParamInterface<AgainCase> {};

TEST_P(StopAgainTest, AFilmThatStopsAgainIsReopenedUnlessNothingMoreCameSinceTheLastReopen)
{
    const AgainCase c = GetParam();
    for (bool error : {false, true}) {
        SCOPED_TRACE(error ? "an end in error" : "data that ends early");
        const int before = opens();
        auto opened = [&] { return opens() - before; };
        load(film());
        playTo(60s);
        player->reportEnd();
        clock.advance(1000);
        ASSERT_EQ(opened(), 2);
        ASSERT_EQ(player->lastSet("start"), "60.000");
        player->reportPosition(0ms); // a new file starts its clock
        player->reportPlaying(true);
        player->reportPosition(60s);
        player->reportPosition(60'500ms);
        if (c.seekTo) {
            controller->seek(std::chrono::seconds(*c.seekTo));
            clock.settle();
            player->reportPosition(std::chrono::seconds(*c.seekTo));
        }
        player->reportPosition(std::chrono::seconds(c.stopsAt));
        if (error)
            breakOff();
        else
            player->reportEnd();
        if (c.final) {
            EXPECT_EQ(controller->phase(), error ? PlaybackPhase::failed : PlaybackPhase::ended);
            clock.advance(30'000);
            EXPECT_EQ(opened(), 2);
            continue;
        }
        EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
        EXPECT_FALSE(controller->failure());
        clock.advance(1000);
        ASSERT_EQ(opened(), 3);
        EXPECT_EQ(player->lastSet("start"), QStringLiteral("%1.000").arg(c.stopsAt)) << "it goes on where it stopped";

        // Stopping once more right there, with nothing new since: that is where the data ends.
        player->reportPosition(0ms);
        player->reportPlaying(true);
        player->reportPosition(std::chrono::seconds(c.stopsAt));
        player->reportEnd();
        EXPECT_EQ(controller->phase(), PlaybackPhase::ended);
        clock.advance(30'000);
        EXPECT_EQ(opened(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, StopAgainTest,
                         ::testing::Values(AgainCase{"noSeekStopsAtOnce", std::nullopt, 61, true},
                                           AgainCase{"noSeekPlaysOn", std::nullopt, 75, false},
                                           AgainCase{"seekBackThenStops", 10, 20, false},
                                           AgainCase{"seekNearTheReopenThenStops", 59, 61, false},
                                           AgainCase{"seekBackThenStopsAtOnce", 10, 10, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackStopTest, TheStallWatchCountsNeitherTheWaitOfAReopenNorTheTimeBeforePlaybackResumed)
{
    load(channel());
    playTo(300s);
    player->reportEnd(); // the server closed the connection
    ASSERT_EQ(controller->reconnectAttempts(), 1);
    clock.advance(1000);
    ASSERT_EQ(opens(), 2);
    player->reportPosition(0ms);

    // The reopened stream takes its time to bring frames: no stall, however long.
    for (int i = 0; i < 8; ++i)
        clock.advance(5000);
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(loggedCount("no progress for"), 0);

    // It plays again, its clock starting from zero: playing on, well below where the old one was.
    player->reportPlaying(true);
    for (int i = 1; i <= 8; ++i) {
        player->reportPosition(std::chrono::seconds(5 * i));
        clock.advance(5000);
    }
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(loggedCount("no progress for"), 0);
    EXPECT_EQ(controller->reconnectAttempts(), 0);

    // A real stall still reconnects, counted from when the picture stopped.
    for (int i = 0; i < controller->stallTicksBeforeReconnect(); ++i)
        clock.advance(5000);
    EXPECT_EQ(loggedCount("no progress for 15s, reconnecting"), 1);
    EXPECT_EQ(controller->reconnectAttempts(), 1);
}

TEST_F(PlaybackStopTest, AFeedThatBringsNothingIsAConnectionBeingReestablishedNotASlowOne)
{
    load(channel());
    playTo(30s);
    player->reportBuffering(true); // the cache ran dry and libavformat reconnects
    ASSERT_EQ(controller->phase(), PlaybackPhase::buffering);
    player->answers.insert("demuxer-cache-state", R"({"cache-end": 31.5, "seekable-ranges": [{"start": 0, "end": 31.5}]})");
    // Seven polls a second apart: six seconds without a byte.
    for (int i = 0; i < 7; ++i)
        clock.advance(1000);
    EXPECT_EQ(controller->feedPercent(), 0);
    EXPECT_FALSE(controller->isFeedSlow());
    EXPECT_TRUE(controller->isFeedStopped());
    EXPECT_EQ(controller->reconnectAttemptShown(), 1);
    EXPECT_EQ(loggedCount("% of playback speed"), 0);
    EXPECT_EQ(loggedCount("no data arriving"), 1);
}
