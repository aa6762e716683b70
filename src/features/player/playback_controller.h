#pragma once
// Drives one player for the player screen: opens a Playable with the options the settings ask
// for, follows the player's events into a few phases, offers the operations of the controls, and
// recovers from failures (alternate address, reconnects, stalls, the grace for early errors),
// watches the decoder and the incoming data, and makes sure a film starts where it was left.

#include "core/clock.h"
#include "core/failure.h"
#include "data/models/app_settings.h"
#include "features/player/cache_state.h"
#include "features/player/mpv_player.h"
#include "features/player/player_layer.h"
#include "state/playable.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace tavrin {

// Declaration order is part of the type.
enum class PlaybackPhase { idle, opening, buffering, playing, paused, ended, failed };
enum class PlaybackWarning { audioOnly, softwareDecoding };
enum class PictureFit { contain, cover, fill };

struct PlaybackStats {
    std::optional<QString> hwdec;       // "hwdec-current"
    std::optional<QString> videoFormat; // "video-format"
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<double> fps;          // "container-fps"
    std::optional<qint64> droppedFrames; // "frame-drop-count"

    bool isHardwareDecoded() const;
    QString resolutionLabel() const; // "1920x1080" or "unknown"
    QString decoderLabel() const;    // "vaapi (hardware)" or "software"
    bool isStruggling() const;       // a large picture decoded in software
    // "h264 1920x1080 @ 25fps - software, 3 dropped"
    QString toString() const;
};

// The playback failure for a player error text: from the HTTP status phrase or the words of the
// end-of-file error, never from digits that happen to stand in it.
Failure playbackFailureFor(const QString& errorText);
// The connection was lost and reconnecting did not bring it back.
Failure playbackLostFailure(const QString& reason);

// What the video view renders: the player, and how it decodes and scales.
class VideoController : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavrin::MpvPlayer* player READ mpvPlayer CONSTANT)
    Q_PROPERTY(bool hardwareAcceleration READ hardwareAcceleration CONSTANT)
    Q_PROPERTY(double textureScale READ textureScale CONSTANT)
public:
    VideoController(PlayerLayer* player, bool hardwareAcceleration, QObject* parent = nullptr);
    PlayerLayer* player() const { return _player; }
    MpvPlayer* mpvPlayer() const; // none when the player is not libmpv's
    bool hardwareAcceleration() const { return _hardwareAcceleration; }
    double textureScale() const { return _hardwareAcceleration ? 1.0 : 0.5; }

private:
    QPointer<PlayerLayer> _player;
    bool _hardwareAcceleration;
};

class PlaybackController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int phase READ phaseValue NOTIFY changed)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(QString failureKey READ failureKey NOTIFY changed)
    Q_PROPERTY(int warning READ warningValue NOTIFY changed) // -1: none
    Q_PROPERTY(double volume READ volume NOTIFY changed)
    Q_PROPERTY(double rate READ rate NOTIFY changed)
    Q_PROPERTY(int fit READ fitValue NOTIFY changed)
    Q_PROPERTY(double zoom READ zoom NOTIFY changed)
    Q_PROPERTY(bool isReconnecting READ isReconnecting NOTIFY changed)
    Q_PROPERTY(bool isFeedSlow READ isFeedSlow NOTIFY changed)
    Q_PROPERTY(int feedPercent READ feedPercentValue NOTIFY changed) // -1: unknown
    Q_PROPERTY(bool isAudioOnly READ isAudioOnly NOTIFY changed)
    Q_PROPERTY(bool hasSoundOutput READ hasSoundOutput NOTIFY changed)
    Q_PROPERTY(QVariantList audioTracks READ audioTrackList NOTIFY changed)
    Q_PROPERTY(QVariantList subtitleTracks READ subtitleTrackList NOTIFY changed)
    Q_PROPERTY(QObject* videoController READ videoControllerObject CONSTANT)
    // Each of these three has its own signal: the position changes with every frame.
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionChanged)
    Q_PROPERTY(qint64 displayPositionMs READ displayPositionMs NOTIFY positionChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY durationChanged)
    Q_PROPERTY(qint64 bufferMs READ bufferMs NOTIFY bufferChanged)
    Q_PROPERTY(bool isSeekable READ isSeekable NOTIFY seekWindowChanged)
    Q_PROPERTY(bool canSeekInCache READ canSeekInCache NOTIFY seekWindowChanged)
    Q_PROPERTY(qint64 seekWindowStartMs READ seekWindowStartMs NOTIFY seekWindowChanged) // -1: none
    Q_PROPERTY(qint64 seekWindowEndMs READ seekWindowEndMs NOTIFY seekWindowChanged)     // -1: none
    // The cached ranges the seek bar paints: [[startMs, endMs], ...].
    Q_PROPERTY(QVariantList cacheRangesMs READ cacheRangesMs NOTIFY seekWindowChanged)
