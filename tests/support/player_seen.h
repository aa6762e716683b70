#pragma once
// What a player or a playback controller is doing, in a line, for the failure message of a wait;
// and the log lines that say what libmpv answered.
#include "core/log.h"
#include "features/player/playback_controller.h"
#include "features/player/player_layer.h"

#include <string>

namespace tavrin::test {

inline std::string seen(const PlayerState& s)
{
    return "playing " + std::to_string(s.playing) + ", buffering " + std::to_string(s.buffering) + ", completed "
        + std::to_string(s.completed) + ", at " + std::to_string(s.position.count()) + " of " + std::to_string(s.duration.count())
        + " ms, audio " + s.audioTrack.id.toStdString() + " of " + std::to_string(s.audioTracks.size()) + ", subtitle "
        + s.subtitleTrack.id.toStdString() + " (" + s.subtitleTrack.title.value_or(QString()).toStdString() + ") of "
        + std::to_string(s.subtitleTracks.size());
}

inline std::string seen(const PlaybackController& c)
{
    static const char* const phases[] = {"idle", "opening", "buffering", "playing", "paused", "ended", "failed"};
    std::string out = std::string("phase ") + phases[int(c.phase())] + ", at " + std::to_string(c.position().count())
        + " ms, reconnect attempts " + std::to_string(c.reconnectAttempts());
    if (c.failure())
        out += ", failed: " + c.failure()->toString().toStdString();
    if (c.player())
        out += "; player: " + seen(c.player()->state());
    return out;
}

// How many log entries hold this text (the controller logs libmpv's errors as "libmpv: ...").
inline int loggedCount(const QString& part)
{
    int n = 0;
    for (const LogEntry& e : log().entries())
        n += e.message.contains(part) ? 1 : 0;
    return n;
}

} // namespace tavrin::test
