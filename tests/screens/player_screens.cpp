// The player page as users meet it: the real session, the page's own controller and libmpv
// playing ffmpeg-made clips from a loopback server, frames rendered into the video view under
// Xvfb; the overlay's keys, its hide timer on the session's clock and the subtitle file dialog.
#include "screen_harness.h"

#include "app/app_types.h"
#include "async_test.h"
#include "data/repo/user_data_repository.h"
#include "features/player/player_controls_state.h"
#include "features/player/player_screen_state.h"
#include "features/player/quick/player_types.h"
#include "features/player/quick/video_view.h"
#include "loopback_server.h"
#include "media_clips.h"
#include "player_page.h"
#include "state/play_request.h"
#include "ui/navigation_stack.h"

#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

const QUrl kPlayerPage(QStringLiteral("qrc:/Tavrin/Player/PlayerScreen.qml"));

// Answers the open-file dialog as the test says.
class ScriptedDialog : public OpenFileDialog {
public:
    Result<std::optional<QString>> answer = Ok{std::optional<QString>()};
    int opened = 0;
    QStringList filters;
    QCoro::Task<Result<std::optional<QString>>> openFile(QString, QStringList nameFilters) override
    {
        ++opened;
        filters = nameFilters;
        co_return answer;
    }
};

// The clips, the dialog and the full-screen switch every player page of this file gets.
struct PlayerWorld {
    LoopbackServer server;
    QTemporaryDir folder;
    QString audioOnly;
    std::shared_ptr<ScriptedDialog> dialog = std::make_shared<ScriptedDialog>();
    int fullscreenLeft = 0;
    int fullscreenToggled = 0;

    bool start()
    {
        if (!mediaClips().ok || !server.listen())
            return false;
        serveClips(server);
        // Sound without a picture, for the warning banner.
        audioOnly = folder.filePath(QStringLiteral("audio.ts"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                                "sine=frequency=440:sample_rate=48000:duration=10", "-c:a", "aac", "-b:a", "32k",
                                                "-f", "mpegts", audioOnly});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return false;
        const QByteArray audio = readAll(audioOnly);
        server.route(QStringLiteral("/audio.ts"), [audio](const LoopbackRequest& r) { return LoopbackReply::bytes(r, audio, true, "video/mp2t"); });
        // A stream that never answers: the page stays opening.
        server.route(QStringLiteral("/held.ts"), [](const LoopbackRequest&) {
            LoopbackReply reply = LoopbackReply::text(200, "");
            reply.hold = true;
            return reply;
        });
        PlayerPagesSetup setup;
        setup.options.factory = PlaybackController::mpvFactory({{QStringLiteral("ao"), QStringLiteral("null")}});
        setup.options.acceleratedVideo = false;
        setup.options.leaveFullscreen = [this] { ++fullscreenLeft; };
        setup.toggleFullscreen = [this] { ++fullscreenToggled; };
        setup.dialog = [this] { return dialog; };
        setPlayerPagesSetup(std::move(setup));
        return true;
    }
    ~PlayerWorld() { setPlayerPagesSetup({}); }
};

Playable film(const QUrl& url, const QString& title = QStringLiteral("Test pattern"))
{
    Playable p;
    p.id = QStringLiteral("movie:clip");
    p.title = title;
    p.subtitle = QStringLiteral("2026 · Documentary");
    p.url = url;
    p.kind = MediaKind::movie;
    p.duration = 10s;
    return p;
}

QVariantMap requestFor(const Playable& p)
{
    return {{QStringLiteral("request"), QVariant::fromValue(PlayRequest{p, {}, std::nullopt})}};
}

} // namespace


namespace {

QQuickItem* visibleNamed(QQuickItem* from, const QString& name, const QString& text = {})
{
    if (!from)
        return nullptr;
    if (from->objectName() == name && from->isVisible() && (text.isEmpty() || from->property("text").toString() == text))
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = visibleNamed(child, name, text))
            return found;
    return nullptr;
}

QList<QQuickItem*> visibleAllNamed(QQuickItem* from, const QString& name)
{
    QList<QQuickItem*> out;
    if (!from || !from->isVisible())
        return out;
    if (from->objectName() == name)
        out << from;
    for (QQuickItem* child : from->childItems())
        out << visibleAllNamed(child, name);
    return out;
}

// The texts of visible menu entries that are cut short.
QStringList cutMenuEntries(QQuickItem* from, bool inEntry = false)
{
    QStringList out;
    if (!from || !from->isVisible())
        return out;
    inEntry = inEntry || from->objectName() == QLatin1String("menuEntry");
    if (inEntry && from->inherits("QQuickText") && from->property("truncated").toBool())
        out << from->property("text").toString();
    for (QQuickItem* child : from->childItems())
        out << cutMenuEntries(child, inEntry);
    return out;
}

// Faded in and at full size: a transition may end a hair short of its end value, which no eye
// and no click can tell from it.
bool shownWhole(const QQuickItem* item)
{
    return qAbs(item->opacity() - 1.0) < 0.01 && qAbs(item->scale() - 1.0) < 0.01;
}

// Whether a control takes a click as the user sees it: shown, taking input, and fully faded and
// grown in (the player's layer fades with the controls; a menu fades and grows as it opens), in
// an open menu once that menu has opened. A press on a control still fading in or out, or on a
// menu entry still moving into place, does nothing.
bool clickable(QQuickItem* item)
{
    if (!item || !item->isVisible() || !item->isEnabled())
        return false;
    for (QQuickItem* up = item; up; up = up->parentItem()) {
        if (!shownWhole(up))
            return false;
        if (up->inherits("QQuickPopupItem") && up->parent() && !up->parent()->property("opened").toBool())
            return false;
    }
    return true;
}

std::string nameOf(QQuickItem* item)
{
    if (!item)
        return "(no item)";
    const QString text = item->property("text").toString();
    return (item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName()).toStdString()
        + (text.isEmpty() ? "" : " \"" + text.toStdString() + "\"");
}