public:
    using Millis = std::chrono::milliseconds;
    using PlayerFactory = std::function<std::unique_ptr<PlayerLayer>(const PlayerConfiguration&)>;

    static constexpr qint64 demuxerBuffer = 64LL * 1024 * 1024;
    static QStringList protocolWhitelist();
    // libmpv's player; extra options (null audio in tests) go into its configuration.
    static PlayerFactory mpvFactory(QList<std::pair<QString, QString>> extraOptions = {});

    // The video view's acceleration follows the host's video support.
    PlaybackController(AppSettings settings, Clock& clock = systemClock(), PlayerFactory factory = {}, QObject* parent = nullptr);
    PlaybackController(AppSettings settings, Clock& clock, PlayerFactory factory, bool acceleratedVideo, QObject* parent = nullptr);
    ~PlaybackController() override;

    QCoro::Task<void> load(Playable playable);
    QCoro::Task<void> retry();
    QCoro::Task<void> playPause();
    QCoro::Task<void> seek(Millis target);
    QCoro::Task<void> skip(Millis delta);
    void setVolume(double volume);
    void setRate(double rate);
    void setFit(PictureFit fit);
    void setZoom(double zoom);
    QCoro::Task<void> selectAudioTrack(PlayerTrack track);
    QCoro::Task<void> selectSubtitleTrack(PlayerTrack track);
    QCoro::Task<bool> addSubtitleFile(QString path);
    void dismissWarning();
    void dispose();

    // For QML.
    Q_INVOKABLE void togglePlay() { playPause(); }
    Q_INVOKABLE void seekTo(qint64 ms) { seek(Millis(ms)); }
    Q_INVOKABLE void skipBy(qint64 ms) { skip(Millis(ms)); }
    Q_INVOKABLE void changeVolume(double v) { setVolume(v); }
    Q_INVOKABLE void changeRate(double r) { setRate(r); }
    Q_INVOKABLE void changeFit(int f) { setFit(PictureFit(qBound(0, f, 2))); }
    Q_INVOKABLE void changeZoom(double z) { setZoom(z); }
    Q_INVOKABLE void retryPlayback() { retry(); }
    Q_INVOKABLE void closeWarning() { dismissWarning(); }
    Q_INVOKABLE void chooseAudioTrack(const QString& id);
    Q_INVOKABLE void chooseSubtitleTrack(const QString& id);

    PlaybackPhase phase() const { return _phase; }
    const std::optional<Failure>& failure() const { return _failure; }
    const std::optional<Playable>& playable() const { return _playable; }
    Millis position() const { return _position; }
    Millis duration() const { return _duration; }
    Millis buffer() const;
    double volume() const { return _volume; }
    double rate() const { return _rate; }
    PictureFit fit() const { return _fit; }
    double zoom() const { return _zoom; }
    std::optional<PlaybackWarning> warning() const { return _warning; }
    const std::optional<PlaybackStats>& stats() const { return _stats; }
    const std::optional<CacheState>& cache() const { return _cache; }
    const std::optional<PendingSeek>& pendingSeek() const { return _pendingSeek; }
    int reconnectAttempts() const { return _reconnectAttempts; }
    bool isDisposed() const { return _disposed; }
    QList<PlayerTrack> audioTracks() const;
    QList<PlayerTrack> subtitleTracks() const;
    VideoController* videoController() const { return _videoController; }
    PlayerLayer* player() const { return _player.get(); }
    const AppSettings& settings() const { return _settings; }

    Millis effectiveDuration() const;
    bool isSeekable() const;
    std::optional<CachedRange> seekWindow() const;
    bool canSeekInCache() const;
    Millis displayPosition() const;
    bool isReconnecting() const;
    bool isFeedSlow() const;
    // Waiting for data and none arrives at all: the connection is being re-established.
    bool isFeedStopped() const;
    // The reconnect attempt to show: at least the first while the feed has stopped.
    int reconnectAttemptShown() const;
    std::optional<int> feedPercent() const;
    bool isAudioOnly() const;
    // False when the sound device could not be opened and the picture plays without sound.
    bool hasSoundOutput() const;

    int maxReconnects() const;
    int stallTicksBeforeReconnect() const;

Q_SIGNALS:
    void changed();
    void positionChanged();
    void durationChanged();
    void bufferChanged();
    void seekWindowChanged();

