#pragma once
// Makes the player's state types known to QML (module Tavrin.Player.Core, for the module's own
// pages) and the PlayerPages factory that makes a page's state objects from the screen context.

#include "features/player/open_file_dialog.h"
#include "features/player/player_screen_state.h"

#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>

namespace tavrin {

// What every new player page is made with beyond the screen context. The app leaves it empty;
// tests put null audio, a scripted open-file dialog and their own full-screen switch here.
struct PlayerPagesSetup {
    PlayerScreenOptions options;  // its clock is ignored: the screen context's clock is used
    std::function<std::shared_ptr<OpenFileDialog>()> dialog; // none: the native dialog
    std::function<void()> toggleFullscreen;                  // none: Fullscreen::toggle
};
void setPlayerPagesSetup(PlayerPagesSetup setup);

class PlayerPages : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool fullscreenOn READ fullscreenOn NOTIFY fullscreenOnChanged)
public:
    explicit PlayerPages(QObject* parent = nullptr);

    // The page's state for a request (a PlayRequest in a QVariant), not started yet: the page
    // starts it once its video view holds the player. Null without a session or a request.
    Q_INVOKABLE QObject* screen(const QVariant& request, QObject* owner);
    // The overlay's state for a page's state.
    Q_INVOKABLE QObject* controls(QObject* screen, QObject* owner);
    Q_INVOKABLE QObject* seekBar(QObject* owner);
    // The controller's failure as the failure view shows it.
    Q_INVOKABLE QVariant failureOf(QObject* controller) const;

    bool fullscreenOn() const;
    Q_INVOKABLE void toggleFullscreen();
    Q_INVOKABLE void leaveFullscreen();

Q_SIGNALS:
    void fullscreenOnChanged();
};

void registerPlayerTypes();

} // namespace tavrin
