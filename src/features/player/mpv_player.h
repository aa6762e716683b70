#pragma once
// A thin layer over libmpv's client API: a player made from a configuration, opening an address
// with HTTP request headers, the few operations the playback controller calls, the player's state,
// its event streams (Qt signals) and libmpv properties by name. libmpv runs threads of its own;
// its events are drained on the UI thread, where every signal is emitted.

#include "core/async.h"
#include "core/clock.h"
#include "core/result.h"
#include "features/player/player_layer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct mpv_handle;
struct mpv_event;

namespace tavrin {

// The libmpv handle, shared with the video view's renderer so that the core outlives the render
// context (which must be freed first).
class MpvHandle {
public:
    explicit MpvHandle(mpv_handle* h) : _h(h) {}
    ~MpvHandle();
    MpvHandle(const MpvHandle&) = delete;
    MpvHandle& operator=(const MpvHandle&) = delete;
    mpv_handle* get() const { return _h; }

private:
    mpv_handle* _h;
};

class MpvPlayer : public PlayerLayer {
    Q_OBJECT
public:
    // How long an open waits for the video view's render context before it gives up.
    static constexpr qint64 videoOutputWaitMs = 10'000;

    explicit MpvPlayer(PlayerConfiguration configuration = {}, QObject* parent = nullptr, Clock& clock = systemClock());
    ~MpvPlayer() override;

    const PlayerState& state() const override { return _state; }
    const PlayerConfiguration& configuration() const { return _config; }
    bool isDisposed() const override { return !_handle; }

    QCoro::Task<VoidResult> open(PlayerMedia media) override;
    QCoro::Task<VoidResult> playOrPause() override;
    QCoro::Task<VoidResult> play();
    QCoro::Task<VoidResult> pause();
    QCoro::Task<VoidResult> seek(std::chrono::milliseconds position) override;
    QCoro::Task<VoidResult> setVolume(double volume) override;
    QCoro::Task<VoidResult> setRate(double rate) override;
    QCoro::Task<VoidResult> setAudioTrack(PlayerTrack track) override;
    QCoro::Task<VoidResult> setSubtitleTrack(PlayerTrack track) override;
    QCoro::Task<VoidResult> addSubtitleFile(QString path, QString title) override;
    QCoro::Task<VoidResult> stop();

    // "stream-lavf-o" keeps the protocol whitelist whatever else it is given.
    QCoro::Task<VoidResult> setMpvProperty(QString name, QString value) override;
    QCoro::Task<Result<QString>> getProperty(QString name) override;
    void forgetHeldChanges() override;
    // The property as libmpv's node: maps, lists, text, numbers and flags as QVariants.
    QCoro::Task<Result<QVariant>> getPropertyNode(QString name);

    // Stops playback and lets go of libmpv; every later call fails and no signal follows.
    void dispose() override;

    // For the video view: opens wait until videoOutputReady() once a view has taken the player.
    std::shared_ptr<MpvHandle> handle() const { return _handle; }
    void holdOpensForVideoOutput();
    // The render context exists (ok) or could not be made; opens go on either way.
    void videoOutputReady(bool ok);
    // The view went away: back to no video output, and opens no longer wait.
    void releaseVideoOutput();

private:
    struct Reply {
        OneShot done;
        int error = 0;
        QString what;
        QVariant value;
        bool open = false; // a loadfile: its answer names the playlist entry it made
        QString why;       // why it failed, when libmpv never saw it
    };
    using ReplyPtr = std::shared_ptr<Reply>;
    // Sends a request to libmpv with the reply's id; returns libmpv's error code.
    using Send = std::function<int(mpv_handle*, uint64_t)>;
    struct Held {
        ReplyPtr reply;
        Send send;
        uint64_t forOpen; // the open it was asked for
    };

