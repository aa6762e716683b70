/*
 * Bridges SDL's event queue into Qt's event system. Construction starts SDL's controller subsystem
 * and, only if that succeeds, a timer that drains the queue every 30 ms. Events are delivered
 * synchronously from within the poll, and the destructor shuts down what was started.
 */
#include "ui/quick/gamepad.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QTimer>

#ifdef TAVRIN_HAVE_SDL2
#include <SDL.h>
#endif

namespace tavrin {

Gamepad::Gamepad(QQuickWindow* window, QObject* parent)
    : QObject(parent)
    , _window(window)
{
#ifdef TAVRIN_HAVE_SDL2
    // The window is Qt's, so SDL never has the focus: take the pads' events anyway.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Otherwise SDL would catch SIGINT and SIGTERM and turn them into quit events, which the poll
    // drops.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        log().info(QStringLiteral("gamepad"), QStringLiteral("game pads are not available: ") + QString::fromUtf8(SDL_GetError()));
        return;
    }
    _available = true;
    _timer = new QTimer(this);
    _timer->setInterval(pollMs);
    connect(_timer, &QTimer::timeout, this, &Gamepad::poll);
    _timer->start();
#endif
}

Gamepad::~Gamepad()
{
#ifdef TAVRIN_HAVE_SDL2
    // SDL counts subsystem starts, so only a successful one is paired with a quit.
    if (_available)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
#endif
}

void Gamepad::poll()
{
#ifdef TAVRIN_HAVE_SDL2
    if (!_available)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_CONTROLLERDEVICEADDED) {
            // SDL sends button events only for opened pads; those connected before the start are
            // announced here too.
            SDL_GameControllerOpen(event.cdevice.which);
        } else if (event.type == SDL_CONTROLLERBUTTONDOWN && event.cbutton.button == SDL_CONTROLLER_BUTTON_A) {
            // Keeps draining, so presses don't pile up once the window is gone.
            if (!_window)
                continue;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Select, Qt::NoModifier);
            QCoreApplication::sendEvent(_window, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Select, Qt::NoModifier);
            QCoreApplication::sendEvent(_window, &release);
        }
    }
#endif
}

} // namespace tavrin
