#pragma once
// The player page on screen, found through its item: its state, the playback controller, the
// overlay's state and the video view, and whether frames are really being shown.

#include "features/player/player_controls_state.h"
#include "features/player/player_screen_state.h"
#include "features/player/quick/video_view.h"
#include "player_seen.h"
#include "screen_harness.h"

#include <chrono>
#include <string>

namespace tavrin::test {

constexpr int kPlaying = int(PlaybackPhase::playing);

// The player page's objects, found through the page item.
struct PlayerPage {
    QQuickItem* page = nullptr;
    PlayerScreenState* state = nullptr;
    PlaybackController* controller = nullptr;
    PlayerControlsState* controls = nullptr;
    VideoView* video = nullptr;

    static PlayerPage find(QQuickItem* root)
    {
        PlayerPage p;
        p.page = findItem(root, QStringLiteral("playerPage"));
        if (!p.page)
            return p;
        p.state = qobject_cast<PlayerScreenState*>(p.page->property("state").value<QObject*>());
        p.controller = p.state ? p.state->controller() : nullptr;
        if (QQuickItem* overlay = findItem(p.page, QStringLiteral("playerControls")))
            p.controls = qobject_cast<PlayerControlsState*>(overlay->property("controls").value<QObject*>());
        p.video = qobject_cast<VideoView*>(findItem(p.page, QStringLiteral("videoView")));
        return p;
    }
    bool ok() const { return state && controller && controls && video; }
    int phase() const { return int(controller->phase()); }
    // Played far enough that frames reached the view.
    bool playing() const { return phase() == kPlaying && controller->position() > std::chrono::milliseconds(200) && video->framesRendered() > 2; }
    // What a wait that timed out saw.
    std::string seen() const { return test::seen(*controller) + ", frames rendered " + std::to_string(video->framesRendered()); }
};

} // namespace tavrin::test