// What keeps a control from taking clicks (see clickable), for a wait that ran out.
std::string whyNotClickable(QQuickItem* item)
{
    if (!item)
        return "gone";
    if (!item->isVisible() || !item->isEnabled())
        return item->isVisible() ? "disabled" : "hidden";
    for (QQuickItem* up = item; up; up = up->parentItem()) {
        if (!shownWhole(up))
            return nameOf(up) + " at opacity " + std::to_string(up->opacity()) + ", scale " + std::to_string(up->scale());
        if (up->inherits("QQuickPopupItem") && up->parent() && !up->parent()->property("opened").toBool())
            return "its menu not open";
    }
    return "nothing";
}

// Clicks the middle of a control once it takes clicks (see clickable); find gives the control
// again at every look, so that one rebuilt meanwhile (a menu's entries) is the one clicked.
::testing::AssertionResult click(QQuickWindow& window, const std::function<QQuickItem*()>& find)
{
    QQuickItem* item = nullptr;
    if (auto ready = spinUntil(
            [&] {
                item = find();
                return clickable(item);
            },
            [&] { return nameOf(item) + " shown and taking clicks (kept from it: " + whyNotClickable(item) + ")"; });
        !ready)
        return ready;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QCoreApplication::processEvents();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult click(QQuickWindow& window, QQuickItem* item)
{
    return click(window, [item] { return item; });
}

QObject* menuOf(QQuickItem* button)
{
    return button ? button->property("menu").value<QObject*>() : nullptr;
}

// The tooltip attached to a button, or null.
QObject* tooltipOf(QQuickItem* button)
{
    for (QObject* o : button ? button->children() : QObjectList())
        if (o->inherits("QQuickToolTipAttached"))
            return o;
    return nullptr;
}

QPoint centreOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Rests the pointer on a button until its tooltip shows. It moves by a pixel now and then, so
// that a button still fading in (and taking no hover yet) sees it once it can.
::testing::AssertionResult restOn(QQuickWindow& window, QQuickItem* button)
{
    QObject* tooltip = tooltipOf(button);
    if (!tooltip)
        return ::testing::AssertionFailure() << nameOf(button) << " has no tooltip";
    int nudges = 0;
    QElapsedTimer sinceMove;
    return spinUntil([&] {
        if (!sinceMove.isValid() || sinceMove.elapsed() > 250) {
            QTest::mouseMove(&window, centreOf(button) + QPoint(++nudges % 2, 0));
            sinceMove.start();
        }
        return tooltip->property("visible").toBool();
    }, [&] { return nameOf(button) + "'s tooltip to show under the pointer"; });
}

// Opens a menu of the top bar and waits until it has faded in: open, and its surface drawn in its
// own colour (a rendering of a menu still fading in shows the picture through it). The menu's last
// opening has ended first: a press while it fades out only closes it.
::testing::AssertionResult openMenu(QQuickWindow& window, QQuickItem* button)
{
    QObject* popup = menuOf(button);
    if (!popup)
        return ::testing::AssertionFailure() << nameOf(button) << " has no menu";
    if (auto closed = spinUntil([&] { return !popup->property("visible").toBool(); }, "the menu's last opening to end"); !closed)
        return closed;
    if (auto clicked = click(window, button); !clicked)
        return clicked;
    if (auto opened = spinUntil([&] { return popup->property("opened").toBool(); }, "the menu to open"); !opened)
        return opened;
    QQuickItem* surface = visibleNamed(window.contentItem(), "menuBackground");
    if (!surface)
        return ::testing::AssertionFailure() << "the open menu shows no surface";
    const QPoint inside = surface->mapToScene(QPointF(surface->width() - 6, surface->height() / 2)).toPoint();
    return spinUntil([&] { return QColor(window.grabWindow().pixel(inside)) == surface->property("color").value<QColor>(); },
                     "the menu's surface drawn in its colour");
}

// Opens a menu and clicks its entry with that text; the menu closes.
::testing::AssertionResult chooseFromMenu(QQuickWindow& window, QQuickItem* button, const QString& entry)
{
    if (auto opened = openMenu(window, button); !opened)
        return opened;
    if (!visibleNamed(window.contentItem(), "menuEntry", entry))
        return ::testing::AssertionFailure() << "the open menu has no entry " << entry.toStdString();
    if (auto clicked = click(window, [&] { return visibleNamed(window.contentItem(), "menuEntry", entry); }); !clicked)
        return clicked;
    QObject* popup = menuOf(button);
    return spinUntil([&] { return !popup->property("visible").toBool(); }, "the menu to close once its entry was chosen");
}

// The labels of the open menu (or others by name) whose text does not start at the reading start
// of the interface: the left edge of the label, or its right edge in a right-to-left language.
QStringList labelsOffTheReadingStart(QQuickItem* from, bool rightToLeft, const QString& name = QStringLiteral("menuLabel"))
{
    QStringList out;
    for (QQuickItem* label : visibleAllNamed(from, name)) {
        if (label->property("text").toString().isEmpty())
            continue;
        const QRectF box = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        const QRectF text = label->mapRectToScene(label->boundingRect());
        const bool atStart = rightToLeft ? std::abs(text.right() - box.right()) <= 1.5 : std::abs(text.left() - box.left()) <= 1.5;
        if (!atStart)
            out << label->property("text").toString();
    }
    return out;
}

} // namespace

