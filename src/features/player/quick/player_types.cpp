/*
 * Builds the state objects behind a QML player page and registers their types with the QML engine.
 * A page passes its play request to the factory and gets back a screen state, from which the
 * controls state is then made. The session and clock come from the current screen context, the
 * remaining options from one process-wide setup object. Full-screen calls go to the switches in
 * that setup when they are set, otherwise to the application's own full-screen service.
 */
#include "features/player/quick/player_types.h"

#include "core/log.h"
#include "features/player/buffered_seek_bar.h"
#include "features/player/fullscreen.h"
#include "features/player/player_controls_state.h"
#include "features/player/quick/video_view.h"
#include "state/play_request.h"
#include "state/screen_context.h"
#include "ui/failure_presentation.h"

#include <QQmlEngine>

namespace tavrin {

namespace {
const QString kTag = QStringLiteral("player");

// A function-local static, built on first use, so the setup can be replaced at any point of
// start-up without depending on the order of static initialisation.
PlayerPagesSetup& setup()
{
    static PlayerPagesSetup s;
    return s;
}

// Nobody waits for this task: it starts at once and runs on after its Task object is dropped, so a
// failure can only be reported in the log.
QCoro::Task<void> toggleLogged()
{
    const VoidResult r = co_await Fullscreen::toggle();
    if (r.isErr())
        log().warn(QStringLiteral("fullscreen"), r.failure().cause.value_or(r.failure().message));
}
} // namespace

// Screen options are copied when a page is made, so a new setup leaves existing screen states
// alone; the full-screen switches are looked up on every call and change at once.
void setPlayerPagesSetup(PlayerPagesSetup s) { setup() = std::move(s); }

PlayerPages::PlayerPages(QObject* parent) : QObject(parent)
{
    connect(&Fullscreen::instance(), &Fullscreen::isOnChanged, this, &PlayerPages::fullscreenOnChanged);
}

QObject* PlayerPages::screen(const QVariant& request, QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    Session* session = context.session();
    if (!session || !request.canConvert<PlayRequest>()) {
        log().warn(kTag, session ? QStringLiteral("player page without a play request") : QStringLiteral("player page without a session"));
        return nullptr;
    }
    const PlayRequest r = request.value<PlayRequest>();
    std::optional<QList<Channel>> channels;
    // An empty list becomes nullopt, so the screen state can tell "no channel list" from a list.
    if (!r.channels.empty())
        channels = QList<Channel>(r.channels.begin(), r.channels.end());
    // Works on a copy, so the clock set on the next line never reaches the shared setup.
    PlayerScreenOptions options = setup().options;
    options.clock = &context.clock();
    return ownedBy(new PlayerScreenState(*session, r.playable, std::move(channels), r.channelIndex, std::move(options)), owner);
}

QObject* PlayerPages::controls(QObject* screen, QObject* owner)
{
    // A null or foreign object fails the cast and gives null, so controls exist only for a state
    // made by screen().
    auto* state = qobject_cast<PlayerScreenState*>(screen);
    if (!state)
        return nullptr;
    auto* controls = new PlayerControlsState(state->controller(), ScreenContext::current().clock());
    if (setup().dialog)
        controls->setDialog(setup().dialog());
    return ownedBy(controls, owner);
}

QObject* PlayerPages::seekBar(QObject* owner) { return ownedBy(new BufferedSeekBarState(), owner); }

QVariant PlayerPages::failureOf(QObject* controller) const
{
    auto* c = qobject_cast<PlaybackController*>(controller);
    // Without a controller or a failure the result is a default FailureFacts, not an invalid
    // QVariant, so QML can read its fields either way.
    if (!c || !c->failure())
        return QVariant::fromValue(FailureFacts());
    return QVariant::fromValue(FailureFacts(*c->failure()));
}

bool PlayerPages::fullscreenOn() const { return Fullscreen::isOn(); }

void PlayerPages::toggleFullscreen()
{
    if (setup().toggleFullscreen)
        setup().toggleFullscreen();
    else
        toggleLogged();
}

void PlayerPages::leaveFullscreen()
{
    if (setup().options.leaveFullscreen)
        setup().options.leaveFullscreen();
    else
        Fullscreen::set(false);
}

void registerPlayerTypes()
{
    // The module's own pages import the C++ types from here (importing Tavrin.Player inside the
    // module is a cycle).
    constexpr const char* uri = "Tavrin.Player.Core";
    // The text QML reports when a page tries to instantiate one of the uncreatable types below.
    const QString reason = QStringLiteral("made by PlayerPages");
    qmlRegisterUncreatableType<PlayerScreenState>(uri, 1, 0, "PlayerScreenState", reason);
    qmlRegisterUncreatableType<PlayerControlsState>(uri, 1, 0, "PlayerControlsState", reason);
    qmlRegisterUncreatableType<BufferedSeekBarState>(uri, 1, 0, "BufferedSeekBarState", reason);
    qmlRegisterUncreatableType<PlaybackController>(uri, 1, 0, "PlaybackController", reason);
    qmlRegisterUncreatableType<VideoController>(uri, 1, 0, "VideoController", reason);
    qmlRegisterType<VideoView>(uri, 1, 0, "VideoView");
    // The engine calls this factory on first use and owns the object it returns.
    qmlRegisterSingletonType<PlayerPages>(uri, 1, 0, "PlayerPages", [](QQmlEngine*, QJSEngine*) -> QObject* { return new PlayerPages; });
}

} // namespace tavrin
