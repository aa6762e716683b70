// The player page's state with the real session on a temporary store against the test panel and
// the real playback controller over a recording player, on the manual clock.
#include "features/player/player_screen_state.h"

#include "async_test.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/profile_repository.h"
#include "data/repo/user_data_repository.h"
#include "manual_clock.h"
#include "qt_printers.h"
#include "recording_player.h"
#include "state/session.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QDateTime>
#include <QWindow>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

// One row of the table. The address, kind and series id go into a Playable, and the last three
// fields are what snapshotOf must give back. The test always sets the Playable's own id to "key",
// so "key" in the id column means the address and the series gave no id to use. An empty stem or
// extension is an absent value, not an empty string.
struct SnapshotCase {
    const char* name;
    const char* url;
    MediaKind kind;
    std::optional<QString> seriesId;
    const char* id;
    std::optional<QString> stem;
    std::optional<QString> ext;
};

class SnapshotOfTest : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(SnapshotOfTest, TakesStemAndExtensionFromTheLastPathSegment)
{
    const SnapshotCase c = GetParam();
    Playable p;
    p.id = "key";
    p.title = "T";
    p.url = QUrl(QString::fromUtf8(c.url));
    p.kind = c.kind;
    p.seriesId = c.seriesId;
    const MediaSnapshot s = snapshotOf(p);
    EXPECT_EQ(s.id, QString::fromUtf8(c.id));
    EXPECT_EQ(s.streamId, c.stem);
    EXPECT_EQ(s.ext, c.ext);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.title, "T");
}

