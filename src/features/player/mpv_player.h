#pragma once
// A thin layer over libmpv's client API: a player made from a configuration, opening an address
// with HTTP request headers, the few operations the playback controller calls, the player's state,
// its event streams (Qt signals) and libmpv properties by name. libmpv runs threads of its own;
// its events are drained on the UI thread, where every signal is emitted.

#include "core/async.h"
#include "core/result.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

struct mpv_handle;
struct mpv_event;

namespace tavrin {

struct PlayerConfiguration {
    QString vo = QStringLiteral("null");           // "libmpv" once a video view renders it
    QString title = QStringLiteral("Orvelle Tavrin");
    QString logLevel = QStringLiteral("error");    // libmpv's log messages from this level go to the error stream
    qint64 bufferSize = 32 * 1024 * 1024;         // demuxer-max-bytes and demuxer-max-back-bytes
    QStringList protocolWhitelist;                 // passed to libavformat; empty: its own
};

struct PlayerMedia {
    QString uri; // an address or a local file path
    QMap<QString, QString> headers;
};

struct PlayerTrack {
    QString id; // "auto", "no" or libmpv's track number
    std::optional<QString> title;
    std::optional<QString> language;

    static PlayerTrack automatic() { return {QStringLiteral("auto"), std::nullopt, std::nullopt}; }
    static PlayerTrack none() { return {QStringLiteral("no"), std::nullopt, std::nullopt}; }
    bool operator==(const PlayerTrack& o) const { return id == o.id && title == o.title && language == o.language; }
};

struct PlayerState {
    bool playing = false;
    bool completed = false;
    bool buffering = false;
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds buffer{0}; // how far ahead of the start the demuxer has cached
    double volume = 100.0;
    double rate = 1.0;
    QList<PlayerTrack> audioTracks;    // "auto" and "no" first, then the file's tracks
    QList<PlayerTrack> subtitleTracks; // likewise
    PlayerTrack audioTrack = PlayerTrack::automatic();
    PlayerTrack subtitleTrack = PlayerTrack::automatic();
};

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

class MpvPlayer : public QObject {
    Q_OBJECT
public:
    explicit MpvPlayer(PlayerConfiguration configuration = {}, QObject* parent = nullptr);
    ~MpvPlayer() override;

    const PlayerState& state() const { return _state; }
    const PlayerConfiguration& configuration() const { return _config; }
    bool isDisposed() const { return !_handle; }

    // Loads the media and starts playing it; done once libmpv has taken the request.
    QCoro::Task<VoidResult> open(PlayerMedia media);
    QCoro::Task<VoidResult> playOrPause();
    QCoro::Task<VoidResult> play();
    QCoro::Task<VoidResult> pause();
    QCoro::Task<VoidResult> seek(std::chrono::milliseconds position);
    QCoro::Task<VoidResult> setVolume(double volume); // 0 to 100
    QCoro::Task<VoidResult> setRate(double rate);
    QCoro::Task<VoidResult> setAudioTrack(PlayerTrack track);
    QCoro::Task<VoidResult> setSubtitleTrack(PlayerTrack track);
    // Adds a subtitle file as a track with that title and selects it.
    QCoro::Task<VoidResult> addSubtitleFile(QString path, QString title);
    QCoro::Task<VoidResult> stop();

    QCoro::Task<VoidResult> setProperty(QString name, QString value);
    QCoro::Task<Result<QString>> getProperty(QString name);
    // The property as libmpv's node: maps, lists, text, numbers and flags as QVariants.
    QCoro::Task<Result<QVariant>> getPropertyNode(QString name);

    // Stops playback and lets go of libmpv; every later call fails and no signal follows.
    void dispose();

    // For the video view: opens wait until videoOutputReady() once a view has taken the player.
    std::shared_ptr<MpvHandle> handle() const { return _handle; }
    void holdOpensForVideoOutput();
    // The render context exists (ok) or could not be made; opens go on either way.
    void videoOutputReady(bool ok);
    // The view went away: back to no video output, and opens no longer wait.
    void releaseVideoOutput();

Q_SIGNALS:
    void positionChanged(std::chrono::milliseconds position);
    void durationChanged(std::chrono::milliseconds duration);
    void bufferChanged(std::chrono::milliseconds buffer);
    void bufferingChanged(bool buffering);
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void errorOccurred(const QString& text); // libmpv's error text, redacted
    void tracksChanged();
    void volumeChanged(double volume);
    void rateChanged(double rate);

private:
    struct Reply {
        OneShot done;
        int error = 0;
        QString what;
        QVariant value;
    };
    using ReplyPtr = std::shared_ptr<Reply>;

    static QCoro::Task<VoidResult> _awaitDone(ReplyPtr reply);
    static QCoro::Task<Result<QString>> _awaitText(ReplyPtr reply);
    static QCoro::Task<Result<QVariant>> _awaitValue(ReplyPtr reply);
    static QCoro::Task<VoidResult> _openWhenReady(QPointer<MpvPlayer> self, OneShot ready, PlayerMedia media);
    static Failure _failureOf(const Reply& reply);

    ReplyPtr _newReply(const QString& what, uint64_t* id);
    ReplyPtr _failed(const QString& what, int error);
    ReplyPtr _command(const QString& what, const QStringList& args);
    ReplyPtr _set(const QString& name, const QString& value);
    ReplyPtr _issueOpen(const PlayerMedia& media);

    void _scheduleDrain();
    void _drain();
    void _onEvent(const mpv_event& event);
    void _onProperty(uint64_t id, const void* data, int format);
    void _onEndFile(int reason, int error);
    void _updateFlags();
    void _readTracks(const QVariant& list);
    void _setPosition(std::chrono::milliseconds v);
    void _setDuration(std::chrono::milliseconds v);
    void _setBuffer(std::chrono::milliseconds v);
    void _setCompleted(bool v);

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
    bool _waitingFirstFrame = false;
    bool _seeking = false;
    bool _pausedForCache = false;
    QString _lastWarning;        // the latest libmpv warning of this file, for an end-file error
};

// Converts libmpv's node to a QVariant.
QVariant mpvNodeToVariant(const void* node);

} // namespace tavrin

Q_DECLARE_METATYPE(std::chrono::milliseconds)
