// The player layer over libmpv with null outputs, on clips that ffmpeg makes for this run.
#include "features/player/mpv_player.h"

#include "async_test.h"
#include "loopback_server.h"
#include "manual_clock.h"
#include "media_clips.h"
#include "player_seen.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

// makePlayer hands this list to its players. The loopback server is reached over http, so http and
// tcp must be on it. TheProtocolWhitelistSurvivesNewStreamOptions builds a list without http and
// expects that open to fail.
const QStringList kWhitelist{"udp", "rtp", "tcp", "tls", "data", "file", "http", "https", "crypto"};

// Everything a player reported, in order.
struct Recorder {
    // The lists keep each reported value in order, repeats included, so a test can check a
    // sequence and not just the last state.
    QList<bool> playing, buffering, completed;
    QStringList errors;
    // position and duration hold the latest value reported. All three start at 0, so position >
    // 0ms means that playback has really moved.
    std::chrono::milliseconds position{0}, duration{0}, buffer{0};
    int tracksChanges = 0;

    // Signals sent before this runs are lost, so make the recorder before calling open. The
    // lambdas hold this: the recorder must stay where it was built, as a copy would receive
    // nothing.
    explicit Recorder(MpvPlayer& p)
    {
        QObject::connect(&p, &MpvPlayer::playingChanged, [this](bool v) { playing << v; });
        QObject::connect(&p, &MpvPlayer::bufferingChanged, [this](bool v) { buffering << v; });
        QObject::connect(&p, &MpvPlayer::completedChanged, [this](bool v) { completed << v; });
        QObject::connect(&p, &MpvPlayer::errorOccurred, [this](const QString& e) { errors << e; });
        QObject::connect(&p, &MpvPlayer::positionChanged, [this](std::chrono::milliseconds v) { position = v; });
        QObject::connect(&p, &MpvPlayer::durationChanged, [this](std::chrono::milliseconds v) { duration = v; });
        // Keeps the largest value seen, so a later fall of the cache, after a seek for instance,
        // does not undo it.
        QObject::connect(&p, &MpvPlayer::bufferChanged, [this](std::chrono::milliseconds v) { buffer = std::max(buffer, v); });
        QObject::connect(&p, &MpvPlayer::tracksChanged, [this] { ++tracksChanges; });
    }
    // Stays true once completed was reported, even if a later open reports false again.
    bool ended() const { return completed.contains(true); }
};

class MpvPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // clips or its server.
        ASSERT_TRUE(mediaClips().ok) << mediaClips().error.toStdString();
        ASSERT_TRUE(server.listen());
        // Puts the shared clips on the server. Tests that need a slow, cut or refused stream add
        // routes of their own afterwards.
        serveClips(server);
    }

    // Untimed players decode as fast as they can: a whole clip takes a moment.
    std::unique_ptr<MpvPlayer> makePlayer(bool untimed)
    {
        PlayerConfiguration config;
        config.bufferSize = 64 * 1024 * 1024;
        config.protocolWhitelist = kWhitelist;
        auto player = std::make_unique<MpvPlayer>(config);
        // The null audio output is set before any open, so no sound device is needed. These checks
        // are EXPECT because gtest's ASSERT macros return without a value, which a function with a
        // result cannot do.
        EXPECT_TRUE(await(player->setMpvProperty("ao", "null")).isOk());
        if (untimed) {
            // Both switches are needed: the first stops waiting on frame times, the second stops
            // the null audio output from imitating a device that plays in real time.
            EXPECT_TRUE(await(player->setMpvProperty("untimed", "yes")).isOk());
            EXPECT_TRUE(await(player->setMpvProperty("ao-null-untimed", "yes")).isOk());
        }
        return player;
    }

    // The first match wins. Without a match the result is the automatic track, so callers compare
    // the id with "auto" to learn that the language is missing.
    static PlayerTrack trackWithLanguage(const QList<PlayerTrack>& tracks, const QString& language)
    {
        for (const auto& t : tracks)
            if (t.language == language)
                return t;
        return PlayerTrack::automatic();
    }

    // A member of the fixture, so it outlives the players, which are locals of the test bodies.
    LoopbackServer server;
};

