// The playback controller over a recording stand-in for the player, on the manual clock.
#include "features/player/playback_controller.h"

#include "core/log.h"
#include "manual_clock.h"
#include "recording_player.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

Playable film(std::optional<std::chrono::milliseconds> resumeFrom = std::nullopt)
{
    Playable p;
    p.id = "movie:1";
    p.title = "A Film";
    p.url = QUrl("http://127.0.0.1:8080/movie/someone/secretpw/1.mkv");
    p.kind = MediaKind::movie;
    p.resumeFrom = resumeFrom;
    return p;
}

Playable channel(bool withAlternate = false)
{
    Playable p;
    p.id = "live:7";
    p.title = "Channel 7";
    p.url = QUrl("http://127.0.0.1:8080/live/someone/secretpw/7.ts");
    if (withAlternate)
        p.alternateUrl = QUrl("http://127.0.0.1:8080/live/someone/secretpw/7.m3u8");
    p.isLive = true;
    p.kind = MediaKind::live;
    return p;
}

bool logged(const QString& part, std::optional<LogLevel> level = std::nullopt)
{
    for (const LogEntry& e : log().entries())
        if ((e.tag == part || e.message.contains(part) || e.error.value_or(QString()).contains(part)) && (!level || e.level == *level))
            return true;
    return false;
}

int loggedCount(const QString& part)
{
    int n = 0;
    for (const LogEntry& e : log().entries())
        if (e.message.contains(part))
            ++n;
    return n;
}

class PlaybackControllerTest : public ::testing::Test {
protected:
    void SetUp() override { log().clear(); }

    void make(AppSettings settings = {}, bool accelerated = true)
    {
        controller = std::make_unique<PlaybackController>(
            settings, clock,
            [this](const PlayerConfiguration& c) {
                auto p = std::make_unique<RecordingPlayer>(c);
                player = p.get();
                return p;
            },
            accelerated);
    }

    void load(const Playable& p)
    {
        controller->load(p);
        clock.settle();
    }

    // The player starts showing frames.
    void play(std::chrono::milliseconds at = 1s)
    {
        player->reportPlaying(true);
        player->reportPosition(at);
    }

    int opens() const { return player->callsNamed("open").size(); }

    // Lets the watchdog tick until it reconnects (or a bound passes).
    void stallUntilReconnect()
    {
        const int before = controller->reconnectAttempts();
        for (int i = 0; i < 12 && controller->reconnectAttempts() == before && controller->phase() != PlaybackPhase::failed; ++i)
            clock.advance(5000);
    }

    ManualClock clock;
    std::unique_ptr<PlaybackController> controller;
    RecordingPlayer* player = nullptr;
};

TEST_F(PlaybackControllerTest, MakesThePlayerWithItsConfigurationAndTheVideoViewWithTheHostsAcceleration)
{
    make({}, false);
    EXPECT_EQ(player->configuration.vo, "null");
    EXPECT_EQ(player->configuration.title, "Orvelle Tavrin");
    EXPECT_EQ(player->configuration.logLevel, "error");
    EXPECT_EQ(player->configuration.bufferSize, 67'108'864);
    EXPECT_EQ(player->configuration.protocolWhitelist, (QStringList{"udp", "rtp", "tcp", "tls", "data", "file", "http", "https", "crypto"}));
    EXPECT_FALSE(controller->videoController()->hardwareAcceleration());
    EXPECT_EQ(controller->videoController()->textureScale(), 0.5);
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);
}

struct ModeCase {
    const char* name;
    NetworkMode mode;
    QStringList network;
};