TEST_F(Screens, PlayerRendersControlsMenusStatisticsAndWarning)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;

    // Opening: the busy indicator over the black picture.
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/held.ts"))));
    PlayerPage opening = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(opening.ok());
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("player-opening"), v, {"playerPage", "busyIndicator", "topBar", "playButton"});
    }

    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    // Held still for the renderings; the statistics come with the controller's next reading.
    page.controller->playPause();
    ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));
    session.clock().advance(2000);
    ASSERT_TRUE(spinUntil([&] { return page.controller->stats().has_value(); }));
    EXPECT_FALSE(item("busyIndicator")->isVisible());
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("player-controls"), v,
              {"playerPage", "videoView", "topBar", "backButton", "title", "subtitle", "transport", "back10Button", "playButton",
               "forward10Button", "bottomBar", "volumeSlider", "positionLabel", "seekBar", "endLabel", "trackMenu"});
    }
    EXPECT_FALSE(item("liveBadge")->isVisible());
    EXPECT_FALSE(item("favouriteButton")->isVisible()) << "a film has no favourite button";
    EXPECT_FALSE(item("nextChannelButton")->isVisible());

    // The track menu lists the two audio tracks by language; no subtitle track of its own.
    for (const Variant& v : matrix()) {
        apply(v);
        ASSERT_TRUE(openMenu(s->view, item("trackMenu"))) << v.name().toStdString();
        check(QStringLiteral("player-track-menu"), v, {"playerPage"});
        // The menu is as wide as its longest entry, in every language.
        for (const QString& cut : cutMenuEntries(s->view.contentItem()))
            ADD_FAILURE() << v.name().toStdString() << ": the menu cuts " << cut.toStdString();
        // Every entry starts where the language reads from, "ENG" in Arabic too.
        for (const QString& off : labelsOffTheReadingStart(s->view.contentItem(), QByteArray(v.language) == "ar"))
            ADD_FAILURE() << v.name().toStdString() << ": the entry " << off.toStdString() << " does not start at the reading start";
        if (QByteArray(v.language) == "en") {
            EXPECT_TRUE(visibleNamed(s->view.contentItem(), "menuEntry", "ENG"));
            EXPECT_TRUE(visibleNamed(s->view.contentItem(), "menuEntry", "FRA"));
            EXPECT_TRUE(visibleNamed(s->view.contentItem(), "menuEntry", "Load subtitle file…"));
        }
        key(Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return !visibleNamed(s->view.contentItem(), "menuEntry"); }));
    }

    // The picture menu offers speeds for a film; its numbers ("+10%", "0.5x") start where the
    // language reads from, like every other entry.
    for (const Variant& v : matrix()) {
        apply(v);
        ASSERT_TRUE(openMenu(s->view, item("pictureMenu"))) << v.name().toStdString();
        ASSERT_TRUE(visibleNamed(s->view.contentItem(), "menuEntry", "1.5x"));
        check(QStringLiteral("player-picture-menu"), v, {"playerPage"});
        for (const QString& off : labelsOffTheReadingStart(s->view.contentItem(), QByteArray(v.language) == "ar"))
            ADD_FAILURE() << v.name().toStdString() << ": the entry " << off.toStdString() << " does not start at the reading start";
        key(Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return !visibleNamed(s->view.contentItem(), "menuEntry"); }));
    }
    // Choosing a speed reaches the controller.
    apply(Variant{QSize(1280, 720), true, "en"});
    ASSERT_TRUE(chooseFromMenu(s->view, item("pictureMenu"), QStringLiteral("1.5x")));
    ASSERT_TRUE(spinUntil([&] { return page.controller->rate() == 1.5; }));

    // The statistics panel.
    ASSERT_TRUE(click(s->view, item("statisticsButton")));
    ASSERT_TRUE(page.controls->statisticsShown());
    for (const Variant& v : matrix()) {
        apply(v);
        // The panel lies on the controls' layer: judged only once that layer stands fully shown.
        ASSERT_TRUE(spinUntil([&] { return item("controlsLayer")->opacity() == 1.0; },
                              [&] { return "the controls fully shown; " + page.seen(); }))
            << v.name().toStdString();
        check(QStringLiteral("player-statistics"), v, {"playerPage", "statisticsPanel"});
        for (const QString& off : labelsOffTheReadingStart(s->view.contentItem(), QByteArray(v.language) == "ar", QStringLiteral("statisticsText")))
            ADD_FAILURE() << v.name().toStdString() << ": the statistic " << off.toStdString() << " does not start at the reading start";
    }
    ASSERT_TRUE(click(s->view, item("statisticsButton")));
    EXPECT_FALSE(item("statisticsPanel")->isVisible());

    // Sound without a picture: after the controller's readings (and its retry in software) the
    // warning banner shows; its close button dismisses it.
    showPage(kPlayerPage, requestFor(film(world.server.url("/audio.ts"), QStringLiteral("Radio"))));
    PlayerPage radio = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(radio.ok());
    // A reading every 2 s of the clock; only those taken while something played count, so the
    // clock moves once the clip (again, after the retry) has played.
    for (int i = 0; i < 40 && !radio.controller->warning(); ++i) {
        ASSERT_TRUE(spinUntil([&] { return radio.controller->position() > 0ms; }, [&] { return radio.seen(); }));
        session.clock().advance(2000);
        spinUntil([&] { return radio.controller->warning().has_value(); }, 1000);
    }
    ASSERT_EQ(radio.controller->warning(), std::optional(PlaybackWarning::audioOnly));
    radio.controller->playPause();
    for (const Variant& v : matrix()) {
        apply(v);
        // Paused, the controls fade in over the banner's page: judged once they stand fully shown.
        ASSERT_TRUE(spinUntil([&] { return item("controlsLayer")->opacity() == 1.0; },
                              [&] { return "the controls fully shown; " + radio.seen(); }))
            << v.name().toStdString();
        check(QStringLiteral("player-warning"), v, {"playerPage", "warningBanner", "warningText", "dismissWarning"});
    }
    ASSERT_TRUE(click(s->view, item("dismissWarning")));
    EXPECT_FALSE(item("warningBanner")->isVisible());
}

