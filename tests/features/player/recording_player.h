/*
 * Records the calls made on it and answers them from values a test sets beforehand, so code
 * written for a PlayerLayer runs without decoding anything. Commands go into one list in order,
 * and with few exceptions they leave the state alone. The state moves when the test calls a report
 * method, which updates it and then emits the matching signal. Failures are prepared through the
 * public fields before the call they should affect.
 */
#pragma once
// A stand-in for the player layer that records every call in order and lets a test play the
// player's part: report positions, playing, buffering, the end of a file and errors.

#include "async_test.h"
#include "core/async.h"
#include "features/player/player_layer.h"

#include <QMap>
#include <QSet>

namespace tavrin::test {

class RecordingPlayer : public PlayerLayer {
public:
    struct Call {
        QString name;
        QStringList args;
    };

    explicit RecordingPlayer(PlayerConfiguration configuration) : configuration(std::move(configuration))
    {
        // Both lists begin with the automatic and none entries, so the first subtitle file added
        // becomes the third entry.
        st.audioTracks = {PlayerTrack::automatic(), PlayerTrack::none()};
        st.subtitleTracks = {PlayerTrack::automatic(), PlayerTrack::none()};
    }

    PlayerConfiguration configuration;
    QList<Call> calls;
    QList<PlayerMedia> opened;
    PlayerState st;
    // What getProperty gives; a name not here is an error. A small picture unless a test says otherwise.
    QMap<QString, QString> answers{{"width", "160"}, {"height", "90"}};
    // Setting one of these names fails, but the attempt is still recorded.
    QSet<QString> refusedProperties;
    std::optional<OneShot> holdOpens; // opens wait for it
    std::optional<QString> openError;  // opens fail with this cause
    bool acceptsSubtitleFiles = true;
    bool disposed = false;

    const PlayerState& state() const override { return st; }
    bool isDisposed() const override { return disposed; }

    // The call is recorded before any wait, so a test can see that an open was requested while it
    // is still held.
    QCoro::Task<VoidResult> open(PlayerMedia media) override
    {
        calls << Call{"open", {media.uri}};
        opened << media;
        // The cause is copied before the wait, so an open keeps the outcome set when it was called
        // even if the test changes openError meanwhile.
        const std::optional<QString> error = openError;
        if (holdOpens) {
            // The copy lives in the coroutine, so a test may clear or replace holdOpens while this
            // open is still waiting.
            OneShot hold = *holdOpens;
            co_await hold;
        }
        if (error)
            co_return Err{Failures::playback("This stream could not be played.", *error, "failure.playback.generic")};
        co_return ok();
    }
    // Only recorded: the playing state stays as it is until the test calls reportPlaying().
    QCoro::Task<VoidResult> playOrPause() override { co_return _record("playOrPause", {}); }
    QCoro::Task<VoidResult> seek(std::chrono::milliseconds position) override
    {
        // Positions are recorded in milliseconds, so 90 s appears as "90000".
        co_return _record("seek", {QString::number(position.count())});
    }
    QCoro::Task<VoidResult> setVolume(double volume) override { co_return _record("setVolume", {QString::number(volume)}); }
    QCoro::Task<VoidResult> setRate(double rate) override { co_return _record("setRate", {QString::number(rate)}); }
    QCoro::Task<VoidResult> setAudioTrack(PlayerTrack track) override { co_return _record("setAudioTrack", {track.id}); }
    QCoro::Task<VoidResult> setSubtitleTrack(PlayerTrack track) override
    {
        // The choice shows in the state at once but no signal is emitted. setAudioTrack() leaves
        // the state untouched.
        st.subtitleTrack = track;
        co_return _record("setSubtitleTrack", {track.id});
    }
    QCoro::Task<VoidResult> addSubtitleFile(QString path, QString title) override
    {
        if (acceptsSubtitleFiles) {
            // The id is the list's size before the new entry, so the first file added to the two
            // default tracks gets "2". When files are not accepted, the call still succeeds but no
            // track appears.
            st.subtitleTracks << PlayerTrack{QString::number(st.subtitleTracks.size()), title, std::nullopt};
            Q_EMIT tracksChanged();
        }
        co_return _record("addSubtitleFile", {path, title});
    }
    QCoro::Task<VoidResult> setMpvProperty(QString name, QString value) override
    {
        // Recorded before the refusal is checked, so sets() and lastSet() also report values that
        // were refused.
        calls << Call{"set", {name, value}};
        if (refusedProperties.contains(name))
            co_return Err{Failures::playback("x", QStringLiteral("set %1: property unavailable").arg(name), "failure.playback.generic")};
        co_return ok();
    }
    QCoro::Task<Result<QString>> getProperty(QString name) override
    {
        calls << Call{"get", {name}};
        if (!answers.contains(name))
            co_return Err{Failures::playback("x", QStringLiteral("get %1: property unavailable").arg(name), "failure.playback.generic")};
        co_return Ok{answers.value(name)};
    }
    // Not entered in the list of calls; tests read the flag instead. A second call changes
    // nothing.
    void dispose() override { disposed = true; }

    // The player's part.
    void reportPosition(std::chrono::milliseconds v)
    {
        // The state is updated before the signal, so a listener that reads state() already sees
        // the new value. The other report methods keep this order.
        st.position = v;
        Q_EMIT positionChanged(v);
    }
    void reportDuration(std::chrono::milliseconds v)
    {
        st.duration = v;
        Q_EMIT durationChanged(v);
    }
    void reportPlaying(bool v)
    {
        st.playing = v;
        Q_EMIT playingChanged(v);
    }
    void reportBuffering(bool v)
    {
        st.buffering = v;
        Q_EMIT bufferingChanged(v);
    }
    void reportEnd()
    {
        // Playing stops before completion is announced, so a listener to the second signal finds
        // the player already stopped. The position stays where it was.
        st.playing = false;
        Q_EMIT playingChanged(false);
        Q_EMIT completedChanged(true);
    }
    void reportError(const QString& text) { Q_EMIT errorOccurred(text); }

    // What was set, in order ("name=value"), and the last value of one property.
    QStringList sets() const
    {
        QStringList out;
        for (const Call& c : calls)
            if (c.name == "set")
                out << c.args[0] + "=" + c.args[1];
        return out;
    }
    std::optional<QString> lastSet(const QString& name) const
    {
        // Searches from the newest call back, so a later value hides earlier ones. No value means
        // the property was never set.
        for (auto it = calls.crbegin(); it != calls.crend(); ++it)
            if (it->name == "set" && it->args[0] == name)
                return it->args[1];
        return std::nullopt;
    }
    // Gives one entry per call with its arguments joined by commas. A call without arguments gives
    // an empty string, so the size of the list is still the number of calls.
    QStringList callsNamed(const QString& name) const
    {
        QStringList out;
        for (const Call& c : calls)
            if (c.name == name)
                out << c.args.join(",");
        return out;
    }

private:
    // Shared by the commands that always succeed.
    VoidResult _record(const QString& name, QStringList args)
    {
        calls << Call{name, std::move(args)};
        return ok();
    }
};

} // namespace tavrin::test