// The name becomes the suffix of the test's name, for which gtest allows no spaces or punctuation.
// A throttleChunk of 0 means that the path is served as it is; a positive one is the size in bytes
// of each piece.
struct EndCase {
    const char* name;
    const char* path;
    int throttleChunk;
};

class MpvPlayerEndTest : public MpvPlayerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MpvPlayerEndTest, PlaysToTheEndAndReportsCompleted)
{
    const EndCase c = GetParam();
    // The throttled case sends 32 * 1024 bytes every 5 ms, so at most about 6.5 MB a second: the
    // clip arrives in many pieces, yet soon.
    if (c.throttleChunk > 0) {
        const QByteArray ts = readAll(mediaClips().ts);
        // The handler runs after this block has ended, so it captures the clip and the case by
        // value.
        server.route("/slow.ts", [ts, c](const LoopbackRequest& r) {
            LoopbackReply reply = LoopbackReply::bytes(r, ts, false, "video/mp2t");
            reply.chunkSize = c.throttleChunk;
            reply.chunkDelayMs = 5;
            return reply;
        });
    }
    auto player = makePlayer(true);
    Recorder events(*player);
    ASSERT_TRUE(await(player->open({server.url(c.path).toString(), {}})).isOk());
    // An error also ends the wait, so a failed open shows its message in the next check and not
    // just a timeout.
    ASSERT_TRUE(spinUntil([&] { return events.ended() || !events.errors.isEmpty(); }, 60000));
    EXPECT_TRUE(events.errors.isEmpty()) << events.errors.join('\n').toStdString();
    EXPECT_TRUE(events.ended());
    EXPECT_GE(events.duration, 9s);
    EXPECT_GT(events.position, 0ms); // untimed: the last positions may pass unobserved
    // Opening starts playback: playing, then not once the item is over. Buffering is only a real
    // pause for the cache: it starts with true, and every false ends a true.
    EXPECT_EQ(events.playing, (QList<bool>{true, false}));
    // Even places must be true and odd ones false: true, false, true passes, while a leading false
    // fails at 0. An empty list passes too, as the cache need not run dry.
    for (int i = 0; i < events.buffering.size(); ++i)
        EXPECT_EQ(events.buffering[i], i % 2 == 0) << i;
    // The loop above would accept a list that ends in true; this check makes sure that the last
    // pause was closed.
    EXPECT_FALSE(player->state().buffering);
    EXPECT_TRUE(player->state().completed);
    EXPECT_FALSE(player->state().playing);
}

