#pragma once
// What the playback controller needs of a player: opening an address with request headers, the
// few operations, the player's state, its event streams (signals) and libmpv properties by name.
// MpvPlayer is the real one; tests put a recording stand-in in its place.

#include "core/result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <utility>

namespace tavrin {

struct PlayerConfiguration {
    QString vo = QStringLiteral("null");           // "libmpv" once a video view renders it
    QString title = QStringLiteral("Orvelle Tavrin");
    QString logLevel = QStringLiteral("error");    // libmpv's log messages from this level go to the error stream
    qint64 bufferSize = 32 * 1024 * 1024;         // demuxer-max-bytes and demuxer-max-back-bytes
    QStringList protocolWhitelist;                 // passed to libavformat; empty: its own
    // Further options set before libmpv starts (tests and benchmarks: null audio, untimed).
    QList<std::pair<QString, QString>> options;
};

struct PlayerMedia {
    QString uri; // an address or a local file path
    QMap<QString, QString> headers;
    bool live = false; // a live stream: nothing to seek in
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
    // The sound device could not be opened: the picture plays on without sound.
    bool noSoundOutput = false;
};

class PlayerLayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PlayerLayer() override = default;

    virtual const PlayerState& state() const = 0;
    virtual bool isDisposed() const = 0;

    // Loads the media and starts playing it; done once the player has taken the request. Track
    // changes asked for while an earlier item was still opening belong to that item and are
    // dropped (answered with an error); those asked for while nothing was open go to this one.
    virtual QCoro::Task<VoidResult> open(PlayerMedia media) = 0;
    virtual QCoro::Task<VoidResult> playOrPause() = 0;
    virtual QCoro::Task<VoidResult> seek(std::chrono::milliseconds position) = 0;
    virtual QCoro::Task<VoidResult> setVolume(double volume) = 0; // 0 to 100
    virtual QCoro::Task<VoidResult> setRate(double rate) = 0;
    virtual QCoro::Task<VoidResult> setAudioTrack(PlayerTrack track) = 0;
    virtual QCoro::Task<VoidResult> setSubtitleTrack(PlayerTrack track) = 0;
    // Adds a subtitle file as a track with that title and selects it.
    virtual QCoro::Task<VoidResult> addSubtitleFile(QString path, QString title) = 0;
    virtual QCoro::Task<VoidResult> setMpvProperty(QString name, QString value) = 0;
    virtual QCoro::Task<Result<QString>> getProperty(QString name) = 0;
    // A new item begins: track changes still waiting for an open were meant for the one before.
    virtual void forgetHeldChanges() {}
    // Stops playback; every later call fails and no signal follows.
    virtual void dispose() = 0;

Q_SIGNALS:
    void positionChanged(std::chrono::milliseconds position);
    void durationChanged(std::chrono::milliseconds duration);
    void bufferChanged(std::chrono::milliseconds buffer);
    void bufferingChanged(bool buffering);
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void errorOccurred(const QString& text); // libmpv's error text without addresses or credentials
    // An item that had played ended in error (right after its errorOccurred): the stream broke off.
    void interrupted(const QString& text);
    void soundOutputChanged(bool noSoundOutput);
    void tracksChanged();
    void volumeChanged(double volume);
    void rateChanged(double rate);
};

} // namespace tavrin

Q_DECLARE_METATYPE(std::chrono::milliseconds)