    static QCoro::Task<VoidResult> _awaitDone(ReplyPtr reply);
    static QCoro::Task<Result<QString>> _awaitText(ReplyPtr reply);
    static QCoro::Task<Result<QVariant>> _awaitValue(ReplyPtr reply);
    static QCoro::Task<VoidResult> _openWhenReady(QPointer<MpvPlayer> self, OneShot ready, PlayerMedia media);
    QString _withWhitelist(const QString& streamOptions) const;
    static Failure _failureOf(const Reply& reply);

    ReplyPtr _newReply(const QString& what, uint64_t* id);
    ReplyPtr _failed(const QString& what, int error);
    void _dispatch(const ReplyPtr& reply, const Send& send);
    static Send _commandSend(const QStringList& args);
    static Send _setSend(const QString& name, const QString& value);
    Send _trackSwitchSend(const QString& name, const QString& id);
    ReplyPtr _command(const QString& what, const QStringList& args);
    ReplyPtr _set(const QString& name, const QString& value);
    // A change of tracks: sent at once while a file plays, else held until the next one does.
    ReplyPtr _trackChange(const QString& what, Send send);
    bool _holdsTrackChanges() const
    {
        return !_loaded || _opensAwaitingOutput > 0 || _opensUnanswered > 0 || _startingEntry.has_value();
    }
    void _releaseTrackChanges();
    // A new open: what was held for an earlier one is dropped.
    void _dropHeldBefore(uint64_t open);
    void _entrySettled(int64_t entry);
    ReplyPtr _issueOpen(const PlayerMedia& media);

    void _scheduleDrain();
    void _drain();
    void _onEvent(const mpv_event& event);
    void _onProperty(uint64_t id, const void* data, int format);
    void _onEndFile(int reason, int error);
    void _tellEndError();
    void _updateFlags();
    void _readTracks(const QVariant& list);
    void _setPosition(std::chrono::milliseconds v);
    void _setDuration(std::chrono::milliseconds v);
    void _setBuffer(std::chrono::milliseconds v);
    void _setCompleted(bool v);
    void _setNoSoundOutput(bool v);

    PlayerConfiguration _config;
    std::shared_ptr<MpvHandle> _handle;
    std::shared_ptr<std::atomic<bool>> _drainQueued;
    std::unordered_map<uint64_t, ReplyPtr> _replies;
    uint64_t _nextId = 1000;
    PlayerState _state;
    std::optional<OneShot> _videoReady;

    // What playing and buffering are made of.
    bool _loaded = false;        // between start-file and end-file
    bool _paused = false;
    bool _pausedForCache = false;
    bool _restartSeen = false;   // a playback restart in this file: frames are coming
    QStringList _causeLines;     // what libmpv said went wrong while this file opened
    std::optional<int> _endError; // a file ended in error; told once the log lines before it are read
    bool _endAfterPlaying = false; // ... after frames had come
    QString _configuredAo;        // the audio output asked for ("null" means silence on purpose)
    // libmpv stalls for good when a track is switched or added after a file has loaded and
    // before its first playback restart, and it refuses a subtitle file while no file is open:
    // such changes wait until the latest open plays.
    int _opensAwaitingOutput = 0;          // opens waiting for the video view's render context
    int _opensUnanswered = 0;              // loadfile commands sent, not yet answered
    std::optional<int64_t> _startingEntry; // the latest open's playlist entry, until it played or ended
    int64_t _settledEntry = 0;             // the newest entry that played or ended
    int64_t _currentEntry = 0;             // the entry of the latest start-file
    std::vector<Held> _heldTrackChanges;
    uint64_t _openSerial = 0; // opens asked for so far
    bool _liveItem = false;   // the latest open is a live stream
    Clock* _clock;
};

// libmpv's text as the error stream carries it: credentials redacted, and every address (and
// host name) replaced by "<address>", so that nothing in it can pass for a status or a reason.
QString playerErrorText(const QString& text);

// Converts libmpv's node to a QVariant.
QVariant mpvNodeToVariant(const void* node);

} // namespace tavrin

