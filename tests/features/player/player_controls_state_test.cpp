// The player controls' decisions over the real playback controller and a recording player, on
// the manual clock: hiding, the key table, the menus, statistics and loading a subtitle file.
#include "features/player/player_controls_state.h"

#include "core/log.h"
#include "manual_clock.h"
#include "qt_printers.h"
#include "recording_player.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

using A = PlayerKeyAction;

// One row of the key table: the pressed key, the circumstances it is pressed in, and the decision
// expected. `picture` is true when the picture has the focus and false when one of the controls
// has it.
struct KeyCase {
    const char* name;
    int key;
    bool repeat;
    bool picture;
    bool fullscreen;
    bool channels;
    // The action, then a flag that is false only in the two rows with a repeated key. Rows that
    // expect notHandled for a fresh key still carry true, so the flag does not say whether the key
    // was used up.
    PlayerKeyDecision decision;
};

class PlayerKeyTableTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PlayerKeyTableTest, DecidesTheAction)
{
    const KeyCase c = GetParam();
    // `channels` fills the last two arguments alike, so a row has both neighbouring channels or
    // neither. KeysReachTheControllerAndShowTheControls covers the case where only the previous
    // channel is set.
    EXPECT_EQ(decidePlayerKey(c.key, c.repeat, c.picture, c.fullscreen, c.channels, c.channels), c.decision);
}