TEST_F(Screens, PlayerKeys)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    QQuickItem* picture = item("playerControls");
    EXPECT_EQ(focused(), picture) << "the picture takes the focus by itself";

    // Space plays and pauses, whatever has the focus.
    key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));
    key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return page.phase() == kPlaying; }));

    // Up and Down on the picture set the volume.
    key(Qt::Key_Down);
    EXPECT_EQ(page.controller->volume(), 95.0);
    key(Qt::Key_Up);
    EXPECT_EQ(page.controller->volume(), 100.0);

    // Enter goes into the controls at the play button; Up and Down move between the rows, Left
    // and Right along the top bar, which keeps the focus at its ends.
    key(Qt::Key_Return);
    EXPECT_EQ(focused(), item("playButton"));
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), item("backButton"));
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), item("fullscreenButton"));
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), item("pictureMenu"));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(focused(), item("backButton"));
    key(Qt::Key_Left);
    EXPECT_EQ(focused(), item("backButton")) << "the end of the row keeps the focus";
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), item("playButton"));
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), item("volumeSlider"));
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), item("playButton"));
    // Space on a focused button still plays and pauses; Enter presses the button.
    key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));
    EXPECT_EQ(focused(), item("playButton"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return page.phase() == kPlaying; }));

    // F11 asks for full screen; Page Up on a film is handled and does nothing.
    key(Qt::Key_F11);
    EXPECT_EQ(world.fullscreenToggled, 1);
    key(Qt::Key_PageUp);
    EXPECT_EQ(page.controller->playable()->id, QStringLiteral("movie:clip"));

    // Escape from a control: back to the picture, hiding the controls while it plays (a stream
    // waiting for its cache on a busy machine keeps them, so the key comes while it plays).
    ASSERT_TRUE(page.controls->isVisible());
    ASSERT_TRUE(spinUntil([&] { return page.phase() == kPlaying; }, [&] { return "playing before Escape; " + page.seen(); }));
    key(Qt::Key_Escape);
    EXPECT_EQ(focused(), picture);
    EXPECT_FALSE(page.controls->isVisible());
    EXPECT_FALSE(item("controlsLayer")->isEnabled());
    // Any key shows them again.
    key(Qt::Key_A);
    EXPECT_TRUE(page.controls->isVisible());
    EXPECT_EQ(focused(), picture) << "the control that had the focus does not take it back";

    // Arrow Right on the picture skips ten seconds.
    const auto before = page.controller->position();
    key(Qt::Key_Right);
    ASSERT_TRUE(spinUntil([&] {
        return page.controller->position() >= before + 5s || page.controller->phase() == PlaybackPhase::ended;
    }));

    // Escape on the picture closes the page: the resume point is saved, the controller goes
    // and full screen is left.
    QPointer<PlayerScreenState> state = page.state;
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !state || state->isClosed(); }));
    EXPECT_EQ(world.fullscreenLeft, 1);
    ASSERT_TRUE(spinUntil([&] { return !findItem(s->view.contentItem(), QStringLiteral("playerPage")); }));
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Screens, PlayerControlsHideAfterEightSecondsOfPlayback)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    QQuickItem* layer = item("controlsLayer");

    key(Qt::Key_A); // an interaction: the 8 s start now
    session.clock().advance(7900);
    EXPECT_TRUE(page.controls->isVisible());
    session.clock().advance(100);
    // On a loaded machine the stream may stall for a moment; playing again starts the count
    // anew, so move on to the end of that count.
    for (int i = 0; i < 5 && page.controls->isVisible() && session.clock().pendingTimers() > 0; ++i)
        session.clock().advance(std::max<qint64>(1, session.clock().nextDueInMs()));
    EXPECT_FALSE(page.controls->isVisible());
    ASSERT_TRUE(spinUntil([&] { return layer->opacity() == 0.0; }));

    // Paused: they stay until the next interaction.
    key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));
    EXPECT_TRUE(page.controls->isVisible());
    session.clock().advance(8000);
    EXPECT_TRUE(page.controls->isVisible());

    // An open menu keeps them up.
    key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return page.phase() == kPlaying; }));
    ASSERT_TRUE(openMenu(s->view, item("pictureMenu")));
    EXPECT_EQ(page.controls->focusPlace(), PlayerControlsState::FocusPlace::elsewhere);
    session.clock().advance(8000);
    EXPECT_TRUE(page.controls->isVisible());
    EXPECT_TRUE(page.controls->hideTimerRunning());
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !visibleNamed(s->view.contentItem(), "menuEntry"); }));
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Screens, PlayerSubtitleFileDialogAnswers)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    page.controller->playPause();
    ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));

    const QString refused = world.folder.filePath(QStringLiteral("not-subtitles.srt"));
    {
        QFile f(refused);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x01'));
    }
    QQuickItem* overlay = item("playerControls");
    // The home page under the player has a snack bar of its own: look inside the player's overlay.
    QQuickItem* snack = findItem(overlay, QStringLiteral("snackBar"));
    ASSERT_TRUE(snack);
    const QString failed = QStringLiteral("That subtitle file could not be loaded.");
    // The track menu's last entry, as a user picks it: the menu opened, the entry clicked.
    auto pick = [&] {
        overlay->setProperty("snackText", QString());
        const int before = world.dialog->opened;
        if (auto chosen = chooseFromMenu(s->view, item("trackMenu"), QStringLiteral("Load subtitle file…")); !chosen)
            return chosen;
        return spinUntil([&] { return world.dialog->opened == before + 1; }, "the file dialog to open");
    };

    const struct {
        const char* name;
        Result<std::optional<QString>> answer;
        bool message;
    } cases[] = {
        {"cancelled", Ok{std::optional<QString>()}, false},
        {"dialogFailed", Err{Failures::unknown(QStringLiteral("file dialog: no portal"))}, true},
        {"refusedFile", Ok{std::optional<QString>(refused)}, true},
        {"noLocalPath", Ok{std::optional<QString>(QString())}, true},
        {"subtitles", Ok{std::optional<QString>(mediaClips().subtitles)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.dialog->answer = c.answer;
        const int subtitleTracks = int(page.controller->subtitleTracks().size());
        ASSERT_TRUE(pick());
        if (c.message) {
            ASSERT_TRUE(spinUntil([&] { return snack->isVisible(); }));
            EXPECT_EQ(findItem(overlay, QStringLiteral("snackText"))->property("text").toString(), failed);
        } else {
            if (QByteArray(c.name) == "subtitles")
                EXPECT_TRUE(spinUntil([&] { return page.controller->subtitleTracks().size() > subtitleTracks; }, "the file's track"));
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            EXPECT_FALSE(snack->isVisible());
        }
    }
    // The loaded file is now a track of its own: the menu offers it and turning subtitles off.
    ASSERT_TRUE(openMenu(s->view, item("trackMenu")));
    EXPECT_TRUE(visibleNamed(s->view.contentItem(), "menuEntry", "Off"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Screens, PlayerPlaysADownloadWhenTheSessionFailed)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession failed(s->panel, ScreenSession::Start::panelFails);
    ASSERT_TRUE(failed.ok());
    useSession(failed);
    ClosePagesAtEnd closing;
    // A finished download: a file on this machine, no catalogue and no user data behind it.
    Playable download = film(QUrl::fromLocalFile(mediaClips().ts), QStringLiteral("Saved film"));
    download.id = QStringLiteral("download:7");
    ASSERT_TRUE(download.isLocal());
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(download));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    EXPECT_FALSE(page.state->holdsDownloads());
    EXPECT_FALSE(item("favouriteButton")->isVisible());
    for (const Variant& v : {Variant{QSize(1280, 720), true, "en"}, Variant{QSize(600, 800), false, "ar"}}) {
        apply(v);
        check(QStringLiteral("player-offline"), v, {"playerPage", "videoView", "title", "playButton", "seekBar"});
    }
    QPointer<PlayerScreenState> state = page.state;
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !state || state->isClosed(); }));
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Screens, PlayerShowsTheFailureWhenTheStreamIsRefused)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/missing.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    // libmpv's refusal comes in its own time; the grace for early errors runs on the clock.
    ASSERT_TRUE(spinUntil([&] { return loggedCount("libmpv: loading failed") > 0 || page.controller->phase() == PlaybackPhase::failed; },
                          [&] { return page.seen(); }));
    session.clock().advance(3000);
    ASSERT_EQ(page.controller->phase(), PlaybackPhase::failed) << page.seen();
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("player-failed"), v, {"playerPage", "failureVeil", "playerFailure", "retry", "back"});
    }
    EXPECT_FALSE(item("playerControls")->isVisible()) << "no controls over a failure";
    apply(Variant{QSize(1280, 720), true, "en"});
    EXPECT_EQ(item("back")->property("text").toString(), QStringLiteral("Go back"));
    ASSERT_TRUE(click(s->view, item("back")));
    ASSERT_TRUE(spinUntil([&] { return !findItem(s->view.contentItem(), QStringLiteral("playerPage")); }));
}