class OpeningSequenceTest : public PlaybackControllerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OpeningSequenceTest, SetsTheNetworkLanguageAndStartPropertiesInOrderThenOpens)
{
    AppSettings settings;
    settings.networkMode = GetParam().mode;
    settings.subtitleMode = SubtitleMode::preferred;
    make(settings);
    load(film());
    QStringList expected = GetParam().network;
    expected << "hwdec=auto" << "vd-lavc-skiploopfilter=default" << "vd-lavc-fast=no" << "framedrop=vo" << "alang=" << "slang=" << "sid=auto"
             << "aid=auto" << "start=none";
    EXPECT_EQ(player->sets(), expected);
    ASSERT_EQ(player->calls.last().name, "open");
    EXPECT_EQ(player->opened.last().uri, "http://127.0.0.1:8080/movie/someone/secretpw/1.mkv");
    EXPECT_EQ(controller->phase(), PlaybackPhase::opening);
    EXPECT_EQ(logged("buffering for a slow connection: waiting for 10s before playing"), GetParam().mode == NetworkMode::slow);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OpeningSequenceTest,
    ::testing::Values(ModeCase{"standard", NetworkMode::standard,
                               {"cache=yes", "cache-pause-initial=no", "cache-pause-wait=1", "demuxer-readahead-secs=5", "hls-bitrate=max",
                                "network-timeout=30", "force-seekable=yes",
                                "stream-lavf-o=reconnect=1,reconnect_streamed=1,reconnect_on_network_error=1,reconnect_delay_max=10"}},
                      ModeCase{"slow", NetworkMode::slow,
                               {"cache=yes", "cache-pause-initial=yes", "cache-pause-wait=10", "demuxer-readahead-secs=30", "hls-bitrate=min",
                                "network-timeout=90", "force-seekable=yes",
                                "stream-lavf-o=reconnect=1,reconnect_streamed=1,reconnect_on_network_error=1,reconnect_delay_max=30"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackControllerTest, APropertyThatCannotBeSetIsLoggedAndOpeningGoesOn)
{
    make();
    player->refusedProperties = {"hls-bitrate", "start"};
    load(film(754'321ms));
    EXPECT_TRUE(logged("could not set hls-bitrate: set hls-bitrate: property unavailable", LogLevel::warn));
    EXPECT_TRUE(logged("could not set start position: ", LogLevel::warn));
    EXPECT_TRUE(player->sets().contains("network-timeout=30"));
    EXPECT_EQ(opens(), 1);
}

struct StartCase {
    std::optional<std::chrono::milliseconds> resumeFrom;
    const char* start;
};

TEST_F(PlaybackControllerTest, StartPositionForms)
{
    for (const StartCase c : {StartCase{std::nullopt, "none"}, StartCase{754'321ms, "754.321"}, StartCase{5ms, "0.005"}, StartCase{3600s, "3600.000"}}) {
        make();
        load(film(c.resumeFrom));
        EXPECT_EQ(player->lastSet("start"), QString(c.start));
        EXPECT_EQ(logged(QStringLiteral("resuming at %1s").arg(c.resumeFrom ? c.resumeFrom->count() / 1000 : -1)), c.resumeFrom.has_value());
    }
}

TEST_F(PlaybackControllerTest, DecodingAndLanguageChoicesFollowTheSettings)
{
    AppSettings settings;
    settings.decodeMode = DecodeMode::performance;
    settings.subtitleMode = SubtitleMode::off;
    make(settings);
    load(film());
    const QStringList sets = player->sets();
    // Fast decoding replaces the quality defaults, and sid follows the subtitle mode.
    EXPECT_TRUE(sets.contains("vd-lavc-fast=yes"));
    EXPECT_TRUE(sets.contains("framedrop=decoder+vo"));
    EXPECT_FALSE(sets.contains("vd-lavc-fast=no"));
    EXPECT_FALSE(sets.contains("framedrop=vo"));
    EXPECT_EQ(player->lastSet("sid"), "no");
    EXPECT_TRUE(logged("enabled reduced-quality decoding to keep up with this stream"));
}

TEST_F(PlaybackControllerTest, ClampsSpeedVolumeAndZoom)
{
    make();
    struct Case {
        std::function<void()> act;
        std::function<double()> read;
        double expected;
    };
    const QList<Case> cases{
        {[&] { controller->setRate(5); }, [&] { return controller->rate(); }, 4.0},
        {[&] { controller->setRate(0.1); }, [&] { return controller->rate(); }, 0.25},
        {[&] { controller->setVolume(-3); }, [&] { return controller->volume(); }, 0.0},
        {[&] { controller->setVolume(140); }, [&] { return controller->volume(); }, 100.0},
        {[&] { controller->setZoom(0.8); }, [&] { return controller->zoom(); }, 1.0},
        {[&] { controller->setZoom(3); }, [&] { return controller->zoom(); }, 2.0},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(c.read(), c.expected);
    }
    EXPECT_EQ(player->callsNamed("setRate"), (QStringList{"4", "0.25"}));
    EXPECT_EQ(player->callsNamed("setVolume"), (QStringList{"0", "100"}));
    for (const auto& [zoom, text] : QList<std::pair<double, QString>>{{0.8, "0.0000"}, {1.1, "0.1375"}, {1.5, "0.5850"}, {2.0, "1.0000"}}) {
        controller->setZoom(zoom);
        EXPECT_EQ(player->lastSet("video-zoom"), text) << zoom;
    }
    player->refusedProperties = {"video-zoom"};
    controller->setZoom(1.2);
    EXPECT_TRUE(logged("could not set video-zoom: ", LogLevel::warn));

    // A load puts speed and zoom back to normal.
    controller->setRate(2);
    load(film());
    EXPECT_EQ(controller->rate(), 1.0);
    EXPECT_EQ(controller->zoom(), 1.0);
    EXPECT_EQ(player->callsNamed("setRate").last(), "1");
}

TEST_F(PlaybackControllerTest, SeekingAFilm)
{
    make();
    load(film());
    struct Case {
        std::optional<std::chrono::milliseconds> duration;
        std::chrono::milliseconds target;
        QString sought;
    };
    for (const Case c : {Case{std::nullopt, 5000s, "5000000"}, Case{100s, -5s, "0"}, Case{100s, 250s, "100000"}, Case{100s, 42s, "42000"}}) {
        if (c.duration)
            player->reportDuration(*c.duration);
        controller->seek(c.target);
        clock.settle();
        EXPECT_EQ(player->callsNamed("seek").last(), c.sought);
    }
    // The known running time of the item serves until the player reports one.
    make();
    Playable p = film();
    p.duration = 90s;
    load(p);
    EXPECT_TRUE(controller->isSeekable());
    EXPECT_EQ(controller->seekWindow(), (CachedRange{0s, 90s}));
    controller->seek(120s);
    clock.settle();
    EXPECT_EQ(player->callsNamed("seek").last(), "90000");
}

TEST_F(PlaybackControllerTest, SkipsAddUpFromThePendingTargetAndTheBarShowsIt)
{
    make();
    load(film());
    player->reportDuration(600s);
    play(60s);
    controller->skip(10s);
    controller->skip(10s);
    clock.settle();
    EXPECT_EQ(player->callsNamed("seek"), (QStringList{"70000", "80000"}));
    EXPECT_EQ(controller->displayPosition(), 80s);
    player->reportPosition(79s); // within 2 s: the real position again
    EXPECT_EQ(controller->displayPosition(), 79s);
    player->reportPosition(61s);
    EXPECT_EQ(controller->displayPosition(), 80s);
    int notified = 0;
    QObject::connect(controller.get(), &PlaybackController::positionChanged, [&] { ++notified; });
    clock.advance(4000); // the target expires and the bar is told
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(controller->displayPosition(), 61s);
    controller->skip(10s); // from the position once the target is old
    clock.settle();
    EXPECT_EQ(player->callsNamed("seek").last(), "71000");
}

TEST_F(PlaybackControllerTest, SeekingLiveOnlyInsideACacheOfTenSeconds)
{
    make();
    load(channel());
    play();
    EXPECT_FALSE(controller->isSeekable());
    player->answers["demuxer-cache-state"] = R"({"seekable-ranges":[{"start":100,"end":108}],"cache-end":108})";
    clock.advance(1000);
    EXPECT_FALSE(controller->canSeekInCache());
    EXPECT_EQ(controller->seekWindow(), std::nullopt);
    controller->seek(101s);
    clock.settle();
    EXPECT_TRUE(player->callsNamed("seek").isEmpty());

    player->answers["demuxer-cache-state"] = R"({"seekable-ranges":[{"start":100,"end":108},{"start":110,"end":130}],"cache-end":130})";
    clock.advance(1000);
    ASSERT_TRUE(controller->canSeekInCache());
    EXPECT_EQ(controller->seekWindow(), (CachedRange{100s, 130s}));
    for (const auto& [target, sought] : QList<std::pair<std::chrono::milliseconds, QString>>{
             {50s, "100000"}, {109s, "108000"}, {115s, "115000"}, {200s, "130000"}}) {
        controller->seek(target);
        clock.settle();
        EXPECT_EQ(player->callsNamed("seek").last(), sought);
    }
}

TEST_F(PlaybackControllerTest, PhasesFollowThePlayer)
{
    make();
    load(film());
    EXPECT_EQ(controller->phase(), PlaybackPhase::opening);
    player->reportPlaying(true);
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
    player->reportBuffering(true);
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
    player->reportPlaying(true); // still waiting for data
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
    player->reportBuffering(false);
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
    player->reportPlaying(false);
    EXPECT_EQ(controller->phase(), PlaybackPhase::paused);
    player->reportEnd();
    EXPECT_EQ(controller->phase(), PlaybackPhase::ended);
}

TEST_F(PlaybackControllerTest, PositionDurationAndBufferEachHaveTheirOwnSignal)
{
    make();
    load(film());
    int changed = 0, position = 0, duration = 0, buffer = 0;
    QObject::connect(controller.get(), &PlaybackController::changed, [&] { ++changed; });
    QObject::connect(controller.get(), &PlaybackController::positionChanged, [&] { ++position; });
    QObject::connect(controller.get(), &PlaybackController::durationChanged, [&] { ++duration; });
    QObject::connect(controller.get(), &PlaybackController::bufferChanged, [&] { ++buffer; });
    player->reportPosition(1s);
    const int afterFirst = changed;
    for (int i = 2; i < 50; ++i)
        player->reportPosition(std::chrono::milliseconds(i * 40));
    player->reportDuration(100s);
    Q_EMIT player->bufferChanged(3s);
    EXPECT_EQ(position, 49);
    EXPECT_EQ(duration, 1);
    EXPECT_EQ(buffer, 1);
    EXPECT_EQ(changed, afterFirst); // frames re-evaluate nothing else
}

TEST_F(PlaybackControllerTest, AStaleOpenErrorIsIgnored)
{
    make();
    player->holdOpens = OneShot();
    player->openError = "loading failed: HTTP error 404 Not Found";
    OneShot first = *player->holdOpens;
    controller->load(channel());
    clock.settle();
    player->holdOpens.reset();
    player->openError.reset();
    load(film());
    first.complete(); // the first open fails after the second load began
    clock.advance(10'000);
    EXPECT_NE(controller->phase(), PlaybackPhase::failed);
    EXPECT_EQ(controller->playable()->id, "movie:1");
    EXPECT_FALSE(logged("player.open"));
    EXPECT_EQ(opens(), 2);
}

TEST_F(PlaybackControllerTest, ASubtitleFileIsSelectedByItsTitle)
{
    make();
    load(film());
    auto result = launch(controller->addSubtitleFile("/tmp/subs/film.en.srt"));
    clock.advance(600);
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE(**result);
    EXPECT_EQ(player->callsNamed("addSubtitleFile"), (QStringList{"/tmp/subs/film.en.srt,film.en.srt"}));
    EXPECT_EQ(player->st.subtitleTrack.title, "film.en.srt");
    EXPECT_TRUE(logged("subtitle file loaded: film.en.srt"));

    // The first picture of this open finds the file listed already: it is not added twice.
    player->answers = {{"width", "160"}, {"height", "90"}};
    play();
    player->calls.clear();
    clock.advance(2000 + 600);
    EXPECT_EQ(controller->stats()->width, 160);
    EXPECT_TRUE(player->callsNamed("addSubtitleFile").isEmpty());

    // A reopen brings a fresh list: the first picture after it adds the file again, once.
    player->reportDuration(100s);
    play(40s);
    player->reportEnd(); // cut off early
    player->st.subtitleTracks = {PlayerTrack::automatic(), PlayerTrack::none()};
    clock.advance(1000);
    ASSERT_EQ(player->opened.size(), 2);
    play(41s);
    player->calls.clear();
    clock.advance(2000 + 600);
    EXPECT_EQ(player->callsNamed("addSubtitleFile").size(), 1);
    clock.advance(2000 + 600);
    EXPECT_EQ(player->callsNamed("addSubtitleFile").size(), 1);
}

TEST_F(PlaybackControllerTest, ASubtitleThatNeverShowsGivesFalseAndIsForgotten)
{
    make();
    load(film());
    player->acceptsSubtitleFiles = false;
    auto result = launch(controller->addSubtitleFile("C:\\subs\\film.srt"));
    clock.advance(599);
    EXPECT_FALSE(result->has_value());
    clock.advance(1);
    ASSERT_TRUE(result->has_value());
    EXPECT_FALSE(**result);
    EXPECT_TRUE(logged("subtitle file not accepted: film.srt", LogLevel::warn));
    player->answers = {{"width", "160"}};
    play();
    player->calls.clear();
    clock.advance(4000);
    EXPECT_TRUE(player->callsNamed("addSubtitleFile").isEmpty());
}

TEST_F(PlaybackControllerTest, ALiveCompletionNeverEndsTheItem)
{
    make();
    load(channel());
    play();
    player->reportEnd();
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
    EXPECT_TRUE(controller->isReconnecting());
    EXPECT_TRUE(logged("reconnecting \"Channel 7\" in 1s (1/4): the server closed the connection"));
    clock.advance(1000);
    EXPECT_EQ(opens(), 2);
    EXPECT_NE(controller->phase(), PlaybackPhase::ended);
}

// Each failure of the stream in turn: when the controller reopens, and how it ends.
TEST_F(PlaybackControllerTest, RecoveryTriesTheAlternateOnceThenReconnectsWithDoublingDelays)
{
    make();
    load(channel(true));
    player->reportError("loading failed: tcp: Connection to <address> failed: Connection refused");
    clock.advance(2999);
    EXPECT_EQ(opens(), 1);
    clock.advance(1); // the grace is over: the alternate address, at once
    ASSERT_EQ(opens(), 2);
    EXPECT_EQ(player->opened.last().uri, "http://127.0.0.1:8080/live/someone/secretpw/7.m3u8");
    EXPECT_FALSE(controller->playable()->alternateUrl);
    EXPECT_TRUE(logged("retrying \"Channel 7\" on the alternate format"));

    // Then reconnects after 1, 2, 4 and 8 s, each following the 3 s grace of its error.
    for (const int delay : {1, 2, 4, 8}) {
        const int before = opens();
        player->reportError("loading failed: tcp: Connection to <address> failed: Connection refused");
        clock.advance(3000);
        EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
        EXPECT_TRUE(controller->isReconnecting());
        clock.advance(delay * 1000 - 1);
        EXPECT_EQ(opens(), before) << delay;
        clock.advance(1);
        EXPECT_EQ(opens(), before + 1) << delay;
    }
    EXPECT_EQ(controller->reconnectAttempts(), 4);
    player->reportError("loading failed: tcp: Connection to <address> failed: Connection refused");
    clock.advance(3000);
    EXPECT_EQ(controller->phase(), PlaybackPhase::failed);
    ASSERT_TRUE(controller->failure());
    EXPECT_EQ(controller->failure()->messageKey, "failure.playback.unreachable");
    EXPECT_EQ(controller->failure()->kind, FailureKind::playback);
    clock.advance(60'000);
    EXPECT_EQ(opens(), 6);
}

struct LostCase {
    const char* name;
    bool stall; // else the server closes the stream
};

class LostStreamTest : public PlaybackControllerTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostStreamTest, StallsAndEndsOfALiveStreamEndInLostOnceTheAttemptsAreUsed)
{
    make();
    load(channel());
    play(1s);
    // A stall is seen in a stream that played; the reopens after it end again at once (a reopen
    // still waiting for its first frames is bounded by libmpv's network timeout, not the watch).
    auto trigger = [&](bool first) {
        if (GetParam().stall && first)
            stallUntilReconnect();
        else
            player->reportEnd();
        clock.settle();
    };
    const int delays[] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i) {
        trigger(i == 0);
        EXPECT_EQ(controller->phase(), PlaybackPhase::buffering) << i;
        EXPECT_EQ(controller->reconnectAttempts(), i + 1);
        clock.advance(delays[i] * 1000);
        EXPECT_EQ(opens(), i + 2);
    }
    trigger(false);
    EXPECT_EQ(controller->phase(), PlaybackPhase::failed);
    ASSERT_TRUE(controller->failure());
    EXPECT_EQ(controller->failure()->messageKey, "failure.playback.lost");
    EXPECT_EQ(controller->failure()->message,
              "Lost the connection to this stream and could not get it back. The channel may be down, or the account may be at its connection limit.");
    EXPECT_EQ(logged("no progress for 15s, reconnecting", LogLevel::warn), GetParam().stall);
}

INSTANTIATE_TEST_SUITE_P(Ways, LostStreamTest, ::testing::Values(LostCase{"stall", true}, LostCase{"endOfStream", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackControllerTest, TheWatchdogCountsSixTicksInTheSlowModeAndHoldsOffWhilePaused)
{
    AppSettings settings;
    settings.networkMode = NetworkMode::slow;
    make(settings);
    load(film());
    play(5s);
    clock.advance(30'000); // the first tick sees the move to 5 s; five without progress follow
    EXPECT_EQ(controller->reconnectAttempts(), 0);
    clock.advance(5'000);
    EXPECT_EQ(controller->reconnectAttempts(), 1);
    EXPECT_TRUE(logged("no progress for 30s, reconnecting"));

    make();
    load(film());
    play(5s);
    player->reportPlaying(false); // the user paused
    clock.advance(60'000);
    EXPECT_EQ(controller->reconnectAttempts(), 0);
    player->reportPlaying(true);
    for (int i = 1; i <= 4; ++i) { // moving on: no stall
        player->reportPosition(std::chrono::seconds(5 + i * 5));
        clock.advance(5'000);
    }
    EXPECT_EQ(controller->reconnectAttempts(), 0);
}

TEST_F(PlaybackControllerTest, AnErrorFollowedByPlaybackWithinTheGraceIsOnlyLogged)
{
    make();
    load(channel(true));
    player->reportError("loading failed: HTTP error 404 Not Found");
    EXPECT_TRUE(logged("libmpv: loading failed: HTTP error 404 Not Found", LogLevel::warn));
    clock.advance(2000);
    player->reportPlaying(true);
    clock.advance(5000);
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);

    // Once something played in this file, errors no longer fail it.
    player->reportPosition(2s);
    player->reportPlaying(false);
    player->reportError("ffmpeg: decoding error");
    clock.advance(10'000);
    EXPECT_EQ(opens(), 1);
    EXPECT_NE(controller->phase(), PlaybackPhase::failed);
}

struct ClassifyCase {
    const char* name;
    const char* text;
    const char* key;
};

class FailureTextTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(FailureTextTest, TheMessageComesFromTheStatusPhraseOrTheWordsNotFromDigits)
{
    const Failure f = playbackFailureFor(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(f.messageKey, QString(GetParam().key)) << f.cause.value_or("").toStdString();
    EXPECT_FALSE(f.cause.value_or("").contains("secretpw"));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FailureTextTest,
    ::testing::Values(
        ClassifyCase{"notFound", "loading failed: ffmpeg: http: HTTP error 404 Not Found", "failure.playback.gone"},
        ClassifyCase{"forbidden", "loading failed: ffmpeg: http: HTTP error 403 Forbidden", "failure.playback.refused"},
        ClassifyCase{"serverReturned", "Server returned 401 Unauthorized (authorization failed)", "failure.playback.refused"},
        ClassifyCase{"unauthorizedWord", "unauthorized", "failure.playback.refused"},
        ClassifyCase{"timeoutOnStream14041", "loading failed: Connection timed out on http://h:8080/live/u/secretpw/14041.ts", "failure.playback.timeout"},
        ClassifyCase{"refusedOnPort4040", "tcp: Connection to tcp://127.0.0.1:4040 failed: Connection refused", "failure.playback.unreachable"},
        ClassifyCase{"passwordWith403", "loading failed: Failed to open http://h/movie/me/x403x/5.mkv.", "failure.playback.generic"},
        ClassifyCase{"portWith401", "loading failed: Failed to open http://h:40401/series/me/pw/9.mp4.", "failure.playback.generic"},
        ClassifyCase{"addressWithFormat", "loading failed: Failed to open http://format.example/a.ts.", "failure.playback.generic"},
        ClassifyCase{"unrecognized", "loading failed: Failed to recognize file format.", "failure.playback.format"},
        ClassifyCase{"codec", "no decoder for codec hevc", "failure.playback.format"},
        ClassifyCase{"other", "loading failed", "failure.playback.generic"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackControllerTest, AFilmWhoseOpenFailsGoesStraightToFailed)
{
    make();
    player->openError = "the video view made no render context in 10 s";
    load(film());
    EXPECT_EQ(controller->phase(), PlaybackPhase::failed);
    EXPECT_EQ(controller->failure()->messageKey, "failure.playback.generic");
    const auto entries = log().entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const LogEntry& e) {
        return e.tag == "player.open" && e.level == LogLevel::error && e.message.contains("the video view made no render context");
    })) << "the failed open is logged as an error under player.open";

    player->openError.reset();
    make();
    load(film());
    player->reportError("loading failed: ffmpeg: http: HTTP error 404 Not Found");
    clock.advance(3000);
    EXPECT_EQ(controller->failure()->messageKey, "failure.playback.gone");
    EXPECT_EQ(controller->failure()->status, 404);
    // The polls go on; a retry loads again and clears the failure.
    controller->retry();
    clock.settle();
    EXPECT_EQ(controller->phase(), PlaybackPhase::opening);
    EXPECT_FALSE(controller->failure());
    EXPECT_EQ(opens(), 2);
}

TEST_F(PlaybackControllerTest, AudioWithoutPictureRetriesInSoftwareOnceThenWarnsAndADismissalHolds)
{
    make();
    load(channel());
    player->answers = {{"hwdec-current", "vaapi"}, {"video-format", ""}, {"width", ""}};
    play();
    clock.advance(2000);
    EXPECT_TRUE(controller->isAudioOnly());
    EXPECT_EQ(opens(), 1);
    clock.advance(2000); // the second read without a picture
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(player->lastSet("hwdec"), "no");
    EXPECT_TRUE(logged("audio is playing but no video track decoded; retrying with hardware decoding disabled"));
    EXPECT_FALSE(controller->warning());
    clock.advance(4000);
    EXPECT_EQ(controller->warning(), PlaybackWarning::audioOnly);
    EXPECT_EQ(opens(), 2); // one retry per load
    controller->dismissWarning();
    EXPECT_FALSE(controller->warning());
    clock.advance(10'000);
    EXPECT_FALSE(controller->warning());

    load(channel()); // a new load shows it again
    EXPECT_EQ(player->lastSet("hwdec"), "auto");
    play();
    clock.advance(4000);
    EXPECT_EQ(opens(), 4);
}

struct PictureCase {
    const char* name;
    const char* hwdec;
    DecodeMode mode;
    bool warned;
    bool reduced;
};

class LargePictureTest : public PlaybackControllerTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(LargePictureTest, ALargePictureIsWarnedOnlyInSoftware)
{
    const PictureCase c = GetParam();
    AppSettings settings;
    settings.decodeMode = c.mode;
    make(settings);
    load(film());
    player->answers = {{"hwdec-current", c.hwdec}, {"video-format", "hevc"}, {"width", "3840"}, {"height", "2160"}, {"container-fps", "50"},
                       {"frame-drop-count", "3"}};
    play();
    clock.advance(6000);
    EXPECT_EQ(controller->warning() == PlaybackWarning::softwareDecoding, c.warned);
    EXPECT_EQ(player->sets().count("vd-lavc-skiploopfilter=all"), c.reduced ? 1 : 0);
    ASSERT_TRUE(controller->stats());
    EXPECT_EQ(controller->stats()->resolutionLabel(), "3840x2160");
    EXPECT_EQ(loggedCount("decoding hevc 3840x2160 @ 50fps - "), 1);
    EXPECT_EQ(logged("software-decoding 3840x2160 hevc - expect dropped frames"), QString(c.hwdec) == "no");
}

INSTANTIATE_TEST_SUITE_P(Decoders, LargePictureTest,
                         ::testing::Values(PictureCase{"hardware", "vaapi", DecodeMode::automatic, false, false},
                                           PictureCase{"softwareAuto", "no", DecodeMode::automatic, true, true},
                                           PictureCase{"softwareQuality", "no", DecodeMode::quality, true, false},
                                           PictureCase{"softwarePerformance", "no", DecodeMode::performance, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackControllerTest, StatisticsTextForm)
{
    PlaybackStats s{QString("vaapi"), QString("h264"), 1920, 1080, 25.0, 0};
    EXPECT_EQ(s.toString(), "h264 1920x1080 @ 25fps - vaapi (hardware)");
    PlaybackStats t{QString("no"), std::nullopt, 640, std::nullopt, std::nullopt, 4};
    EXPECT_EQ(t.toString(), "? unknown - software, 4 dropped");
    EXPECT_FALSE(t.isStruggling());
    EXPECT_TRUE((PlaybackStats{std::nullopt, std::nullopt, 1000, 1440, std::nullopt, std::nullopt}.isStruggling()));
}

TEST_F(PlaybackControllerTest, AResumePointPastTheEndPlaysFromTheStart)
{
    make();
    load(film(1h));
    player->reportDuration(59min + 55s);
    EXPECT_EQ(player->callsNamed("seek"), (QStringList{"0"}));
    EXPECT_TRUE(logged("saved position is at or past the end; playing from the start"));
}

TEST_F(PlaybackControllerTest, AResumePointIsSoughtUntilReachedOrSixTriesFail)
{
    make();
    load(film(600s));
    player->reportDuration(3600s);
    // The start option put it there; one seek all the same.
    EXPECT_EQ(player->callsNamed("seek"), (QStringList{"600000"}));
    player->reportPosition(600s);
    player->reportPosition(601s);
    EXPECT_EQ(player->callsNamed("seek"), (QStringList{"600000"}));
    EXPECT_TRUE(logged("resumed at 600s"));

    log().clear();
    make();
    load(film(600s));
    player->reportDuration(3600s);
    for (int i = 0; i < 40; ++i) {
        player->reportPosition(std::chrono::milliseconds(i * 100));
        clock.advance(100);
    }
    EXPECT_EQ(player->callsNamed("seek").size(), 5); // 800 ms apart within four seconds
    for (int i = 0; i < 20; ++i) {
        player->reportPosition(std::chrono::milliseconds(4000 + i * 100));
        clock.advance(100);
    }
    EXPECT_EQ(player->callsNamed("seek").size(), 6);
    EXPECT_TRUE(logged("could not reach 600s; playing from ", LogLevel::warn));
    EXPECT_TRUE(logged("seeking to 600s from 0s (try 1)"));
}

TEST_F(PlaybackControllerTest, AStalledFilmIsReopenedWhereItStalled)
{
    make();
    load(film(100s));
    player->reportDuration(3600s);
    player->reportPlaying(true);
    player->reportPosition(100s);
    player->reportPosition(101s);
    player->reportPosition(754'321ms);
    stallUntilReconnect();
    ASSERT_EQ(controller->reconnectAttempts(), 1);
    clock.advance(1000);
    ASSERT_EQ(opens(), 2);
    EXPECT_EQ(player->lastSet("start"), "754.321");
    EXPECT_EQ(controller->playable()->resumeFrom, 100s); // the item is still the one loaded
}

TEST_F(PlaybackControllerTest, LogsCarryNoAddressOrCredential)
{
    make();
    load(channel());
    player->reportError("loading failed: Failed to open http://127.0.0.1:8080/live/someone/secretpw/7.ts.");
    player->openError = "Failed to open http://someone:secretpw@127.0.0.1/x.ts";
    clock.advance(3000 + 1000);
    clock.advance(60'000);
    for (const LogEntry& e : log().entries()) {
        EXPECT_FALSE(e.toString().contains("secretpw")) << e.toString().toStdString();
        EXPECT_FALSE(e.toString().contains("someone")) << e.toString().toStdString();
    }
    EXPECT_TRUE(logged("reconnecting \"Channel 7\" in 1s (1/4): loading failed: Failed to open <address>."));
    ASSERT_TRUE(controller->failure());
    EXPECT_FALSE(controller->failure()->cause->contains("secretpw"));
}

TEST_F(PlaybackControllerTest, ARequestHeaderWithALineBreakIsLeftOutAndLoggedOnce)
{
    make();
    Playable p = channel();
    p.headers = {{"User-Agent", "Tavrin/1.0\r\nX-Injected: 1"}, {"Referer", "http://example.test/"}};
    load(p);
    player->reportEnd();
    clock.advance(1000);
    ASSERT_EQ(opens(), 2);
    for (const PlayerMedia& m : player->opened)
        EXPECT_EQ(m.headers, (QMap<QString, QString>{{"Referer", "http://example.test/"}}));
    EXPECT_EQ(loggedCount("left out the request header User-Agent: it holds a line break"), 1);

    // A comma is no line break.
    make();
    p.headers = {{"User-Agent", "Tavrin/1.0 (X11, Linux)"}};
    load(p);
    EXPECT_EQ(player->opened.last().headers.value("User-Agent"), "Tavrin/1.0 (X11, Linux)");
}

TEST_F(PlaybackControllerTest, TheCachePollNotifiesOnlyOnChangesAndMeasuresTheFeed)
{
    make();
    load(channel());
    int changed = 0;
    QObject::connect(controller.get(), &PlaybackController::seekWindowChanged, [&] { ++changed; });
    player->answers["demuxer-cache-state"] = R"({"seekable-ranges":[{"start":0,"end":5}],"cache-end":5})";
    clock.advance(1000);
    EXPECT_EQ(changed, 1);
    clock.advance(3000);
    EXPECT_EQ(changed, 1);
    ASSERT_TRUE(controller->cache());
    EXPECT_EQ(controller->cache()->cacheEnd, 5s);
    // Data arrives at half speed while the player waits for it.
    player->reportPlaying(true);
    player->reportBuffering(true);
    for (int i = 1; i <= 8; ++i) {
        player->answers["demuxer-cache-state"] = QStringLiteral(R"({"seekable-ranges":[{"start":0,"end":%1}],"cache-end":%1})").arg(5 + i * 0.5);
        clock.advance(1000);
    }
    EXPECT_TRUE(controller->isFeedSlow());
    EXPECT_EQ(controller->feedPercent(), 50);
    EXPECT_TRUE(logged("data arriving at 50% of playback speed - the source cannot keep up", LogLevel::warn));
    EXPECT_EQ(loggedCount("data arriving at"), 1);
    player->reportBuffering(false);
    EXPECT_FALSE(controller->isFeedSlow());
}

TEST_F(PlaybackControllerTest, NothingHappensAfterDispose)
{
    make();
    load(channel());
    play();
    controller->dispose();
    EXPECT_TRUE(player->disposed);
    const int calls = player->calls.size();
    player->reportEnd();
    player->reportError("boom");
    controller->setVolume(10);
    controller->seek(5s);
    controller->load(film());
    clock.advance(120'000);
    EXPECT_EQ(player->calls.size(), calls);
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
    controller->dispose();
}

} // namespace