// The same key appears in several rows because the focus decides: Left on a control is passed on,
// while Left on the picture skips back. Each name becomes part of a gtest test name, so it must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayerKeyTableTest,
    ::testing::Values(
        KeyCase{"spaceOnPicture", Qt::Key_Space, false, true, false, false, {A::playPause, true}},
        KeyCase{"spaceOnAControl", Qt::Key_Space, false, false, false, false, {A::playPause, true}},
        KeyCase{"mediaPlayPause", Qt::Key_MediaTogglePlayPause, false, false, false, false, {A::playPause, true}},
        KeyCase{"repeatIsIgnored", Qt::Key_Space, true, true, false, false, {A::notHandled, false}},
        KeyCase{"repeatedArrowIsIgnored", Qt::Key_Right, true, true, false, false, {A::notHandled, false}},
        KeyCase{"pageUpWithChannels", Qt::Key_PageUp, false, true, false, true, {A::previousChannel, true}},
        KeyCase{"pageUpOnAFilmIsHandled", Qt::Key_PageUp, false, true, false, false, {A::nothing, true}},
        KeyCase{"channelUp", Qt::Key_ChannelUp, false, false, false, true, {A::previousChannel, true}},
        KeyCase{"pageDownWithChannels", Qt::Key_PageDown, false, false, false, true, {A::nextChannel, true}},
        KeyCase{"channelDownWithout", Qt::Key_ChannelDown, false, true, false, false, {A::nothing, true}},
        KeyCase{"f11", Qt::Key_F11, false, false, true, false, {A::toggleFullscreen, true}},
        KeyCase{"escapeOnAControl", Qt::Key_Escape, false, false, true, false, {A::leaveControls, true}},
        KeyCase{"goBackOnAControl", Qt::Key_Back, false, false, false, false, {A::leaveControls, true}},
        KeyCase{"arrowOnAControlPassesOn", Qt::Key_Left, false, false, false, false, {A::notHandled, true}},
        KeyCase{"enterOnAControlPassesOn", Qt::Key_Return, false, false, false, false, {A::notHandled, true}},
        KeyCase{"select", Qt::Key_Select, false, true, false, false, {A::enterControls, true}},
        KeyCase{"enter", Qt::Key_Return, false, true, false, false, {A::enterControls, true}},
        KeyCase{"numpadEnter", Qt::Key_Enter, false, true, false, false, {A::enterControls, true}},
        KeyCase{"right", Qt::Key_Right, false, true, false, false, {A::skipForward, true}},
        KeyCase{"left", Qt::Key_Left, false, true, false, false, {A::skipBack, true}},
        KeyCase{"up", Qt::Key_Up, false, true, false, false, {A::volumeUp, true}},
        KeyCase{"down", Qt::Key_Down, false, true, false, false, {A::volumeDown, true}},
        KeyCase{"escapeInFullscreen", Qt::Key_Escape, false, true, true, false, {A::exitFullscreen, true}},
        KeyCase{"escapeInAWindow", Qt::Key_Escape, false, true, false, false, {A::back, true}},
        KeyCase{"goBackOnThePicture", Qt::Key_Back, false, true, false, false, {A::notHandled, true}},
        KeyCase{"otherKeyOnThePicture", Qt::Key_A, false, true, false, false, {A::notHandled, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// A time in milliseconds and the text the player shows for it.
struct TimeCase {
    const char* name;
    qint64 ms;
    const char* text;
};

class PlayerTimeFormatTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(PlayerTimeFormatTest, Formats)
{
    EXPECT_EQ(formatPlayerTime(std::chrono::milliseconds(GetParam().ms)), QString::fromUtf8(GetParam().text));
}

// Fractions of a second are cut, not rounded: 307'900 ms is 307 s, so 05:07, and 3'599'999 ms
// stays 59:59 instead of becoming an hour. Hours appear only from one hour on and without a
// leading zero: 3'907'000 ms is 1 h, 5 min and 7 s. A negative time loses its sign.
INSTANTIATE_TEST_SUITE_P(Table, PlayerTimeFormatTest,
                         ::testing::Values(TimeCase{"zero", 0, "00:00"}, TimeCase{"minutes", 307'900, "05:07"},
                                           TimeCase{"justUnderAnHour", 3'599'999, "59:59"}, TimeCase{"hours", 3'907'000, "1:05:07"},
                                           TimeCase{"negative", -65'000, "01:05"}, TimeCase{"long", 36'000'000, "10:00:00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A film of 90 minutes unless told otherwise. Passing std::nullopt gives one of unknown length,
// which the picture menu test needs because such a film is not seekable.
Playable film(std::optional<std::chrono::milliseconds> duration = 5400s)
{
    Playable p;
    p.id = "movie:1";
    p.title = "A Film";
    p.url = QUrl("http://127.0.0.1:8080/movie/u/p/1.mkv");
    p.duration = duration;
    return p;
}

// A live channel without a duration. With no cache window reported it is not seekable, so the skip
// keys send no seek and the picture menu leaves out the speeds.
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

// Answers the dialog as the test says.
class ScriptedDialog : public OpenFileDialog {
public:
    // Has three outcomes: Err is a dialog that failed, Ok with an empty optional is a cancel, and
    // Ok with a string is a chosen file. The default is a cancel, so a test that sets nothing
    // loads nothing.
    Result<std::optional<QString>> answer = Ok{std::optional<QString>()};
    QStringList titles;
    // Notes the title before answering, so a test can check what the dialog was opened with. The
    // answer is copied out and stays in place for later calls until the test replaces it.
    QCoro::Task<Result<std::optional<QString>>> openFile(QString title, QStringList) override
    {
        titles << title;
        co_return answer;
    }
};

// Runs the real controller and the real controls state against a recording player and a manual
// clock. A test feeds in player reports and time, then reads the controls' state, their signals
// and the calls the player recorded.
class PlayerControlsStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is shared by the whole process. Clearing it keeps a warning from an earlier test
        // from satisfying the search in the subtitle test.
        log().clear();
        controller = std::make_unique<PlaybackController>(
            AppSettings{}, clock,
            [this](const PlayerConfiguration& c) {
                auto p = std::make_unique<RecordingPlayer>(c);
                // The raw pointer has to be taken before the return hands ownership to the
                // controller. It lets the test drive the player but does not keep it alive.
                player = p.get();
                return p;
            },
            true);
        controls = std::make_unique<PlayerControlsState>(controller.get(), clock);
        dialog = std::make_shared<ScriptedDialog>();
        controls->setDialog(dialog);
    }
    void TearDown() override
    {
        // The controls were given a plain pointer to the controller, so they go first, before the
        // controller is disposed of.
        controls.reset();
        controller->dispose();
    }

    void load(const Playable& p)
    {
        controller->load(p);
        clock.settle();
    }
    // Brings a loaded item into the playing phase. ASSERT_EQ leaves only this helper, so if the
    // phase is wrong the failure is recorded but the calling test runs on.
    void play()
    {
        player->reportPlaying(true);
        player->reportPosition(1s);
        ASSERT_EQ(controller->phase(), PlaybackPhase::playing);
    }

    // Moves time on while the player keeps reporting progress, so the stall watchdog stays calm.
    void run(qint64 ms)
    {
        // Steps are at most 500 ms, the last one shorter: 7999 ms is fifteen steps of 500 and one
        // of 499. The time adds up exactly, which the checks at the edge of the hide delay rely
        // on.
        while (ms > 0) {
            const qint64 step = std::min<qint64>(ms, 500);
            // The position moves by the same amount as the clock, and only while the player
            // reports playing. A paused or buffering player must not appear to make progress.
            if (player->st.playing)
                player->reportPosition(player->st.position + std::chrono::milliseconds(step));
            clock.advance(step);
            ms -= step;
        }
    }

    // Declared first and so destroyed last, after the controller and the controls that were built
    // with it.
    ManualClock clock;
    std::unique_ptr<PlaybackController> controller;
    RecordingPlayer* player = nullptr;
    std::unique_ptr<PlayerControlsState> controls;
    // Shared with the controls, so a test can change the answer between two picks.
    std::shared_ptr<ScriptedDialog> dialog;
};

// The timer runs for 8 s and looks at the phase only when it runs out. If playback is not under
// way then, the controls stay and the timer is not started again.
TEST_F(PlayerControlsStateTest, HidesAfterEightSecondsOnlyWhilePlaying)
{
    load(film());
    player->reportBuffering(true);
    run(8000);
    EXPECT_TRUE(controls->isVisible());
    // Once the timer has run out in another phase, playing alone does not hide the controls...
    player->reportBuffering(false);
    play();
    // Well over twice the hide delay, so a timer started again by the change to playing would have
    // shown itself.
    run(20'000);
    EXPECT_TRUE(controls->isVisible());
    EXPECT_FALSE(controls->hideTimerRunning());
    // ...the next interaction starts the 8 s again.
    controls->show();
    // Checks both sides of the limit: still visible at 7999 ms, hidden at 8000 ms.
    run(7999);
    EXPECT_TRUE(controls->isVisible());
    run(1);
    EXPECT_FALSE(controls->isVisible());

    // Paused: stays.
    controls->show();
    player->reportPlaying(false);
    ASSERT_EQ(controller->phase(), PlaybackPhase::paused);
    run(30'000);
    EXPECT_TRUE(controls->isVisible());
}

TEST_F(PlayerControlsStateTest, ThePointerRestingOnTheControlsKeepsThemUp)
{
    load(film());
    play();
    controls->setPointerOnControls(true);
    // Each round ends just as the timer runs out. With the pointer on the controls it starts over,
    // unlike the buffering case above, where it stops.
    for (int i = 0; i < 3; ++i) {
        run(8000);
        EXPECT_TRUE(controls->isVisible());
        EXPECT_TRUE(controls->hideTimerRunning());
    }
    // Off the controls, the running count hides them.
    controls->setPointerOnControls(false);
    run(8000);
    EXPECT_FALSE(controls->isVisible());
}

TEST_F(PlayerControlsStateTest, AnOpenMenuKeepsTheTimerRunningAndAFocusedControlGoesBackToThePicture)
{
    load(film());
    play();
    // A spy counts only what is emitted after it was made, so it has to exist before the timer can
    // run out.
    QSignalSpy toPicture(controls.get(), &PlayerControlsState::returnToPictureRequested);
    // Focus that is neither on the picture nor on a control, as with an open menu. Each time the
    // timer runs out it starts over, so the controls can still hide once the menu has closed.
    controls->setFocusPlace(PlayerControlsState::FocusPlace::elsewhere);
    for (int i = 0; i < 4; ++i) {
        run(8000);
        EXPECT_TRUE(controls->isVisible());
        EXPECT_TRUE(controls->hideTimerRunning());
    }
    // A focused control does not hold the controls up. They hide, and the view is asked once to
    // move the focus to the picture so that it does not stay on something hidden.
    controls->setFocusPlace(PlayerControlsState::FocusPlace::control);
    run(8000);
    EXPECT_FALSE(controls->isVisible());
    EXPECT_EQ(toPicture.size(), 1);

    // A tap shows them and restarts the timer; another tap hides them.
    controls->setFocusPlace(PlayerControlsState::FocusPlace::picture);
    controls->toggle();
    EXPECT_TRUE(controls->isVisible());
    // No time has passed since the first toggle, so it is this call that hides the controls, not
    // the timer.
    controls->toggle();
    EXPECT_FALSE(controls->isVisible());
}

TEST_F(PlayerControlsStateTest, KeysReachTheControllerAndShowTheControls)
{
    load(channel());
    play();
    // Hides the controls first, so that seeing them after the key proves the key brought them up.
    run(8000);
    ASSERT_FALSE(controls->isVisible());

    // Arrow Left on live without a cache window: the controller ignores it, the controls show.
    EXPECT_TRUE(controls->handleKey(Qt::Key_Left, false));
    clock.settle();
    EXPECT_TRUE(controls->isVisible());
    EXPECT_TRUE(player->callsNamed("seek").isEmpty());

    // Only the call is recorded here; no paused state is reported back. The phase stays playing,
    // which the hiding further down depends on.
    EXPECT_TRUE(controls->handleKey(Qt::Key_Space, false));
    clock.settle();
    EXPECT_EQ(player->callsNamed("playOrPause").size(), 1);

    EXPECT_TRUE(controls->handleKey(Qt::Key_Down, false));
    EXPECT_TRUE(controls->handleKey(Qt::Key_Down, false));
    EXPECT_TRUE(controls->handleKey(Qt::Key_Up, false));
    EXPECT_TRUE(controls->handleKey(Qt::Key_Up, false));
    EXPECT_TRUE(controls->handleKey(Qt::Key_Up, false)); // kept at 100
    clock.settle();
    // Volume moves in steps of 5 from 100: down to 95 and 90, up to 95 and 100. The fifth key
    // would reach 105, is held at 100 and is still sent to the player.
    EXPECT_EQ(player->callsNamed("setVolume"), (QStringList{"95", "90", "95", "100", "100"}));

    // Page Up without a channel list is handled and does nothing.
    QSignalSpy previous(controls.get(), &PlayerControlsState::previousChannelRequested);
    // The key counts as handled even with no channel to go to, so nothing else acts on it. Only
    // the signal depends on whether there is a previous channel.
    EXPECT_TRUE(controls->handleKey(Qt::Key_PageUp, false));
    EXPECT_EQ(previous.size(), 0);
    controls->setHasPreviousChannel(true);
    EXPECT_TRUE(controls->handleKey(Qt::Key_PageUp, false));
    EXPECT_EQ(previous.size(), 1);

    // A repeat does nothing at all.
    run(8000);
    ASSERT_FALSE(controls->isVisible());
    EXPECT_FALSE(controls->handleKey(Qt::Key_Space, true));
    EXPECT_FALSE(controls->isVisible());

    // Escape from a control while playing: back to the picture, hidden.
    QSignalSpy toPicture(controls.get(), &PlayerControlsState::returnToPictureRequested);
    QSignalSpy back(controls.get(), &PlayerControlsState::backRequested);
    // The focus is set by hand because no view is there to move it. The first Escape only leaves
    // the controls; the second, from the picture and outside fullscreen, asks to go back.
    controls->setFocusPlace(PlayerControlsState::FocusPlace::control);
    EXPECT_TRUE(controls->handleKey(Qt::Key_Escape, false));
    EXPECT_EQ(toPicture.size(), 1);
    EXPECT_FALSE(controls->isVisible());
    EXPECT_EQ(back.size(), 0);
    controls->setFocusPlace(PlayerControlsState::FocusPlace::picture);
    EXPECT_TRUE(controls->handleKey(Qt::Key_Escape, false));
    EXPECT_EQ(back.size(), 1);
}

TEST_F(PlayerControlsStateTest, SkipsOnAFilm)
{
    load(film());
    play();
    player->reportPosition(100s);
    EXPECT_TRUE(controls->handleKey(Qt::Key_Right, false));
    clock.settle();
    // The skip is 10 s: from 100 s to 110 s, recorded in milliseconds.
    EXPECT_EQ(player->callsNamed("seek"), (QStringList{"110000"}));
}

// Turns menu entries into short strings for comparing whole menus. A translation key stands bare,
// literal text is quoted and a checked entry ends in a star, as in "entry '+19%' *". An entry
// without a checked value counts as unchecked. Arguments are left out and need their own check.
QStringList describe(const QVariantList& entries)
{
    QStringList out;
    for (const QVariant& v : entries) {
        const QVariantMap e = v.toMap();
        QString s = e.value("kind").toString();
        if (e.contains("key"))
            s += " " + e.value("key").toString();
        if (e.contains("text"))
            s += " '" + e.value("text").toString() + "'";
        if (e.value("checked").toBool())
            s += " *";
        out << s;
    }
    return out;
}

TEST_F(PlayerControlsStateTest, TrackMenuCountsOnlyTheStreamsOwnTracks)
{
    load(film());
    player->st.audioTracks << PlayerTrack{"1", std::nullopt, QString("eng")};
    Q_EMIT player->tracksChanged();
    // No subtitle track of its own: the heading and the load entry only.
    EXPECT_EQ(describe(controls->trackMenu()), (QStringList{"heading player.subtitles", "load player.loadSubtitleFile"}));

    // The spaces around the title are there to be trimmed; the menu shows 'Director's notes'.
    player->st.subtitleTracks << PlayerTrack{"1", QString("  Director's notes "), std::nullopt};
    Q_EMIT player->tracksChanged();
    // One audio track: nothing to choose. One subtitle track: it can be turned on and off.
    EXPECT_EQ(describe(controls->trackMenu()),
              (QStringList{"heading player.subtitles", "entry player.trackAuto *", "entry player.subtitlesOff",
                           "entry 'Director's notes'", "load player.loadSubtitleFile"}));

    // A second audio track makes the audio part appear. With neither title nor language this one
    // is labelled by its number, while a language alone is trimmed and put in capitals: " de "
    // becomes 'DE'.
    player->st.audioTracks << PlayerTrack{"2", std::nullopt, std::nullopt};
    player->st.subtitleTracks << PlayerTrack{"2", std::nullopt, QString(" de ")};
    // A chosen track takes the mark away from the automatic entry, and PlayerTrack::none() moves
    // it to the off entry.
    player->st.audioTrack = PlayerTrack{"2", std::nullopt, std::nullopt};
    player->st.subtitleTrack = PlayerTrack::none();
    Q_EMIT player->tracksChanged();
    EXPECT_EQ(describe(controls->trackMenu()),
              (QStringList{"heading player.audio", "entry player.trackAuto", "entry player.audioOff", "entry 'ENG'",
                           "entry player.track *", "divider", "heading player.subtitles", "entry player.trackAuto",
                           "entry player.subtitlesOff *", "entry 'Director's notes'", "entry 'DE'",
                           "load player.loadSubtitleFile"}));
    // Entry 4 follows the heading, automatic, off and 'ENG'. Its id is checked here because
    // describe() does not print arguments.
    const QVariantMap numbered = controls->trackMenu()[4].toMap();
    EXPECT_EQ(numbered.value("args").toMap().value("id").toString(), "2");
    EXPECT_EQ(numbered.value("audioTrack").toString(), "2");
}

TEST_F(PlayerControlsStateTest, PictureMenuMarksTheCurrentChoicesAndOffersSpeedsOnlyWhenSeekable)
{
    load(film());
    // The names cross over: PictureFit::cover is the entry labelled aspectFill, not the one for
    // PictureFit::fill.
    controller->setFit(PictureFit::cover);
    controller->setZoom(1.194);
    controller->setRate(1.25);
    const QStringList withSpeeds = describe(controls->pictureMenu(controller->isSeekable()));
    EXPECT_EQ(withSpeeds,
              (QStringList{"heading player.aspectRatio", "entry player.aspectFit", "entry player.aspectFill *",
                           "entry player.aspectStretch", "divider", "heading player.zoom", "entry player.zoomOff",
                           "entry '+10%'", "entry '+19%' *", "entry '+33%'", "entry '+50%'", "divider", "heading player.speed",
                           "entry '0.5x'", "entry '0.75x'", "entry '1x'", "entry '1.25x' *", "entry '1.5x'", "entry '2.0x'"}));

    load(channel());
    EXPECT_FALSE(controller->isSeekable());
    EXPECT_FALSE(describe(controls->pictureMenu(controller->isSeekable())).contains("heading player.speed"));
    // A film without a known duration is not seekable either.
    load(film(std::nullopt));
    EXPECT_FALSE(controller->isSeekable());
}

TEST_F(PlayerControlsStateTest, StatisticsLinesFollowWhatThePlayerReports)
{
    load(channel());
    play();
    // Before the first statistics read the value is invalid rather than an empty list, so the view
    // can tell waiting from having nothing to show.
    EXPECT_FALSE(controls->statisticsLines().isValid()); // "player.readingInfo"
    // Replies to libmpv property reads. A hwdec-current of "no" means decoding in software, and
    // the frame rate loses its empty decimals: "25.0" is shown as 25 fps.
    player->answers = {{"hwdec-current", "no"}, {"video-format", "h264"}, {"width", "2560"}, {"height", "1440"},
                       {"container-fps", "25.0"}, {"frame-drop-count", "3"}};
    run(2000);
    const QVariantMap stats = controls->statisticsLines().toMap();
    QStringList lines;
    for (const QVariant& v : stats.value("lines").toList()) {
        const QVariantMap l = v.toMap();
        lines << l.value("labelKey").toString() + "=" + (l.contains("text") ? l.value("text").toString() : l.value("key").toString());
    }
    EXPECT_EQ(lines, (QStringList{"player.resolution=2560x1440", "player.codec=h264", "player.decoder=player.software",
                                  "player.frameRate=25 fps", "player.dropped=3"}));
    const QVariantMap struggling = stats.value("struggling").toMap();
    EXPECT_EQ(struggling.value("key").toString(), "player.softwareWarning");
    EXPECT_EQ(struggling.value("args").toMap().value("resolution").toString(), "2560x1440");

    // This replaces the whole set of answers, so codec, frame rate and dropped frames are now
    // unanswered. The codec line stays and says unknown, while the other two disappear, leaving
    // three lines.
    player->answers = {{"hwdec-current", "vaapi"}, {"width", "640"}, {"height", "360"}};
    run(2000);
    const QVariantMap small = controls->statisticsLines().toMap();
    const QVariantList smallLines = small.value("lines").toList();
    ASSERT_EQ(smallLines.size(), 3);
    EXPECT_EQ(smallLines[1].toMap().value("key").toString(), "player.unknown");
    EXPECT_EQ(smallLines[2].toMap().value("key").toString(), "player.hardware");
    EXPECT_EQ(smallLines[2].toMap().value("args").toMap().value("name").toString(), "vaapi");
    EXPECT_FALSE(small.value("struggling").isValid());
}

TEST_F(PlayerControlsStateTest, StatisticsSayUnknownOneWayAndTellWhenThereIsNoSoundOutput)
{
    load(channel());
    play();
    // Nothing known of the picture: both lines say so with the same key.
    player->answers = {{"hwdec-current", "no"}};
    run(2000);
    // Reads the lines anew on each call, so the second use sees the state after the signal.
    auto lines = [&] {
        QStringList out;
        for (const QVariant& v : controls->statisticsLines().toMap().value("lines").toList()) {
            const QVariantMap l = v.toMap();
            out << l.value("labelKey").toString() + "=" + (l.contains("text") ? l.value("text").toString() : l.value("key").toString());
        }
        return out;
    };
    EXPECT_EQ(lines(), (QStringList{"player.resolution=player.unknown", "player.codec=player.unknown", "player.decoder=player.software"}));

    // The sound device could not be opened.
    player->st.noSoundOutput = true;
    // The state is written before the signal, so a handler that reads it finds the new value. The
    // sound line appears without waiting for another statistics read.
    Q_EMIT player->soundOutputChanged(true);
    EXPECT_TRUE(lines().contains("player.sound=player.noSoundOutput"));
}

TEST_F(PlayerControlsStateTest, SubtitleFileDialogCancelErrorRefusalAndSuccess)
{
    load(film());
    play();
    QSignalSpy snacks(controls.get(), &PlayerControlsState::snackMessage);
    // The menu label ends in an ellipsis, which the dialog's title must not have; the recorded
    // title shows it removed.
    controls->setDialogTitle(QString::fromUtf8("Load subtitle file\u2026"));

    // Cancelled: nothing shown, nothing added.
    controls->pickSubtitleFile();
    run(1000);
    EXPECT_EQ(snacks.size(), 0);
    EXPECT_EQ(dialog->titles, (QStringList{"Load subtitle file"}));
    EXPECT_TRUE(player->callsNamed("addSubtitleFile").isEmpty());

    // The dialog failed: a warning and the failure text.
    dialog->answer = Err{Failures::unknown(QStringLiteral("file dialog: error dialog: broken"))};
    controls->pickSubtitleFile();
    run(1000);
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0][0].toString(), "player.subtitleFileFailed");
    bool warned = false;
    for (const LogEntry& e : log().entries())
        warned |= e.tag == "player" && e.level == LogLevel::warn && e.message.startsWith("subtitle picker: ");
    EXPECT_TRUE(warned);

    // A file libmpv does not take.
    player->acceptsSubtitleFiles = false;
    // The dialog succeeds this time and the player refuses the file, which brings a second
    // message.
    dialog->answer = Ok{std::optional<QString>("/tmp/broken.srt")};
    controls->pickSubtitleFile();
    run(1000);
    EXPECT_EQ(snacks.size(), 2);

    // A chosen file without a local path.
    dialog->answer = Ok{std::optional<QString>(QString())};
    // The optional holds a value here, so this is not taken for a cancel and the user gets a
    // message.
    controls->pickSubtitleFile();
    run(1000);
    EXPECT_EQ(snacks.size(), 3);

    // A good one.
    player->acceptsSubtitleFiles = true;
    dialog->answer = Ok{std::optional<QString>("/tmp/good.srt")};
    controls->pickSubtitleFile();
    run(1000);
    EXPECT_EQ(snacks.size(), 3);
    // The player gets the path and, as the track's title, the bare file name. Only the last call
    // matters here.
    EXPECT_EQ(player->callsNamed("addSubtitleFile").last(), "/tmp/good.srt,good.srt");
}

TEST_F(PlayerControlsStateTest, BusyLinesAndScrub)
{
    load(film());
    EXPECT_TRUE(controls->busyLines().isEmpty());
    QSignalSpy scrub(controls.get(), &PlayerControlsState::scrubChanged);
    // Scrubbing only moves the shown position, and a negative value ends it; each of the two calls
    // emits one change. The player sees nothing until seekTo, which is why the list of seeks holds
    // a single entry.
    controls->scrubTo(61'000);
    EXPECT_TRUE(controls->scrubbing());
    EXPECT_EQ(controls->scrubPositionMs(), 61'000);
    controls->scrubTo(-1);
    EXPECT_FALSE(controls->scrubbing());
    EXPECT_EQ(scrub.size(), 2);
    controls->seekTo(61'000);
    clock.settle();
    EXPECT_EQ(player->callsNamed("seek"), (QStringList{"61000"}));
}

} // namespace