TEST_F(Screens, PlayerSeekBarTapAndDrag)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        apply(Variant{QSize(1280, 720), true, language});
        showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
        PlayerPage page = PlayerPage::find(s->view.contentItem());
        ASSERT_TRUE(page.ok());
        ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
        page.controller->playPause();
        ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));
        ASSERT_TRUE(spinUntil([&] { return page.controller->seekWindow().has_value(); }));
        QQuickItem* bar = item("seekBar");
        // The bar's start stands at its left end, or at its right end right to left.
        const bool rtl = QByteArray(language) == "ar";
        auto at = [&](double fraction) {
            const QRectF r = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
            return QPointF(r.left() + r.width() * (rtl ? 1 - fraction : fraction), r.center().y()).toPoint();
        };
        auto near = [&](std::chrono::milliseconds t) {
            return spinUntil([&] { return std::chrono::abs(page.controller->position() - t) < 700ms; });
        };

        // A tap without movement seeks to the tapped point once it is let go.
        ASSERT_TRUE(spinUntil([&] { return clickable(bar); }, "the seek bar shown and taking presses"));
        QTest::mousePress(&s->view, Qt::LeftButton, Qt::NoModifier, at(0.6));
        QCoreApplication::processEvents();
        EXPECT_TRUE(page.controls->scrubbing()) << "the time label follows the finger";
        EXPECT_EQ(item("positionLabel")->property("text").toString(), QStringLiteral("00:06"));
        QTest::mouseRelease(&s->view, Qt::LeftButton, Qt::NoModifier, at(0.6));
        EXPECT_FALSE(page.controls->scrubbing());
        EXPECT_TRUE(near(6s));

        // Dragging past the start keeps the target at the window's start.
        QTest::mousePress(&s->view, Qt::LeftButton, Qt::NoModifier, at(0.3));
        for (double f : {0.2, 0.1, 0.0})
            QTest::mouseMove(&s->view, at(f));
        const QPoint beyond = at(0.0) + QPoint(rtl ? 60 : -60, 0);
        QTest::mouseMove(&s->view, beyond);
        QTest::mouseRelease(&s->view, Qt::LeftButton, Qt::NoModifier, beyond);
        EXPECT_TRUE(near(0ms));
    }
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

// Hiding the window (another desktop, the window closed to the tray) saves where the film
// stands and pauses it; showing it again does not play on by itself.
TEST_F(Screens, PlayerSavesAndPausesWhenTheWindowIsHidden)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    UserDataRepository& data = session.session().userData();
    ASSERT_FALSE(data.resumeFor(QStringLiteral("movie:clip")).has_value());

    s->view.hide();
    EXPECT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));
    const std::optional<ResumePoint> saved = data.resumeFor(QStringLiteral("movie:clip"));
    ASSERT_TRUE(saved.has_value()) << "the point is saved as the window hides";
    EXPECT_GT(saved->position, std::chrono::milliseconds(0));
    EXPECT_LE(saved->position, page.controller->position() + std::chrono::milliseconds(500));

    s->view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s->view, kPatienceMs));
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(page.phase(), int(PlaybackPhase::paused)) << "shown again, it waits for the user";
}