// The split is at the last dot of the last path segment: "42.part.mp4" gives "42.part" and "mp4",
// while ".hidden" has nothing before its dot and gives neither. Dots in the query do not count. An
// episode takes the series id "s9" but keeps its own stem "7", and a live channel keeps "key"
// although its address ends in "7.ts". A local file name is percent-decoded, so "The%20End"
// becomes "The End".
INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotOfTest,
    ::testing::Values(SnapshotCase{"film", "http://h/movie/u/p/42.mkv", MediaKind::movie, {}, "42", "42", "mkv"},
                      SnapshotCase{"lastDotCounts", "http://h/movie/u/p/42.part.mp4", MediaKind::movie, {}, "42.part", "42.part", "mp4"},
                      SnapshotCase{"queryIgnored", "http://h/movie/u/p/42.ts?token=a.b", MediaKind::movie, {}, "42", "42", "ts"},
                      SnapshotCase{"dotAtTheStart", "http://h/movie/.hidden", MediaKind::movie, {}, "key", {}, {}},
                      SnapshotCase{"noExtension", "http://h/movie/u/p/42", MediaKind::movie, {}, "key", {}, {}},
                      SnapshotCase{"noAddress", "", MediaKind::movie, {}, "key", {}, {}},
                      SnapshotCase{"episodeTakesTheSeries", "http://h/series/u/p/7.mkv", MediaKind::series, QString("s9"), "s9", "7", "mkv"},
                      SnapshotCase{"liveHasNone", "http://h/live/u/p/7.ts", MediaKind::live, {}, "key", {}, {}},
                      SnapshotCase{"localFile", "file:///home/me/Films/The%20End.mp4", MediaKind::movie, {}, "The End", "The End", "mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected values are text because mpv options are set as text, so the number format counts
// too: "32" has no decimals and "43.2" keeps its one.
struct LookCase {
    const char* name;
    SubtitleSize size;
    SubtitleBackground background;
    bool shadow;
    const char* fontSize;
    const char* backColor;
    const char* shadowOffset;
};

class SubtitleLookTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(SubtitleLookTest, MapsTheSettingsToLibmpvOptions)
{
    const LookCase c = GetParam();
    AppSettings settings;
    settings.subtitleSize = c.size;
    settings.subtitleBackground = c.background;
    settings.subtitleShadow = c.shadow;
    QMap<QString, QString> o;
    // Gathering the pairs in a map makes the test independent of their order. An option that is
    // left out reads back as an empty string and fails its comparison below.
    for (const auto& [k, v] : SubtitleLook::of(settings).mpvOptions())
        o.insert(k, v);
    EXPECT_EQ(o.value("sub-font-size"), c.fontSize);
    EXPECT_EQ(o.value("sub-back-color"), c.backColor);
    EXPECT_EQ(o.value("sub-shadow-offset"), c.shadowOffset);
    // The margins and the text colour are the same in each row, so none of the three settings may
    // change them.
    EXPECT_EQ(o.value("sub-margin-x"), "16");
    EXPECT_EQ(o.value("sub-margin-y"), "24");
    EXPECT_EQ(o.value("sub-color"), "#FFFFFFFF");
}

// The alpha byte comes first in these colours: 00 shows no box, AA is 170 of 255 and lets the
// picture through, FF is opaque. The shadow setting only moves the offset between 0 and 2.
INSTANTIATE_TEST_SUITE_P(
    Table, SubtitleLookTest,
    ::testing::Values(LookCase{"small", SubtitleSize::small, SubtitleBackground::none, false, "24", "#00000000", "0"},
                      LookCase{"medium", SubtitleSize::medium, SubtitleBackground::translucent, true, "32", "#AA000000", "2"},
                      LookCase{"large", SubtitleSize::large, SubtitleBackground::solid, true, "43.2", "#FF000000", "2"},
                      LookCase{"huge", SubtitleSize::huge, SubtitleBackground::translucent, false, "56", "#AA000000", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

class PlayerScreenStateTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // WarningTexts prints the log when it fails, so it must hold lines of the running test
        // only.
        log().clear();
        // The clock is given microseconds, hence the factor of 1000 on the milliseconds. Its
        // advance() calls below take milliseconds.
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        // The user name and password here must match those of the profile below. The limit of one
        // connection is checked again once the session is ready, because the download hold tests
        // run under it.
        panel = std::make_unique<TestPanel>(PanelOptions{.user = "u", .password = "p", .live = 5, .movies = 3, .series = 1, .maxConnections = 1});
        ASSERT_TRUE(panel->listen());
        SessionOptions options;
        options.clock = clock.get();
        options.appSupportFolder = path();
        session = std::make_unique<Session>(options);
        await(session->start());
        Profile p;
        p.id = "playerprof";
        p.name = "Player";
        p.kind = PlaylistKind::xtream;
        p.baseUrl = QUrl(panel->baseUrl());
        p.username = "u";
        p.password = "p";
        p.createdAt = LocalDateTime::now(*clock);
        // The profile is stored before the session switches to it. The phase, the downloads and
        // the account asserted next are there only after that switch.
        ASSERT_TRUE(await(session->profiles().save(p)).isOk());
        await(session->use(p));
        ASSERT_EQ(session->phase(), SessionPhase::ready);
        ASSERT_TRUE(session->downloads());
        ASSERT_EQ(session->account()->maxConnections, std::optional<qint64>(1));
        auto listed = await(session->catalog().channels());
        ASSERT_TRUE(listed.isOk());
        // The tests use this list both as the zapping list and through live(index), so an index
        // means the same channel in both places.
        channels = QList<Channel>(listed.value().begin(), listed.value().end());
        ASSERT_EQ(channels.size(), 5);
    }
    void TearDown() override
    {
        // The screen was built on the session and must go before the session is disposed.
        screen.reset();
        // TearDown runs even when an assertion in SetUp failed, for instance before the session
        // was made.
        if (session) {
            session->dispose();
            // The condition is never true, so this simply waits out its limit and lets work left
            // over from dispose() finish before the members are destroyed.
            spinUntil([] { return false; }, 50);
        }
    }

    // Builds and starts a screen with a recording player in place of the real one. In a second
    // call the new screen is constructed before the assignment destroys the old one, so tests that
    // open twice close the first screen beforehand.
    PlayerScreenState& open(const Playable& p, std::optional<QList<Channel>> list = std::nullopt, std::optional<int> index = std::nullopt)
    {
        PlayerScreenState::Options o;
        o.clock = clock.get();
        o.acceleratedVideo = true;
        // The caller of the factory owns the player. The fixture keeps a plain pointer to play the
        // player's part, and it is good only as long as that owner keeps the player alive.
        o.factory = [this](const PlayerConfiguration& c) {
            auto made = std::make_unique<RecordingPlayer>(c);
            player = made.get();
            return made;
        };
        o.trace = [this](const QString& step) { steps << step; };
        // Samples the state at the moment fullscreen is left. After close() has returned, the
        // order of its steps could no longer be told from these values.
        o.leaveFullscreen = [this] {
            // Everything before it has happened by now.
            disposedAtFullscreen = player->disposed;
            heldAtFullscreen = session->downloads()->isHeld();
        };
        screen = std::make_unique<PlayerScreenState>(*session, p, list, index, o);
        screen->start();
        // Lets the work queued by start() run, so that a test finds the player made and its media
        // opened when this returns.
        clock->settle();
        return *screen;
    }

    // The id stays "movie:42" whatever the address, which is the key the tests use for resume
    // points. The recording player only notes an address, so nothing has to answer there.
    Playable film(const QString& url = "http://127.0.0.1:1/movie/u/p/42.mkv") const
    {
        Playable p;
        p.id = "movie:42";
        p.title = "Film 42";
        p.url = QUrl(url);
        p.duration = 90min;
        return p;
    }

    // The index must be within the five channels loaded in SetUp.
    Playable live(int index) const { return Playable::liveChannel(channels[index], session->catalog().client()); }

    // Keeps the player reporting progress while time passes.
    void run(qint64 ms)
    {
        // Time moves in steps of at most 500 ms, and the position is reported before the clock
        // moves. From 10 min, run(5000) makes ten steps, and the tenth reports 10 min 5 s just
        // before the clock reaches five seconds, so a save due then sees the full 5 s. The other
        // order would leave it at 4.5 s. While the player is not playing, time passes without a
        // report.
        while (ms > 0) {
            const qint64 step = std::min<qint64>(ms, 500);
            if (player->st.playing)
                player->reportPosition(player->st.position + std::chrono::milliseconds(step));
            clock->advance(step);
            ms -= step;
        }
    }

    UserDataRepository& data() const { return session->userData(); }

    // Members are destroyed in reverse order, so the clock outlives the session and the screen,
    // which were both given a plain pointer to it.
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<Session> session;
    QList<Channel> channels;
    std::unique_ptr<PlayerScreenState> screen;
    RecordingPlayer* player = nullptr;
    QStringList steps;
    // Both flags start at the opposite of what the tests expect, so a leaveFullscreen that was not
    // called in a test cannot pass for one that was.
    bool disposedAtFullscreen = false;
    bool heldAtFullscreen = true;
};

// An empty startsAt means that playback begins at the start, with no resume point handed to the
// controller.
struct ResumeCase {
    const char* name;
    std::optional<std::chrono::milliseconds> saved;
    bool startOver;
    std::optional<std::chrono::milliseconds> startsAt;
};

// The fixture already is a gtest Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class PlayerScreenResumeTest : public PlayerScreenStateTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(PlayerScreenResumeTest, StartsFromAResumablePointOnly)
{
    const ResumeCase c = GetParam();
    // The point has to be in the store before open(), since the screen looks for it when it
    // starts. It is saved under the id that film() uses.
    if (c.saved)
        data().saveResume("movie:42", QString("Film 42"), *c.saved, 90min);
    Playable p = film();
    p.startOver = c.startOver;
    open(p);
    ASSERT_TRUE(screen->controller()->playable());
    EXPECT_EQ(screen->controller()->playable()->resumeFrom, c.startsAt);
}

// Having a saved point is not enough: 40 s into 90 min is dropped, while 30 min is used. With
// startOver the same 30 min is ignored.
INSTANTIATE_TEST_SUITE_P(Table, PlayerScreenResumeTest,
                         ::testing::Values(ResumeCase{"nothingSaved", {}, false, {}},
                                           ResumeCase{"fortySecondsIsTooEarly", 40s, false, {}},
                                           ResumeCase{"thirtyOfNinetyMinutes", 30min, false, 30min},
                                           ResumeCase{"startOverIgnoresIt", 30min, true, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the downloads are held depends on the address: the file leaves them running, and the
// same film from an http address holds them until close().
TEST_F(PlayerScreenStateTest, AFileTakesNoHoldAStreamHoldsUntilClose)
{
    open(film("file:///tmp/downloads/42.mkv"));
    EXPECT_FALSE(screen->holdsDownloads());
    EXPECT_FALSE(session->downloads()->isHeld());
    screen->close();

    open(film());
    EXPECT_TRUE(screen->holdsDownloads());
    EXPECT_TRUE(session->downloads()->isHeld());
    screen->close();
    EXPECT_FALSE(session->downloads()->isHeld());
    // The flag was sampled inside the fullscreen callback, so the hold was already released at
    // that step and not merely by the time close() returned.
    EXPECT_FALSE(heldAtFullscreen);
}

TEST_F(PlayerScreenStateTest, SavesAFilmEveryFiveSecondsAndOnCloseBeforeTheControllerGoes)
{
    open(film());
    player->reportDuration(90min);
    // run() reports positions only while the player says it is playing, so this has to come before
    // it.
    player->reportPlaying(true);
    player->reportPosition(10min);
    run(5000);
    std::optional<ResumePoint> saved = data().resumeFor("movie:42");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->position, 10min + 5s);
    EXPECT_EQ(saved->duration, 90min);
    EXPECT_EQ(saved->label, QString("Film 42"));

    // Focus lost: saved at once.
    player->reportPosition(20min);
    // The store is read straight after the call, without moving the clock, so the save may not
    // wait for the next five-second turn.
    screen->applicationStateChanged(int(Qt::ApplicationInactive));
    EXPECT_EQ(data().resumeFor("movie:42")->position, 20min);
    EXPECT_EQ(player->callsNamed("playOrPause").size(), 0); // a focus loss does not pause
    // Minimised: saved and paused.
    player->reportPosition(21min);
    // The save is checked before settle() and the pause after it, because the command reaches the
    // player through queued work. The recording player does not change its playing state on
    // playOrPause, so the test counts calls instead.
    screen->windowVisibilityChanged(int(QWindow::Minimized));
    EXPECT_EQ(data().resumeFor("movie:42")->position, 21min);
    clock->settle();
    EXPECT_EQ(player->callsNamed("playOrPause").size(), 1);

    player->reportPosition(30min);
    // Drops what was traced before, so that the comparison covers the steps of close() alone.
    steps.clear();
    screen->close();
    // The save has to come while the controller still exists, and fullscreen is left last. The
    // clock has not moved since 30 min was reported, so the 30 min found below can only come from
    // the save in close().
    EXPECT_EQ(steps, (QStringList{"release", "save", "dispose", "fullscreen"}));
    EXPECT_TRUE(disposedAtFullscreen);
    EXPECT_EQ(data().resumeFor("movie:42")->position, 30min);
    EXPECT_FALSE(screen->resumeTimerRunning());
}

TEST_F(PlayerScreenStateTest, ALiveChannelNeverSavesAndZappingWraps)
{
    open(live(4), channels, 4);
    EXPECT_FALSE(screen->resumeTimerRunning());
    EXPECT_TRUE(screen->canZap());
    player->reportPlaying(true);
    player->reportPosition(5s);
    // Twenty seconds would be four periodic saves for a film.
    run(20'000);
    EXPECT_TRUE(data().continueWatching().isEmpty());

    // From index 4 of five, one step on gives 0, and from 0 one step back gives 4, never an index
    // outside the list.
    screen->zap(+1); // past the last: the first
    EXPECT_EQ(screen->channelIndex(), 0);
    EXPECT_EQ(screen->playable().channel->streamId, channels[0].streamId);
    // The channel counts as recent as soon as zap() returns, while the player's open needs the
    // settle() below.
    EXPECT_TRUE(data().recentChannelIds().contains(channels[0].streamId));
    clock->settle();
    EXPECT_EQ(player->opened.last().uri, live(0).url.toString());
    screen->zap(-1); // before the first: the last
    EXPECT_EQ(screen->channelIndex(), 4);
    EXPECT_TRUE(data().recentChannelIds().contains(channels[4].streamId));
    EXPECT_TRUE(data().continueWatching().isEmpty());

    // The favourite of the channel on screen.
    EXPECT_EQ(screen->favouriteState(), std::optional<bool>(false));
    screen->toggleFavourite();
    EXPECT_EQ(screen->favouriteState(), std::optional<bool>(true));
    EXPECT_TRUE(data().isFavourite(MediaKind::live, channels[4].streamId));
}

TEST_F(PlayerScreenStateTest, NoZappingWithOneChannelOrAFilm)
{
    open(live(2), QList<Channel>{channels[2]}, 0);
    EXPECT_FALSE(screen->canZap());
    // In a list of one, a wrapped step would land on the same channel. Counting the opens shows
    // that zap() does not even reload it.
    const int opens = player->callsNamed("open").size();
    screen->zap(1);
    clock->settle();
    EXPECT_EQ(player->callsNamed("open").size(), opens);
    EXPECT_EQ(screen->channelIndex(), 0);
    screen->close();

    // Five channels and a valid index are passed on purpose: a film cannot be zapped even when a
    // list is there.
    open(film(), channels, 1);
    EXPECT_FALSE(screen->canZap());
    EXPECT_EQ(screen->favouriteState(), std::nullopt);
}

TEST_F(PlayerScreenStateTest, RemembersOnStartAndAgainWithTheAddressThatPlayed)
{
    Playable p = film("http://127.0.0.1:1/live/u/p/9.ts");
    p.id = "catchup:9";
    // The kind decides and not the "live" in the path: as a live channel, this address would give
    // a snapshot without stem or extension.
    p.kind = MediaKind::movie;
    p.alternateUrl = QUrl("http://127.0.0.1:1/live/u/p/9.m3u8");
    open(p);
    std::optional<MediaSnapshot> s = data().snapshotFor("catchup:9");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ext, QString("ts"));
    EXPECT_EQ(s->streamId, QString("9"));

    // The first address fails; the alternate plays.
    player->reportError("loading failed: tcp: Connection to <address> failed: Connection refused");
    // The alternate is not expected at once; three seconds leave room for the wait before it is
    // tried.
    clock->advance(3000);
    ASSERT_EQ(player->opened.last().uri, "http://127.0.0.1:1/live/u/p/9.m3u8");
    // Opening the alternate is not enough to remember it. The snapshot keeps "ts" until the player
    // reports playing and a position, and then turns to "m3u8".
    EXPECT_EQ(data().snapshotFor("catchup:9")->ext, QString("ts"));
    player->reportPlaying(true);
    player->reportPosition(2s);
    EXPECT_EQ(data().snapshotFor("catchup:9")->ext, QString("m3u8"));
}

TEST_F(PlayerScreenStateTest, AppliesTheSubtitleLookAndFollowsASettingsChange)
{
    open(film());
    // These are the values of the "medium" row in the table above, reached here with settings no
    // test has changed.
    EXPECT_EQ(player->lastSet("sub-font-size"), QString("32"));
    EXPECT_EQ(player->lastSet("sub-back-color"), QString("#AA000000"));
    // Counts the property sets of all names, so a refresh that repeated the same values would show
    // up as a higher number.
    const int sets = player->sets().size();
    screen->refreshSubtitleLook(); // unchanged: nothing set again
    EXPECT_EQ(player->sets().size(), sets);

    AppSettings changed = session->settings();
    changed.subtitleSize = SubtitleSize::huge;
    changed.subtitleBackground = SubtitleBackground::solid;
    await(session->updateSettings(changed));
    player->reportPosition(1s); // any change of the controller rebuilds
    clock->settle();
    EXPECT_EQ(player->lastSet("sub-font-size"), QString("56"));
    EXPECT_EQ(player->lastSet("sub-back-color"), QString("#FF000000"));
}

TEST_F(PlayerScreenStateTest, WarningTexts)
{
    open(live(0));
    EXPECT_FALSE(screen->warningText().isValid());
    // Replaces the whole map, including the small default picture size. "no" is how mpv reports
    // that no hardware decoder is in use.
    player->answers = {{"hwdec-current", "no"}, {"width", "2560"}, {"height", "1440"}};
    player->reportPlaying(true);
    run(6000);
    // The warning is a translation key with its arguments, not finished text. An invalid value, as
    // checked before playback, means there is no warning.
    const QVariantMap w = screen->warningText().toMap();
    ASSERT_EQ(w.value("key").toString(), "player.softwareWarning") << log().text().toStdString();
    EXPECT_EQ(w.value("args").toMap().value("resolution").toString(), "2560x1440");
}

} // namespace

namespace {

// Offline viewing of a finished download from the failure page: no profile, no user data.
class PlayerScreenWithoutProfileTest : public TempDirTest {};

TEST_F(PlayerScreenWithoutProfileTest, PlaysADownloadedFileAndClosesWithoutUserData)
{
    log().clear();
    ManualClock clock(QDateTime::currentMSecsSinceEpoch() * 1000);
    SessionOptions options;
    options.clock = &clock;
    options.appSupportFolder = path();
    Session session(options);
    // The store is empty, so start() finds no profile to use and the session does not become
    // ready.
    await(session.start());
    ASSERT_NE(session.phase(), SessionPhase::ready);
    ASSERT_EQ(session.userDataOrNull(), nullptr);

    RecordingPlayer* player = nullptr;
    // The options capture locals by reference, so those locals are declared before the screen and
    // outlive it.
    PlayerScreenState::Options o;
    o.clock = &clock;
    o.acceleratedVideo = true;
    o.factory = [&player](const PlayerConfiguration& c) {
        auto made = std::make_unique<RecordingPlayer>(c);
        player = made.get();
        return made;
    };
    bool leftFullscreen = false;
    o.leaveFullscreen = [&leftFullscreen] { leftFullscreen = true; };
    Playable p;
    p.id = "movie:42";
    p.title = "Film 42";
    // No such file is created, because the recording player only notes what it is asked to open.
    p.url = QUrl::fromLocalFile(path() + "/42.mkv");
    p.duration = 90min;
    {
        // The inner block destroys the screen before the session it was built on is disposed.
        PlayerScreenState screen(session, p, std::nullopt, std::nullopt, o);
        screen.start();
        clock.settle();
        ASSERT_EQ(player->opened.size(), 1);
        EXPECT_EQ(screen.controller()->playable()->resumeFrom, std::nullopt);
        EXPECT_FALSE(screen.holdsDownloads());
        player->reportDuration(90min);
        player->reportPlaying(true);
        player->reportPosition(10min);
        clock.advance(5000); // the periodic save finds nowhere to write and does no harm
        EXPECT_EQ(screen.favouriteState(), std::nullopt);
        screen.close();
        EXPECT_TRUE(player->disposed);
        EXPECT_TRUE(leftFullscreen);
    }
    session.dispose();
    spinUntil([] { return false; }, 20);
}

} // namespace

TEST_F(PlayerScreenStateTest, TheProgrammeLineFollowsTheChannelAfterASwitch)
{
    open(live(1), channels, 1);
    int changes = 0;
    // Counting starts before the switch, so both the change of channel and the later arrival of
    // its programme line are included in the two expected below.
    QObject::connect(screen.get(), &PlayerScreenState::playableChanged, [&] { ++changes; });
    screen->zap(+1);
    EXPECT_EQ(screen->playable().channel->streamId, channels[2].streamId);
    // The guide of the new channel comes from the panel; its programme on now goes under the name.
    ASSERT_TRUE(spinUntil([&] {
        // The guide comes from the panel over a real connection, while work on the manual clock
        // moves only when told to, so each round has to drive both.
        clock->settle();
        return !screen->subtitle().isEmpty();
    }, 20000)) << "no programme line after the switch";
    EXPECT_GE(changes, 2);
    const QString first = screen->subtitle();

    // Back to a channel whose guide is known by now: the line is there at once.
    screen->zap(-1);
    // Nothing is awaited between this switch and the check, so the line must come from the guide
    // already loaded, not from a new request.
    screen->zap(+1);
    EXPECT_EQ(screen->subtitle(), first);
}