INSTANTIATE_TEST_SUITE_P(Clips, MpvPlayerEndTest,
                         ::testing::Values(EndCase{"ts", "/av.ts", 0}, EndCase{"hls", "/hls/index.m3u8", 0},
                                           EndCase{"throttled", "/slow.ts", 32 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MpvPlayerTest, PausesResumesAndSeeks)
{
    // Played in real time, so that the clip is still running when the test pauses it.
    auto player = makePlayer(false);
    Recorder events(*player);
    ASSERT_TRUE(await(player->open({server.url("/av.ts").toString(), {}})).isOk());
    // Waits for moving playback, so that the toggle below acts on a playing item and not on one
    // still filling its cache.
    ASSERT_TRUE(spinUntil([&] { return events.position > 0ms && !player->state().buffering; }));

    ASSERT_TRUE(await(player->playOrPause()).isOk());
    // The awaited result and the reported state are separate: the call has succeeded, and the test
    // then waits for the state to follow.
    ASSERT_TRUE(spinUntil([&] { return !player->state().playing; }));
    EXPECT_EQ(events.playing.last(), false);

    ASSERT_TRUE(await(player->playOrPause()).isOk());
    ASSERT_TRUE(spinUntil([&] { return player->state().playing; }));

    ASSERT_TRUE(await(player->pause()).isOk());
    ASSERT_TRUE(await(player->seek(6500ms)).isOk());
    // A seek may land a little off its target, so 6 s is enough for 6.5 s. The upper bound of 8 s
    // below then shows that the position did not run on.
    ASSERT_TRUE(spinUntil([&] { return events.position >= 6s && !player->state().buffering; }));
    EXPECT_LT(events.position, 8s); // paused where it landed
    EXPECT_FALSE(player->state().playing);
    EXPECT_FALSE(events.ended());

    ASSERT_TRUE(await(player->play()).isOk());
    // From a landing near 6.5 s, reaching 7 s takes real playback and not just the seek.
    ASSERT_TRUE(spinUntil([&] { return events.position >= 7s; }));
    // The demuxer reads ahead; the seek may land past 7 s before libmpv reports its cache at all.
    EXPECT_TRUE(spinUntil([&] { return events.buffer > events.position; }, [&] {
        return QStringLiteral("the cache ahead of the position; cache %1 ms at %2 ms")
            .arg(events.buffer.count()).arg(events.position.count());
    }));
}

TEST_F(MpvPlayerTest, SwitchesAudioAndSubtitleTracksAndAddsASubtitleFile)
{
    auto player = makePlayer(false);
    // The clip must not end while a starved machine works through the steps below.
    ASSERT_TRUE(await(player->setMpvProperty("loop-file", "inf")).isOk());
    ASSERT_TRUE(await(player->open({server.url("/av.ts").toString(), {}})).isOk());
    // Called when a wait times out, so the failure shows the player's state at that moment and not
    // at the start.
    auto state = [&] { return seen(player->state()); };
    // Here the tracks change while it plays; changes during the open are the next cases'.
    ASSERT_TRUE(spinUntil([&] { return player->state().playing; }, state));
    // Four entries: the two fixed choices, auto and no, and then the clip's English and French
    // tracks.
    ASSERT_TRUE(spinUntil([&] { return player->state().audioTracks.size() == 4; }, state));
    const auto& audio = player->state().audioTracks;
    EXPECT_EQ(audio[0].id, "auto");
    EXPECT_EQ(audio[1].id, "no");
    // A copy, so it stays usable when the player's list changes after the switch.
    const PlayerTrack french = trackWithLanguage(audio, "fra");
    ASSERT_NE(french.id, "auto");
    EXPECT_NE(trackWithLanguage(audio, "eng").id, "auto");

    ASSERT_TRUE(await(player->setAudioTrack(french)).isOk());
    ASSERT_TRUE(spinUntil([&] { return player->state().audioTrack.id == french.id; }, state));
    EXPECT_EQ(player->state().audioTrack.language, "fra");
    ASSERT_TRUE(await(player->setAudioTrack(PlayerTrack::none())).isOk());
    ASSERT_TRUE(spinUntil([&] { return player->state().audioTrack.id == "no"; }, state));

    ASSERT_TRUE(await(player->addSubtitleFile(mediaClips().subtitles, "subs.srt")).isOk());
    // Nothing here selects the subtitle: adding a file also makes it the current track, under the
    // title given in the call.
    ASSERT_TRUE(spinUntil([&] { return player->state().subtitleTrack.title == "subs.srt"; }, state));
    const auto& subs = player->state().subtitleTracks;
    // Exactly one entry, so the file was not added a second time.
    EXPECT_EQ(std::count_if(subs.begin(), subs.end(), [](const PlayerTrack& t) { return t.title == "subs.srt"; }), 1);

    ASSERT_TRUE(await(player->setSubtitleTrack(PlayerTrack::none())).isOk());
    ASSERT_TRUE(spinUntil([&] { return player->state().subtitleTrack.id == "no"; }, state));

    // A file that is not there is an error of the call, and the player plays on.
    EXPECT_TRUE(await(player->addSubtitleFile(mediaClips().folder + "/missing.srt", "missing.srt")).isErr());
    EXPECT_TRUE(player->state().playing) << state();
}

// A track chosen or a subtitle file added at any moment of an open: the stream still plays, with
// what was asked for. (libmpv stalls for good when a track changes after the file has loaded and
// before its first frames, and when a new sound track is picked once the short clip has been read
// to its end.)
struct EarlyChangeCase {
    const char* name;
    // When false, the changes are sent right after the open is launched, without waiting for any
    // sign of the file.
    bool onceListed; // when the tracks are listed, which is while libmpv starts the file
    bool audio;
    bool subtitle;
};

class MpvPlayerEarlyChangeTest : public MpvPlayerTest, public ::testing::WithParamInterface<EarlyChangeCase> {};

TEST_P(MpvPlayerEarlyChangeTest, ATrackChangeDuringTheOpenStillPlays)
{
    const EarlyChangeCase c = GetParam();
    auto player = makePlayer(false);
    // The clip must not end while a starved machine works through the steps below.
    ASSERT_TRUE(await(player->setMpvProperty("loop-file", "inf")).isOk());
    auto state = [&] { return seen(player->state()); };
    // The open is launched and not awaited, so the test can act while it is under way. The
    // pointer's optional gets the result once the call has answered.
    auto opened = launch(player->open({server.url("/av.ts").toString(), {}}));
    // A list of four shows that libmpv has found the clip's tracks, which is the moment these
    // cases aim at.
    if (c.onceListed)
        ASSERT_TRUE(spinUntil([&] { return player->state().audioTracks.size() == 4; }, state));
    // The clip's second audio track is the French one.
    std::shared_ptr<std::optional<VoidResult>> audio, subtitle;
    // Only the id is given, because in the cases at once there is no list yet to take a track
    // from. The language checked further down therefore comes from the player's own list.
    if (c.audio)
        audio = launch(player->setAudioTrack(PlayerTrack{"2", std::nullopt, std::nullopt}));
    if (c.subtitle)
        subtitle = launch(player->addSubtitleFile(mediaClips().subtitles, "subs.srt"));
    ASSERT_TRUE(spinUntil([&] { return player->state().playing; }, state));
    // A null pointer means that the case did not make that call, so it counts as answered.
    ASSERT_TRUE(spinUntil([&] { return opened->has_value() && (!audio || audio->has_value()) && (!subtitle || subtitle->has_value()); },
                          [&] { return "every call answered; " + state(); }));
    EXPECT_TRUE((*opened)->isOk());
    if (audio) {
        EXPECT_TRUE((*audio)->isOk());
        // That the call succeeded is not enough: the choice must also be the track in use after
        // the start.
        ASSERT_TRUE(spinUntil([&] { return player->state().audioTrack.language == "fra"; }, state));
    }
    if (subtitle) {
        EXPECT_TRUE((*subtitle)->isOk());
        ASSERT_TRUE(spinUntil([&] { return player->state().subtitleTrack.title == "subs.srt"; }, state));
    }
    // And it plays on.
    const std::chrono::milliseconds at = player->state().position;
    // A playing flag alone could hide a stalled pipeline, so the position has to move after the
    // changes are in place.
    ASSERT_TRUE(spinUntil([&] { return player->state().position > at; }, state));
}

// Two moments, each with the sound track, the subtitle file and both together.
INSTANTIATE_TEST_SUITE_P(Moments, MpvPlayerEarlyChangeTest,
                         ::testing::Values(EarlyChangeCase{"audioAtOnce", false, true, false},
                                           EarlyChangeCase{"subtitleAtOnce", false, false, true},
                                           EarlyChangeCase{"bothAtOnce", false, true, true},
                                           EarlyChangeCase{"audioOnceListed", true, true, false},
                                           EarlyChangeCase{"subtitleOnceListed", true, false, true},
                                           EarlyChangeCase{"bothOnceListed", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A track chosen while one item opens belongs to it: when another item is opened before the first
// played, the choice is dropped (its call says so) and the new item plays its own default track.
TEST_F(MpvPlayerTest, ATrackChosenWhileAnItemOpensIsDroppedWhenAnotherOpens)
{
    auto player = makePlayer(false);
    ASSERT_TRUE(await(player->setMpvProperty("loop-file", "inf")).isOk());
    auto state = [&] { return seen(player->state()); };
    // The query makes two different addresses out of the same clip, so the second open is a new
    // item with the same tracks.
    auto first = launch(player->open({server.url("/av.ts?item=1").toString(), {}}));
    // The clip's second audio track is the French one.
    auto chosen = launch(player->setAudioTrack(PlayerTrack{"2", std::nullopt, std::nullopt}));
    // Nothing is waited for between the three calls, so this open arrives while the choice still
    // belongs to the first item.
    auto second = launch(player->open({server.url("/av.ts?item=2").toString(), {}}));
    ASSERT_TRUE(spinUntil([&] { return chosen->has_value(); }, "the choice answered"));
    EXPECT_TRUE((*chosen)->isErr());
    ASSERT_TRUE(spinUntil([&] { return player->state().playing && player->state().audioTracks.size() == 4; }, state));
    const std::chrono::milliseconds at = player->state().position;
    ASSERT_TRUE(spinUntil([&] { return player->state().position > at; }, state));
    // Checked only after the position has moved, so a choice carried over and applied at the start
    // of playback would show here as fra.
    EXPECT_EQ(player->state().audioTrack.language, "eng") << state();
    // The first open must be answered as well, but either result will do, since another item took
    // its place. Only the second has to succeed.
    ASSERT_TRUE(spinUntil([&] { return first->has_value() && second->has_value(); }, state));
    EXPECT_TRUE((*second)->isOk());
}

// Switching the sound track of a live stream plays on, without a refused seek.
TEST_F(MpvPlayerTest, ATrackSwitchOnALiveStreamSendsNoSeek)
{
    const QByteArray clip = readAll(mediaClips().ts);
    server.route("/live.ts", [clip](const LoopbackRequest& r) {
        LoopbackReply reply = LoopbackReply::bytes(r, clip, false, "video/mp2t");
        // Without a length the reply looks like an endless stream, which goes with the live flag
        // set on the media below.
        reply.sendContentLength = false;
        return reply;
    });
    auto player = makePlayer(false);
    Recorder recorder(*player);
    auto state = [&] { return seen(player->state()); };
    PlayerMedia media{server.url("/live.ts").toString(), {}};
    media.live = true;
    ASSERT_TRUE(await(player->open(media)).isOk());
    ASSERT_TRUE(spinUntil([&] { return player->state().playing && player->state().audioTracks.size() == 4; }, state));
    ASSERT_TRUE(await(player->setAudioTrack(trackWithLanguage(player->state().audioTracks, "fra"))).isOk());
    ASSERT_TRUE(spinUntil([&] { return player->state().audioTrack.language == "fra"; }, state));
    const std::chrono::milliseconds at = player->state().position;
    // Asks for half a second beyond the switch: from 1200 ms, the position must pass 1700 ms.
    // Frames already on their way are less likely to pass for playback.
    ASSERT_TRUE(spinUntil([&] { return player->state().position > at + 500ms; }, state));
    // The clip's own end may come as an error under load; a refused seek is what must not.
    for (const QString& e : recorder.errors)
        EXPECT_FALSE(e.contains("seek", Qt::CaseInsensitive)) << e.toStdString();
}

// The server answers with this status, and its digits must appear in the reported error.
struct RefusalCase {
    const char* name;
    int status;
};

class MpvPlayerRefusalTest : public MpvPlayerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MpvPlayerRefusalTest, ARefusedStreamIsAnErrorWithTheStatusAndNoCredentials)
{
    const RefusalCase c = GetParam();
    // The pattern covers any stream below this path, whose middle parts stand for a user name and
    // a password.
    server.route("/live/someone/secretpw/*", [c](const LoopbackRequest&) { return LoopbackReply::text(c.status, "refused"); });
    auto player = makePlayer(true);
    Recorder events(*player);
    // The open call itself succeeds; the refusal arrives later through errorOccurred. Code that
    // looks only at the call's result would miss it.
    ASSERT_TRUE(await(player->open({server.url("/live/someone/secretpw/7.ts").toString(), {}})).isOk());
    ASSERT_TRUE(spinUntil([&] { return !events.errors.isEmpty(); }));
    // Joined, so that the check for the password covers every message and not just the first.
    const QString all = events.errors.join('\n');
    // One error ends the open, with its cause; nothing played.
    EXPECT_EQ(events.errors.size(), 1) << all.toStdString();
    EXPECT_TRUE(all.startsWith("loading failed: ")) << all.toStdString();
    EXPECT_TRUE(events.playing.isEmpty());
    EXPECT_TRUE(all.contains(QString::number(c.status))) << all.toStdString();
    EXPECT_FALSE(all.contains("secretpw")) << all.toStdString();
    EXPECT_FALSE(events.ended());
}

INSTANTIATE_TEST_SUITE_P(Statuses, MpvPlayerRefusalTest, ::testing::Values(RefusalCase{"notFound", 404}, RefusalCase{"forbidden", 403}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MpvPlayerTest, ADroppedConnectionEndsTheItemEarly)
{
    const QByteArray ts = readAll(mediaClips().ts);
    server.route("/drop.ts", [ts](const LoopbackRequest& r) {
        LoopbackReply reply = LoopbackReply::bytes(r, ts, false, "video/mp2t");
        reply.sendContentLength = false; // a live stream: no length, ends when the server goes
        // A third of the bytes is roughly a third of the playing time, about 3 s of a 10 s clip.
        // The bound of 8 s below therefore has room and still rules out a full play.
        reply.dropAfter = ts.size() / 3;
        return reply;
    });
    auto player = makePlayer(true);
    Recorder events(*player);
    ASSERT_TRUE(await(player->open({server.url("/drop.ts").toString(), {}})).isOk());
    // An error after which nothing plays also ends the wait, so the check below fails at once and
    // not by timeout.
    ASSERT_TRUE(spinUntil([&] { return events.ended() || (!events.errors.isEmpty() && !player->state().playing); }, 60000));
    EXPECT_TRUE(events.ended());
    EXPECT_GT(events.position, 0ms);
    EXPECT_LT(events.position, 8s);
}

TEST_F(MpvPlayerTest, AStalledStreamReportsBuffering)
{
    const QByteArray ts = readAll(mediaClips().ts);
    server.route("/stall.ts", [ts](const LoopbackRequest& r) {
        LoopbackReply reply = LoopbackReply::bytes(r, ts, false, "video/mp2t");
        reply.sendContentLength = false;
        // The server sends the first third and then falls silent with the connection open, so the
        // player sees neither an end nor an error.
        reply.stallAfter = ts.size() / 3;
        return reply;
    });
    auto player = makePlayer(true);
    Recorder events(*player);
    ASSERT_TRUE(await(player->open({server.url("/stall.ts").toString(), {}})).isOk());
    // The position must have moved first; otherwise the buffering before the first frame would
    // satisfy the wait.
    ASSERT_TRUE(spinUntil([&] { return events.position > 0ms && player->state().buffering; }, 60000));
    EXPECT_FALSE(events.ended());
    EXPECT_EQ(events.buffering.first(), true); // no "not buffering" before the pause
    EXPECT_TRUE(events.playing.contains(true)); // it had played before it waited
    player->dispose();
}

TEST_F(MpvPlayerTest, SendsTheRequestHeadersAndLeavesOutMalformedOnes)
{
    auto player = makePlayer(true);
    Recorder events(*player);
    // Written out raw, the line break in the last value would end that header and start a second
    // one, X-Injected. The comma in the first value matters because libmpv takes its header fields
    // as a comma-separated list.
    PlayerMedia media{server.url("/av.ts").toString(),
                      {{"User-Agent", "TavrinTest/1.0 (X11, Linux)"}, {"Referer", "http://example.test/"}, {"X-Bad", "a\r\nX-Injected: 1"}}};
    ASSERT_TRUE(await(player->open(media)).isOk());
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }, 60000));
    // Stops here on an empty list, because first() needs at least one element.
    ASSERT_FALSE(server.requests().isEmpty());
    const LoopbackRequest& first = server.requests().first();
    EXPECT_EQ(first.header("User-Agent"), "TavrinTest/1.0 (X11, Linux)"); // a comma splits nothing
    EXPECT_EQ(first.header("Referer"), "http://example.test/");
    // Two checks for two outcomes: X-Injected would appear if the value went out raw, X-Bad if it
    // went out shortened. The whole header has to be missing.
    EXPECT_TRUE(first.header("X-Injected").isEmpty());
    EXPECT_TRUE(first.header("X-Bad").isEmpty());
}

TEST_F(MpvPlayerTest, SetsAndReadsPropertiesByName)
{
    auto player = makePlayer(false);
    Recorder events(*player);
    // Neither value can be -1, so the wait below passes only after both signals have come.
    double volume = -1, rate = -1;
    QObject::connect(player.get(), &MpvPlayer::volumeChanged, [&](double v) { volume = v; });
    QObject::connect(player.get(), &MpvPlayer::rateChanged, [&](double v) { rate = v; });

    ASSERT_TRUE(await(player->setVolume(35)).isOk());
    ASSERT_TRUE(await(player->setRate(1.5)).isOk());
    ASSERT_TRUE(spinUntil([&] { return volume == 35 && rate == 1.5; }));
    EXPECT_EQ(player->state().volume, 35);

    ASSERT_TRUE(await(player->setMpvProperty("network-timeout", "30")).isOk());
    Result<QString> timeout = await(player->getProperty("network-timeout"));
    ASSERT_TRUE(timeout.isOk());
    // Compared as a number, because the text may be "30" or "30.000000".
    EXPECT_EQ(timeout.value().toDouble(), 30.0);

    EXPECT_TRUE(await(player->setMpvProperty("no-such-property", "1")).isErr());
    EXPECT_TRUE(await(player->getProperty("no-such-property")).isErr());

    ASSERT_TRUE(await(player->open({server.url("/av.ts").toString(), {}})).isOk());
    // The cache state and the width describe an open file, so they are read only once it plays.
    ASSERT_TRUE(spinUntil([&] { return events.position > 0ms; }));
    Result<QVariant> cache = await(player->getPropertyNode("demuxer-cache-state"));
    ASSERT_TRUE(cache.isOk());
    // getPropertyNode keeps the structure of the property, here a map, where getProperty gives
    // text.
    EXPECT_TRUE(cache.value().toMap().contains("cache-end"));
    Result<QString> width = await(player->getProperty("width"));
    ASSERT_TRUE(width.isOk());
    EXPECT_EQ(width.value(), "160");
}

TEST_F(MpvPlayerTest, ADisposedPlayerAnswersEveryCallWithAnErrorAndStaysQuiet)
{
    auto player = makePlayer(false);
    Recorder events(*player);
    ASSERT_TRUE(await(player->open({server.url("/av.ts").toString(), {}})).isOk());
    ASSERT_TRUE(spinUntil([&] { return events.position > 0ms; }));
    // A question in flight when the player goes is answered too.
    QCoro::Task<Result<QString>> inFlight = player->getProperty("time-pos");
    player->dispose();
    EXPECT_TRUE(player->isDisposed());
    // Counted after dispose, so whatever dispose itself reports is left out and only later signals
    // would fail the test.
    const auto before = events.playing.size();
    EXPECT_TRUE(await(std::move(inFlight)).isErr());
    EXPECT_TRUE(await(player->open({server.url("/av.ts").toString(), {}})).isErr());
    EXPECT_TRUE(await(player->seek(1s)).isErr());
    EXPECT_TRUE(await(player->getProperty("volume")).isErr());
    // Delivers events that were already queued, so a late signal has its chance to be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.playing.size(), before);
    player->dispose(); // twice is fine
}

TEST_F(MpvPlayerTest, OpensWaitForTheVideoOutput)
{
    auto player = makePlayer(true);
    Recorder events(*player);
    // Must come before the open, which then waits for videoOutputReady.
    player->holdOpensForVideoOutput();
    QCoro::Task<VoidResult> open = player->open({server.url("/av.ts").toString(), {}});
    // Turns the event loop a few times, so that an open that did not wait could get as far as a
    // request.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_TRUE(events.playing.isEmpty());
    player->videoOutputReady(false); // no render context: the player goes on without one
    EXPECT_TRUE(await(std::move(open)).isOk());
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }, 60000));
}