namespace {

// The WCAG contrast ratio of two opaque colours.
double contrast(QColor a, QColor b)
{
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What the picture shows along a line of the window: the black bar at the left (in pixels, on
// the row at 3/4 of the height) and the red band at the top (in pixels, on the column at 1/4 of
// the width).
struct Bars {
    int left = -1;
    int redTop = -1;
};

Bars barsOf(const QImage& frame)
{
    Bars b;
    const int row = frame.height() * 3 / 4;
    for (int x = 0; x < frame.width() / 2; ++x)
        if (const QColor c(frame.pixel(x, row)); std::max({c.red(), c.green(), c.blue()}) > 80) {
            b.left = x;
            break;
        }
    const int column = frame.width() / 4;
    int y = 0;
    while (y < frame.height()) {
        const QColor c(frame.pixel(column, y));
        if (c.red() > 150 && c.blue() < 100)
            break;
        ++y;
    }
    int end = y;
    while (end < frame.height()) {
        const QColor c(frame.pixel(column, end));
        if (!(c.red() > 150 && c.blue() < 100))
            break;
        ++end;
    }
    b.redTop = end - y;
    return b;
}

} // namespace

TEST_F(Screens, PlayerPictureFitChangesTheRenderedPicture)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    // A 4:3 picture, its top quarter red, the rest blue.
    const QString square = world.folder.filePath(QStringLiteral("square.ts"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                            "color=c=blue:size=160x120:rate=25:duration=30,drawbox=x=0:y=0:w=160:h=30:color=red:t=fill",
                                            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mpegts", square});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    const QByteArray clip = readAll(square);
    world.server.route(QStringLiteral("/square.ts"), [clip](const LoopbackRequest& r) { return LoopbackReply::bytes(r, clip, true, "video/mp2t"); });

    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/square.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    page.controller->playPause();
    ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));
    // The controls out of the way of the measurement.
    page.controls->toggle();
    ASSERT_TRUE(spinUntil([&] { return item("controlsLayer")->opacity() == 0.0; }));

    // 1280x720 shows a 4:3 picture as 960x720 (Fit), 1280x720 (Stretch) or 1280x960 cut to 720
    // (Fill); its red quarter is 180, 180 and 240 - 120 pixels high.
    const struct {
        PictureFit fit;
        const char* name;
        int left;
        int red;
    } cases[] = {{PictureFit::contain, "fit", 160, 180}, {PictureFit::fill, "stretch", 0, 180}, {PictureFit::cover, "fill", 0, 120},
                 {PictureFit::contain, "fit again", 160, 180}};
    for (const auto& c : cases) {
        page.controller->setFit(c.fit);
        Bars seen;
        const bool shown = spinUntil([&] {
            seen = barsOf(s->view.grabWindow());
            return std::abs(seen.left - c.left) <= 4 && std::abs(seen.redTop - c.red) <= 6;
        }, 20000);
        EXPECT_TRUE(shown) << c.name << ": left bar " << seen.left << " (wanted " << c.left << "), red band " << seen.redTop << " (wanted "
                           << c.red << ")";
    }

    // The fit holds for the rest of the playback: playing on and seeking keep it.
    page.controller->setFit(PictureFit::fill);
    page.controller->playPause();
    page.controller->seek(5s);
    ASSERT_TRUE(spinUntil([&] { return page.phase() == kPlaying && page.controller->position() > 5s; }, 30000));
    Bars seen;
    EXPECT_TRUE(spinUntil([&] {
        seen = barsOf(s->view.grabWindow());
        return seen.left == 0 && std::abs(seen.redTop - 180) <= 6;
    }, 20000)) << "left bar " << seen.left << ", red band " << seen.redTop;
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Screens, PlayerMenusAndTooltipsAreReadableAndGoWithTheControls)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    page.controller->playPause();
    ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));

    // Both menus in both themes: every entry's text stands out from the menu's own surface.
    for (const Variant& v : {Variant{QSize(1280, 720), true, "en"}, Variant{QSize(1280, 720), false, "en"},
                             Variant{QSize(1280, 720), true, "ar"}, Variant{QSize(600, 800), false, "ja"}}) {
        apply(v);
        for (const char* menu : {"trackMenu", "pictureMenu"}) {
            SCOPED_TRACE(v.name().toStdString() + " " + menu);
            ASSERT_TRUE(openMenu(s->view, item(menu)));
            check(QStringLiteral("player-%1-readable").arg(QLatin1String(menu)), v, {"playerPage"});
            QQuickItem* background = visibleNamed(s->view.contentItem(), "menuBackground");
            ASSERT_TRUE(background);
            const QColor surface = background->property("color").value<QColor>();
            EXPECT_EQ(surface.lightnessF() < 0.5, v.dark) << "the menu's surface follows the theme: " << surface.name().toStdString();
            const QList<QQuickItem*> labels = visibleAllNamed(s->view.contentItem(), "menuLabel");
            ASSERT_FALSE(labels.isEmpty());
            for (QQuickItem* label : labels) {
                const QColor text = label->property("color").value<QColor>();
                EXPECT_GE(contrast(text, surface), 4.5)
                    << label->property("text").toString().toStdString() << ": " << text.name().toStdString() << " on " << surface.name().toStdString();
            }
            key(Qt::Key_Escape);
            ASSERT_TRUE(spinUntil([&] { return !visibleNamed(s->view.contentItem(), "menuEntry"); }));
        }
    }

    // A tooltip shows on a hovered button, and goes when the controls hide or a menu opens.
    apply(Variant{QSize(1280, 720), true, "en"});
    page.controls->show();
    QQuickItem* back = item("backButton");
    QObject* tip = tooltipOf(back);
    ASSERT_TRUE(restOn(s->view, back));
    page.controls->toggle(); // hidden
    ASSERT_FALSE(page.controls->isVisible());
    EXPECT_TRUE(spinUntil([&] { return !tip->property("visible").toBool(); })) << "the tooltip stayed after the controls went";

    // A press sends a button's tooltip away: it would cover what the press opened.
    page.controls->show();
    QQuickItem* stats = item("statisticsButton");
    QObject* statsTip = tooltipOf(stats);
    ASSERT_TRUE(restOn(s->view, stats));
    ASSERT_TRUE(click(s->view, stats));
    ASSERT_TRUE(page.controls->statisticsShown());
    EXPECT_TRUE(spinUntil([&] { return !statsTip->property("visible").toBool(); })) << "the tooltip stayed over the statistics";
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