private:
    // A timer that runs its work every period until stopped.
    class Periodic {
    public:
        ~Periodic() { stop(); }
        void start(Clock& clock, qint64 ms, std::function<void()> work);
        void stop();
        bool isActive() const { return _active; }

    private:
        void _arm();
        Clock* _clock = nullptr;
        Clock::TimerId _id = 0;
        qint64 _ms = 0;
        bool _active = false;
        std::function<void()> _work;
    };

    void _subscribe();
    void _notify() { Q_EMIT changed(); }
    // Static: a wait may have outlived the controller, so nothing of it is touched before self
    // says it still exists.
    static bool _isCurrent(const QPointer<PlaybackController>& self, quint64 generation);
    // Opens a new item, or reopens the current one (which keeps the sound track chosen by hand).
    QCoro::Task<void> _open(Playable playable, quint64 generation, bool newItem = false);
    QCoro::Task<void> _load(Playable playable, bool checkResume);
    QCoro::Task<void> _setLogged(QString name, QString value);
    QCoro::Task<void> _applyNetworkProfile();
    QCoro::Task<void> _applyLanguagePreferences(bool newItem);
    QCoro::Task<void> _applyStartPosition(Playable playable);
    // Logs the operation's error, unless the controller was closed or another item loaded meanwhile.
    QCoro::Task<void> _guard(QCoro::Task<VoidResult> operation, QString name);
    QCoro::Task<bool> _applyExternalSubtitle();
    PlayerMedia _mediaFor(const Playable& playable);
    void _notePendingSeek(Millis target);
    void _cancelTimers();

    void _onPosition(Millis position);
    void _onDuration(Millis duration);
    void _onBuffering(bool buffering);
    void _onPlaying(bool playing);
    void _onCompleted(bool completed);
    void _onError(const QString& text);
    void _onInterrupted(const QString& text);
    void _onSoundOutput(bool noSoundOutput);
    // A stream that had played stopped: live streams reconnect, a film goes on where it stopped.
    void _recoverFromStop(const QString& reason, bool error);
    void _reconnectNow();
    void _applyFit();

    void _handleFailure(const QString& text);
    void _scheduleReconnect(const QString& reason);
    void _considerError(const QString& text);
    bool _isHealthy() const;
    void _startWatchdog();
    void _stopWatchdog();
    void _restartStallCount();
    void _checkForStall();
    void _startStats();
    QCoro::Task<void> _readStats();
    QCoro::Task<void> _retryWithSoftwareDecoding();
    QCoro::Task<void> _applyFastDecoding();
    void _raise(PlaybackWarning warning);
    void _startCachePolling();
    QCoro::Task<void> _pollCache();
    bool _sampleFeed(const std::optional<CacheState>& state);
    bool _subtitleListed(const QString& title) const;
    void _maybeApplyResume();

    int phaseValue() const { return int(_phase); }
    bool hasFailure() const { return _failure.has_value(); }
    QString failureMessage() const { return _failure ? _failure->message : QString(); }
    QString failureKey() const { return _failure && _failure->messageKey ? *_failure->messageKey : QString(); }
    int warningValue() const { return _warning ? int(*_warning) : -1; }
    int fitValue() const { return int(_fit); }
    int feedPercentValue() const { return feedPercent().value_or(-1); }
    QVariantList audioTrackList() const;
    QVariantList subtitleTrackList() const;
    QObject* videoControllerObject() const { return _videoController; }
    qint64 positionMs() const { return _position.count(); }
    qint64 displayPositionMs() const { return displayPosition().count(); }
    qint64 durationMs() const { return _duration.count(); }
    qint64 bufferMs() const { return buffer().count(); }
    qint64 seekWindowStartMs() const;
    qint64 seekWindowEndMs() const;
    QVariantList cacheRangesMs() const;

    Clock* _clock;
    AppSettings _settings;
    std::unique_ptr<PlayerLayer> _player;
    VideoController* _videoController = nullptr;
    PlaybackPhase _phase = PlaybackPhase::idle;
    std::optional<Failure> _failure;
    std::optional<Playable> _playable;
    Millis _position{0};
    Millis _duration{0};
    double _volume = 100.0;
    double _rate = 1.0;
    PictureFit _fit = PictureFit::contain;
    double _zoom = 1.0;
    std::optional<PlaybackWarning> _warning;
    std::set<PlaybackWarning> _dismissed;
    std::optional<PlaybackStats> _stats;
    std::optional<CacheState> _cache;
    FeedRate _feed;
    bool _slowFeedLogged = false;
    QList<QMetaObject::Connection> _subscriptions;
    Periodic _watchdog;
    Periodic _statsTimer;
    Periodic _cacheTimer;
    ScopedTimer _reconnectTimer;
    bool _firstStatsLogged = false;
    bool _softwareRetryDone = false;
    bool _fastDecodingApplied = false;
    int _audioOnlyCount = 0;
    ScopedTimer _graceTimer;
    std::optional<QString> _pendingError;
    Millis _stallReference{0};
    int _stallTicks = 0;
    int _reconnectAttempts = 0;
    bool _alternateTried = false;
    bool _resumeDone = true;
    int _resumeTries = 0;
    std::optional<qint64> _lastResumeTryUs;
    bool _disposed = false;
    quint64 _generation = 0;
    std::optional<PendingSeek> _pendingSeek;
    ScopedTimer _pendingSeekTimer;
    std::optional<QString> _externalSubtitlePath;
    std::optional<Millis> _reopenFrom; // where a film stopped and was reopened, in this load
    // The current run of playback: where it began (a reopen or a seek) and how far it got.
    Millis _runFrom{0};
    Millis _runReached{0};
    bool _runFromReopen = false;
    bool _playedSinceOpen = false; // frames came since the latest open
    quint64 _loadSerial = 0;       // bumped by every load
    int _subtitleAdds = 0;         // subtitle files being added
    bool _feedStoppedLogged = false;
    std::optional<Playable> _reconnectTarget; // what the waiting reconnect will open
    bool _noVideoTrack = false;        // libmpv selected no video track ("vid" is "no")
    bool _noSoundLogged = false;
    bool _headerProblemLogged = false;
};

} // namespace tavrin