TEST_F(MpvPlayerTest, TheErrorThatEndsAnOpenCarriesItsCauseAndNoAddress)
{
    // A port where nothing listens: the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port is read while the server still listens, since Qt reports 0 once it is closed.
    const QString address = QStringLiteral("http://127.0.0.1:%1/live/someone/secretpw/14041.ts").arg(closed.serverPort());
    closed.close();
    auto player = makePlayer(true);
    Recorder events(*player);
    ASSERT_TRUE(await(player->open({address, {}})).isOk());
    ASSERT_TRUE(spinUntil([&] { return !events.errors.isEmpty(); }));
    const QString all = events.errors.join('\n');
    EXPECT_EQ(events.errors.size(), 1) << all.toStdString();
    EXPECT_TRUE(all.startsWith("loading failed: ")) << all.toStdString();
    EXPECT_TRUE(all.contains("Connection refused")) << all.toStdString();
    EXPECT_FALSE(all.contains("audio")) << all.toStdString(); // no unrelated warning rides along
    // The message must name the cause but no part of the address: not the host, the scheme, the
    // user or the password.
    for (const char* part : {"127.0.0.1", "http://", "secretpw", "someone"})
        EXPECT_FALSE(all.contains(part)) << part << ": " << all.toStdString();
}

TEST_F(MpvPlayerTest, TheProtocolWhitelistSurvivesNewStreamOptions)
{
    PlayerConfiguration config;
    // tcp is allowed and http is not, so the open can fail only on the scheme of the server's
    // address.
    config.protocolWhitelist = {"file", "tcp"};
    config.options = {{"ao", "null"}};
    MpvPlayer player(config);
    Recorder events(player);
    // What the controller sets before every open.
    ASSERT_TRUE(await(player.setMpvProperty("stream-lavf-o", "reconnect=1,reconnect_streamed=1")).isOk());
    // Setting stream-lavf-o replaces the whole value of that option. The whitelist from the
    // configuration must still hold for the open that follows.
    ASSERT_TRUE(await(player.open({server.url("/av.ts").toString(), {}})).isOk());
    // Playback also ends the wait, so a whitelist that was lost shows up in the checks below.
    ASSERT_TRUE(spinUntil([&] { return !events.errors.isEmpty() || events.position > 0ms; }));
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_TRUE(events.errors.join('\n').contains("whitelist")) << events.errors.join('\n').toStdString();
    // The other half of the rule: the whitelist must not be kept by throwing the new options away.
    Result<QString> options = await(player.getProperty("stream-lavf-o"));
    ASSERT_TRUE(options.isOk());
    EXPECT_TRUE(options.value().contains("reconnect_streamed")) << options.value().toStdString();
}

TEST_F(MpvPlayerTest, AnOpenWaitingForARenderContextGivesUpAfterItsBound)
{
    // Declared before the player, so it is destroyed after it.
    ManualClock clock;
    PlayerConfiguration config;
    config.options = {{"ao", "null"}};
    MpvPlayer player(config, nullptr, clock);
    player.holdOpensForVideoOutput(); // a view took the player, but its window never shows
    auto open = launch(player.open({server.url("/av.ts").toString(), {}}));
    // Tests the bound to the millisecond: one short of it the open is still waiting, and the next
    // one ends it. The answer comes within advance, so no event loop has to run.
    clock.advance(MpvPlayer::videoOutputWaitMs - 1);
    EXPECT_FALSE(open->has_value());
    clock.advance(1);
    ASSERT_TRUE(open->has_value());
    ASSERT_TRUE((*open)->isErr());
    EXPECT_TRUE((*open)->failure().cause->contains("render context"));
    EXPECT_EQ(server.totalRequests(), 0);
}

} // namespace