// The pointer resting on a button (its tooltip shown) keeps the controls up past the 8 s; once the
// keys have sent them away, the pointer moving onto another button brings them back under it, and
// the one click that follows acts on that button.
TEST_F(Screens, PlayerClickAfterRestingOnAButtonActs)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    QQuickItem* layer = item("controlsLayer");
    QObject* pictureMenu = menuOf(item("pictureMenu"));
    ASSERT_TRUE(pictureMenu);

    struct Case {
        const char* restOn;
        const char* clickOn;
        std::function<bool()> acted;
        const char* action;
    };
    const Case cases[] = {
        {"statisticsButton", "pictureMenu", [&] { return pictureMenu->property("opened").toBool(); }, "the picture menu to open"},
        {"pictureMenu", "statisticsButton", [&] { return page.controls->statisticsShown(); }, "the statistics to show"},
        {"backButton", "trackMenu", [&] { return menuOf(item("trackMenu"))->property("opened").toBool(); }, "the track menu to open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("resting on ") + c.restOn + ", then clicking " + c.clickOn);
        // The clip is short: each case plays it from the start.
        page.controller->seekTo(0);
        ASSERT_TRUE(spinUntil([&] { return page.phase() == kPlaying && page.controller->position() < 2s; },
                              [&] { return "the film playing from its start; " + page.seen(); }));

        // The pointer comes from the picture and rests on the button.
        QTest::mouseMove(&s->view, QPoint(s->view.width() / 2, s->view.height() * 3 / 4));
        ASSERT_TRUE(restOn(s->view, item(c.restOn)));
        session.clock().advance(PlayerControlsState::hideAfterMs);
        EXPECT_TRUE(page.controls->isVisible() && page.controls->hideTimerRunning())
            << "the controls went from under the resting pointer";

        // Enter and Escape send them away while the pointer still rests there.
        key(Qt::Key_Return);
        key(Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return !page.controls->isVisible() && layer->opacity() == 0.0; },
                              "the controls gone after Escape, the pointer resting on a button"));

        // One move onto the other button, one click.
        QQuickItem* target = item(c.clickOn);
        QTest::mouseMove(&s->view, centreOf(target));
        ASSERT_TRUE(click(s->view, target));
        EXPECT_TRUE(spinUntil(c.acted, c.action));
        if (visibleNamed(s->view.contentItem(), "menuEntry")) {
            key(Qt::Key_Escape);
            ASSERT_TRUE(spinUntil([&] { return !visibleNamed(s->view.contentItem(), "menuEntry"); }, "the menu to close"));
        }
    }
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

// Quitting the program while a film plays keeps where it stood: before the event loop ends, the
// root view goes (the player saves as it closes) and the session's last writes are waited for, so
// the next start finds the point.
TEST_F(Screens, QuittingFromThePlayerKeepsTheResumePointForTheNextStart)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing() && page.controller->position() >= std::chrono::milliseconds(1000); }, 30000))
        << "waited for a second of the film; phase " << page.phase();
    ASSERT_FALSE(session.session().userData().resumeFor(QStringLiteral("movie:clip")).has_value());

    finishSessionOnQuit(s->view, session.session());
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    QCoreApplication::exec();
    EXPECT_TRUE(session.session().isDisposed());
    EXPECT_FALSE(s->view.rootObject()) << "the root view went before the session";
    // Quitting closed the window the later cases of this program share.
    s->view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s->view));

    ManualClock later(session.clock().nowUs());
    Session next(SessionOptions{.clock = &later, .appSupportFolder = session.folder()});
    await(next.start());
    ASSERT_EQ(next.phase(), SessionPhase::ready);
    const std::optional<ResumePoint> kept = next.userData().resumeFor(QStringLiteral("movie:clip"));
    ASSERT_TRUE(kept.has_value()) << "the next start finds where the film stood";
    EXPECT_GE(kept->position, std::chrono::milliseconds(1000));
    next.dispose();
    EXPECT_TRUE(next.waitForFinalWrites());
}

namespace {

// How much of an entry of an open menu the menu's list shows: the entry's box inside the list's
// visible box and the window.
bool wholeInSight(QQuickWindow& window, QQuickItem* entry, QQuickItem* list)
{
    const QRectF box = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
    const QRectF seen = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()))
                            .intersected(QRectF(0, 0, window.width(), window.height()));
    return seen.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box);
}

// The list of a menu button's open menu.
QQuickItem* menuList(QQuickItem* button)
{
    QObject* menu = button->property("menu").value<QObject*>();
    return menu ? menu->property("contentItem").value<QQuickItem*>() : nullptr;
}

// One notch of a mouse wheel, a little later than the one before.
void wheelDown(QQuickWindow& window, QQuickItem* over)
{
    static ulong timestamp = 0;
    const QPointF at = centreOf(over);
    QWheelEvent wheel(at, window.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    wheel.setTimestamp(timestamp += 250);
    QCoreApplication::sendEvent(&window, &wheel);
    QCoreApplication::processEvents();
}

double luminanceOf(QColor c)
{
    auto ch = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
}

} // namespace

// The picture menu of a film (fit, zoom and speed) at the usual window size shows its last entry
// whole; in a window too short for it the wheel and the arrow keys scroll it.
TEST_F(Screens, PlayerPictureMenuFitsTheWindowOrScrolls)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    page.controller->playPause();
    ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));

    const auto lastEntry = [&] { return visibleNamed(s->view.contentItem(), "menuEntry", "2.0x"); };
    // 1280x720: the whole menu in sight as it opens.
    for (const Variant& v : {Variant{QSize(1280, 720), true, "en"}, Variant{QSize(1280, 720), false, "ja"}, Variant{QSize(1280, 720), true, "ar"}}) {
        SCOPED_TRACE(v.name().toStdString());
        apply(v);
        page.controls->show();
        ASSERT_TRUE(openMenu(s->view, item("pictureMenu")));
        QQuickItem* list = menuList(item("pictureMenu"));
        ASSERT_TRUE(list);
        QQuickItem* last = lastEntry();
        ASSERT_TRUE(last);
        EXPECT_TRUE(wholeInSight(s->view, last, list)) << "the last speed is cut: the menu does not fit the window";
        check(QStringLiteral("player-picture-menu-whole"), v, {"playerPage"});
        key(Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return !visibleNamed(s->view.contentItem(), "menuEntry"); }));
    }

    // A window too short for the menu: the wheel over it brings the last entry in sight, and so
    // does walking down to it with the arrow keys.
    apply(Variant{QSize(1280, 460), true, "en"});
    page.controls->show();
    ASSERT_TRUE(openMenu(s->view, item("pictureMenu")));
    QQuickItem* list = menuList(item("pictureMenu"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(lastEntry());
    ASSERT_FALSE(wholeInSight(s->view, lastEntry(), list)) << "the short window was meant to need scrolling";
    for (int i = 0; i < 20 && !wholeInSight(s->view, lastEntry(), list); ++i) {
        wheelDown(s->view, list);
        spinUntil([&] { return wholeInSight(s->view, lastEntry(), list); }, 200);
    }
    EXPECT_TRUE(wholeInSight(s->view, lastEntry(), list)) << "the wheel does not scroll the menu";
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !visibleNamed(s->view.contentItem(), "menuEntry"); }));

    page.controls->show();
    ASSERT_TRUE(openMenu(s->view, item("pictureMenu")));
    list = menuList(item("pictureMenu"));
    ASSERT_TRUE(list);
    for (int i = 0; i < 30 && !lastEntry()->hasActiveFocus(); ++i)
        key(Qt::Key_Down);
    ASSERT_TRUE(lastEntry()->hasActiveFocus());
    EXPECT_TRUE(spinUntil([&] { return wholeInSight(s->view, lastEntry(), list); }, "the focused last entry scrolled into sight"));
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !visibleNamed(s->view.contentItem(), "menuEntry"); }));
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

// While the stream is held up the spinner and its texts stand on a backing of their own: a white
// picture under them does not swallow them.
TEST_F(Screens, PlayerOutageStandsOutOnABrightPicture)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/held.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    QQuickItem* busy = item("busyIndicator");
    ASSERT_TRUE(spinUntil([&] { return busy->isVisible(); }, "the busy indicator of the held stream"));
    // A white picture: the page's ground in white instead of the (black) video.
    page.video->setVisible(false);
    QQuickItem* ground = page.page->childItems().value(0);
    ASSERT_TRUE(ground && ground->inherits("QQuickRectangle"));
    ground->setProperty("color", QColor(Qt::white));
    // With the controls hidden too, their shades help nothing. The pointer that an earlier case
    // left over the window goes, or the hover of a resize would show them again.
    QTest::mouseMove(&s->view, QPoint(-1, -1));
    page.controls->toggle();
    ASSERT_FALSE(page.controls->isVisible());
    for (const Variant& v : {Variant{QSize(1280, 720), true, "en"}, Variant{QSize(760, 720), false, "ar"}, Variant{QSize(760, 720), true, "ja"}}) {
        SCOPED_TRACE(v.name().toStdString());
        apply(v);
        if (page.controls->isVisible())
            page.controls->toggle();
        ASSERT_TRUE(spinUntil([&] { return item("controlsLayer")->opacity() == 0.0; }, "the controls faded out"));
        check(QStringLiteral("player-outage-bright"), v, {"playerPage", "busyIndicator"});
        // The white spinner against what lies around it: the middle of the indicator's pixels.
        const QImage shot = s->view.grabWindow();
        const qreal scale = shot.width() / qreal(s->view.width());
        const QRectF box = busy->mapRectToScene(QRectF(0, 0, busy->width(), busy->height()));
        QList<double> around;
        for (int y = int(box.top() * scale); y < int(box.bottom() * scale); y += 2)
            for (int x = int(box.left() * scale); x < int(box.right() * scale); x += 2)
                if (shot.rect().contains(x, y))
                    around << luminanceOf(shot.pixelColor(x, y));
        ASSERT_FALSE(around.isEmpty());
        std::sort(around.begin(), around.end());
        const double middle = around[around.size() / 2];
        EXPECT_GE((1.0 + 0.05) / (middle + 0.05), 3.0) << "the spinner is white on a ground of luminance " << middle;
    }
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

// The subtitles stand above the controls while they are shown, and go back down when they hide.
TEST_F(Screens, PlayerSubtitlesStandAboveTheShownControls)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    page.controller->playPause();
    ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));

    // libmpv's margin, in lines of a 720-line window.
    const auto margin = [&] {
        const Result<QString> r = await(page.controller->player()->getProperty(QStringLiteral("sub-margin-y")));
        return r.isOk() ? r.value().toDouble() : -1.0;
    };
    // The page under the player has a bottom bar of its own: the overlay's.
    QQuickItem* bar = findItem(item("playerControls"), QStringLiteral("bottomBar"));
    ASSERT_TRUE(bar);
    for (const QSize size : {QSize(1280, 720), QSize(760, 600)}) {
        SCOPED_TRACE(size.width());
        apply(Variant{size, true, "en"});
        page.controls->show();
        ASSERT_TRUE(page.controls->isVisible());
        const double covered = (s->view.height() - bar->mapToScene(QPointF(0, 0)).y()) * 720.0 / s->view.height();
        ASSERT_GT(covered, 24.0);
        EXPECT_TRUE(spinUntil([&] { return margin() >= covered; }, [&] {
            return "the subtitles above the bottom bar (" + std::to_string(covered) + "); margin " + std::to_string(margin());
        }));
        page.controls->toggle();
        ASSERT_FALSE(page.controls->isVisible());
        EXPECT_TRUE(spinUntil([&] { return margin() == 24.0; }, [&] { return "the subtitles back down; margin " + std::to_string(margin()); }));
    }
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

// The subtitle file dialog offers subtitle files first, then every file.
TEST_F(Screens, PlayerSubtitleFileDialogOffersSubtitleFilesFirst)
{
    PlayerWorld world;
    ASSERT_TRUE(world.start()) << mediaClips().error.toStdString();
    ScreenSession session(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(session.ok());
    useSession(session);
    ClosePagesAtEnd closing;
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kPlayerPage, requestFor(film(world.server.url("/av.ts"))));
    PlayerPage page = PlayerPage::find(s->view.contentItem());
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(spinUntil([&] { return page.playing(); }, 30000));
    page.controller->playPause();
    ASSERT_TRUE(spinUntil([&] { return page.phase() == int(PlaybackPhase::paused); }));
    ASSERT_TRUE(openMenu(s->view, item("trackMenu")));
    QQuickItem* load = visibleNamed(s->view.contentItem(), "menuEntry", "Load subtitle file…");
    ASSERT_TRUE(load);
    click(s->view, load);
    ASSERT_TRUE(spinUntil([&] { return world.dialog->opened == 1; }, "the dialog to open"));
    EXPECT_EQ(world.dialog->filters, (QStringList{QStringLiteral("Subtitles (*.srt *.ass *.ssa *.vtt *.sub)"), QStringLiteral("All (*)")}));
}
