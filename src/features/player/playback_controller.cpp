/*
 * Drives one player layer through the life of an item. load() resets the per-item state, then
 * _open() sets libmpv's options, opens the media and starts the watchdog, statistics and cache
 * polls. The player's signals move _phase, while errors, stops and stalls end in _handleFailure()
 * or _scheduleReconnect(), which reopen the item or mark it failed. _generation rises with a load
 * and with a reopen, so a coroutine that resumes can tell that another open took over; _loadSerial
 * rises with a load alone. Coroutines hold a QPointer to the controller, because it may be deleted
 * while they wait.
 */
#include "features/player/playback_controller.h"

#include "core/log.h"
#include "core/redact.h"
#include "features/player/mpv_player.h"
#include "features/player/video_support.h"

#include <QRegularExpression>
#include <QVariantMap>
#include <cmath>

namespace tavrin {

namespace {

const QString kTag = QStringLiteral("player");
using namespace std::chrono_literals;

// Cuts toward zero, so 61,900 ms reads as 61. It serves log lines and reason texts, not timing.
qint64 wholeSeconds(std::chrono::milliseconds t) { return std::chrono::duration_cast<std::chrono::seconds>(t).count(); }

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// A subtitle file's track is titled with its name.
QString subtitleTitleOf(const QString& path)
{
    // Splits at both kinds of slash, so "C:\subs\film.srt" and "/subs/film.srt" both give
    // "film.srt". _applyExternalSubtitle() and _readStats() find the track again by this title, so
    // they must get it from the same function.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return path.split(separators).last();
}

bool hasLineBreak(const QString& s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); }

// Absent, empty or non-numeric text gives none and not 0, so "not reported" stays apart from a
// real zero. The whole trimmed text must be an integer: "1920" passes, "23.976" does not.
std::optional<qint64> integerText(const std::optional<QString>& s)
{
    if (!s)
        return std::nullopt;
    bool ok = false;
    const qint64 v = s->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<double> decimalText(const std::optional<QString>& s)
{
    if (!s)
        return std::nullopt;
    bool ok = false;
    const double v = s->trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

QVariantList trackList(const QList<PlayerTrack>& tracks)
{
    // A missing title or language becomes an invalid QVariant and not an empty text, so a reader
    // of the list can tell that the track has none.
    QVariantList out;
    for (const PlayerTrack& t : tracks)
        out << QVariantMap{{QStringLiteral("id"), t.id},
                           {QStringLiteral("title"), t.title ? QVariant(*t.title) : QVariant()},
                           {QStringLiteral("language"), t.language ? QVariant(*t.language) : QVariant()}};
    return out;
}

// The HTTP status of a refusal as libavformat words it ("HTTP error 404 Not Found", "Server
// returned 403 Forbidden"), or a bare status phrase ("401 Unauthorized").
std::optional<int> httpStatusOf(const QString& lower)
{
    // Both patterns are in lower case and match by case, so the caller must lower the text first.
    // The words around the number keep other numbers out: "http error 404" gives 404, "404 kbps"
    // gives nothing.
    static const QRegularExpression phrase(QStringLiteral(R"(\b(?:http error|server returned)\s+([1-5]\d\d)\b)"));
    static const QRegularExpression bare(QStringLiteral(R"(\b(401|403|404)\s+(?:unauthorized|forbidden|not found)\b)"));
    if (const auto m = phrase.match(lower); m.hasMatch())
        return m.captured(1).toInt();
    if (const auto m = bare.match(lower); m.hasMatch())
        return m.captured(1).toInt();
    return std::nullopt;
}

} // namespace

// ---- statistics and failures ------------------------------------------------------------------

bool PlaybackStats::isHardwareDecoded() const { return hwdec && !hwdec->isEmpty() && *hwdec != QLatin1String("no"); }

QString PlaybackStats::resolutionLabel() const
{
    // Tests whether both sides were reported, not whether they are above zero.
    if (width && height)
        return QStringLiteral("%1x%2").arg(*width).arg(*height);
    return QStringLiteral("unknown");
}

QString PlaybackStats::decoderLabel() const
{
    // The dereference relies on isHardwareDecoded(), which is false when hwdec holds no value.
    return isHardwareDecoded() ? *hwdec + QStringLiteral(" (hardware)") : QStringLiteral("software");
}

// One side is enough: 2560x1080 counts through its width, 1920x1080 does not count. A side that
// was not reported is taken as 0.
bool PlaybackStats::isStruggling() const { return (width.value_or(0) >= 2560 || height.value_or(0) >= 1440) && !isHardwareDecoded(); }

QString PlaybackStats::toString() const
{
    // With "hevc", 3840 by 2160, 50 fps, no hardware decoder and 12 dropped frames this reads
    // "hevc 3840x2160 @ 50fps - software, 12 dropped". The rate is rounded to a whole number, so
    // 23.976 shows as 24.
    QString out = videoFormat.value_or(QStringLiteral("?")) + QLatin1Char(' ') + resolutionLabel() + QLatin1Char(' ');
    if (fps)
        out += QStringLiteral("@ ") + QString::number(*fps, 'f', 0) + QStringLiteral("fps ");
    out += QStringLiteral("- ") + decoderLabel();
    if (droppedFrames.value_or(0) >= 1)
        out += QStringLiteral(", %1 dropped").arg(*droppedFrames);
    return out;
}

// Sorts an error text into a message and a key. The order of the tests decides when several fit:
// the refusal and the missing stream come first, and the broad words such as "format" come last,
// so "connection refused" beside "format" is reported as unreachable. The status is kept even when
// no branch asks for it: "HTTP error 503, timeout" gets the timeout message and still carries 503.
Failure playbackFailureFor(const QString& errorText)
{
    const QString text = playerErrorText(errorText);
    const QString lower = text.toLower();
    const std::optional<int> status = httpStatusOf(lower);
    auto contains = [&](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (lower.contains(QLatin1String(w)))
                return true;
        return false;
    };
    QString key, message;
    if (status == 401 || status == 403 || contains({"unauthorized"})) {
        key = QStringLiteral("failure.playback.refused");
        message = QStringLiteral("The server refused this stream. The subscription may have expired, or too many devices may be connected.");
    } else if (status == 404) {
        key = QStringLiteral("failure.playback.gone");
        message = QStringLiteral("This stream is no longer on the server.");
    } else if (contains({"timed out", "timeout"})) {
        key = QStringLiteral("failure.playback.timeout");
        message = QStringLiteral("The server stopped responding while opening this stream.");
    } else if (contains({"connection refused", "unreachable"})) {
        key = QStringLiteral("failure.playback.unreachable");
        message = QStringLiteral("Could not reach the streaming server.");
    } else if (contains({"format", "demux", "codec"})) {
        key = QStringLiteral("failure.playback.format");
        message = QStringLiteral("This stream is in a format the player could not decode.");
    } else {
        key = QStringLiteral("failure.playback.generic");
        message = QStringLiteral("This stream could not be played.");
    }
    Failure failure = Failures::playback(message, text, key);
    failure.status = status;
    return failure;
}

// Used when the reconnects are used up, or when a reopened film breaks off again at the same
// place. The reason goes into the details; the message is the same for all reasons.
Failure playbackLostFailure(const QString& reason)
{
    return Failures::playback(QStringLiteral("Lost the connection to this stream and could not get it back. The channel may be down, or the "
                                             "account may be at its connection limit."),
                              playerErrorText(reason), QStringLiteral("failure.playback.lost"));
}

// ---- video controller -------------------------------------------------------------------------

VideoController::VideoController(PlayerLayer* player, bool hardwareAcceleration, QObject* parent)
    : QObject(parent), _player(player), _hardwareAcceleration(hardwareAcceleration)
{
}

// Null when the factory made another kind of layer, so callers must check the result.
MpvPlayer* VideoController::mpvPlayer() const { return qobject_cast<MpvPlayer*>(_player.data()); }

// ---- periodic timer ---------------------------------------------------------------------------

void PlaybackController::Periodic::start(Clock& clock, qint64 ms, std::function<void()> work)
{
    // Drops a tick that is still scheduled. Without this the old chain would go on beside the new
    // one, and its id would be lost when _arm() overwrites _id.
    stop();
    _clock = &clock;
    _ms = ms;
    _work = std::move(work);
    _active = true;
    _arm();
}

// The work may call this while it runs: _arm() has by then scheduled the next tick and stored its
// id, so that tick is the one cancelled. A second call does nothing, since _active is already
// false.
void PlaybackController::Periodic::stop()
{
    if (_active && _clock)
        _clock->cancel(_id);
    _active = false;
}

void PlaybackController::Periodic::_arm()
{
    // The next tick is scheduled before the work runs. The other way round, a stop() made by the
    // work would be undone by the arming after it.
    _id = _clock->schedule(_ms, [this] {
        _arm(); // the work may stop the timer
        // A copy is run because the work may lead to start(), which replaces _work while the call
        // is still in progress.
        auto work = _work;
        work();
    });
}

// ---- construction -----------------------------------------------------------------------------

QStringList PlaybackController::protocolWhitelist()
{
    // The names go to the player as libavformat's whitelist, which also applies to the protocols
    // underneath an address: an https stream needs tls and tcp as well, and an encrypted HLS one
    // needs crypto. Removing a low-level name therefore breaks the ones built on it.
    return {QStringLiteral("udp"), QStringLiteral("rtp"), QStringLiteral("tcp"),  QStringLiteral("tls"),   QStringLiteral("data"),
            QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("crypto")};
}

// The extra options are captured by value, so the factory may outlive the caller's list. They are
// added behind the options the configuration already has, and the configuration passed in is not
// changed.
PlaybackController::PlayerFactory PlaybackController::mpvFactory(QList<std::pair<QString, QString>> extraOptions)
{
    return [extraOptions](const PlayerConfiguration& configuration) -> std::unique_ptr<PlayerLayer> {
        PlayerConfiguration c = configuration;
        c.options += extraOptions;
        return std::make_unique<MpvPlayer>(c);
    };
}

PlaybackController::PlaybackController(AppSettings settings, Clock& clock, PlayerFactory factory, QObject* parent)
    : PlaybackController(std::move(settings), clock, std::move(factory), VideoSupport::accelerated(), parent)
{
}

PlaybackController::PlaybackController(AppSettings settings, Clock& clock, PlayerFactory factory, bool acceleratedVideo, QObject* parent)
    : QObject(parent), _clock(&clock), _settings(std::move(settings))
{
    PlayerConfiguration configuration;
    // Starts libmpv without a video output, so it opens no window of its own. The video view
    // brings the output once it has taken the player.
    configuration.vo = QStringLiteral("null");
    configuration.title = QStringLiteral("Orvelle Tavrin");
    configuration.logLevel = QStringLiteral("error");
    configuration.bufferSize = demuxerBuffer;
    configuration.protocolWhitelist = protocolWhitelist();
    // An empty factory stands for libmpv without extra options.
    if (!factory)
        factory = mpvFactory();
    _player = factory(configuration);
    _videoController = new VideoController(_player.get(), acceleratedVideo, this);
    _subscribe();
}

// Timers and signal handlers capture this, so they must be gone before the members they use are
// destroyed.
PlaybackController::~PlaybackController() { dispose(); }

void PlaybackController::_subscribe()
{
    PlayerLayer* p = _player.get();
    // The connections are kept so that dispose() can cut them before it disposes of the player; a
    // signal sent during that teardown then reaches no handler here.
    _subscriptions << connect(p, &PlayerLayer::positionChanged, this, &PlaybackController::_onPosition)
                   << connect(p, &PlayerLayer::durationChanged, this, &PlaybackController::_onDuration)
                   << connect(p, &PlayerLayer::bufferChanged, this, [this](Millis) {
                          if (!_disposed)
                              Q_EMIT bufferChanged();
                      })
                   << connect(p, &PlayerLayer::bufferingChanged, this, &PlaybackController::_onBuffering)
                   << connect(p, &PlayerLayer::playingChanged, this, &PlaybackController::_onPlaying)
                   << connect(p, &PlayerLayer::completedChanged, this, &PlaybackController::_onCompleted)
                   << connect(p, &PlayerLayer::errorOccurred, this, &PlaybackController::_onError)
                   << connect(p, &PlayerLayer::interrupted, this, &PlaybackController::_onInterrupted)
                   << connect(p, &PlayerLayer::soundOutputChanged, this, &PlaybackController::_onSoundOutput)
                   << connect(p, &PlayerLayer::tracksChanged, this, [this] {
                          if (!_disposed)
                              _notify();
                      });
}

// Static, and given the QPointer, because the controller may have been deleted during a co_await;
// the null test must come before any member is read. A generation that has moved on means that a
// load, a reopen or dispose() took over, and the waiting coroutine has to leave the state alone.
bool PlaybackController::_isCurrent(const QPointer<PlaybackController>& self, quint64 generation)
{
    return self && !self->_disposed && self->_generation == generation;
}

// ---- getters ----------------------------------------------------------------------------------

PlaybackController::Millis PlaybackController::buffer() const { return _player ? _player->state().buffer : Millis(0); }

QList<PlayerTrack> PlaybackController::audioTracks() const
{
    return _player ? _player->state().audioTracks : QList<PlayerTrack>{PlayerTrack::automatic(), PlayerTrack::none()};
}

QList<PlayerTrack> PlaybackController::subtitleTracks() const
{
    return _player ? _player->state().subtitleTracks : QList<PlayerTrack>{PlayerTrack::automatic(), PlayerTrack::none()};
}

QVariantList PlaybackController::audioTrackList() const { return trackList(audioTracks()); }
QVariantList PlaybackController::subtitleTrackList() const { return trackList(subtitleTracks()); }

QVariantList PlaybackController::cacheRangesMs() const
{
    QVariantList out;
    if (!_cache)
        return out;
    // Each pair is wrapped in a QVariant, because appending a bare list with << would join its two
    // numbers onto the outer list. A range from 2 s to 5 s becomes the entry [2000, 5000].
    for (const CachedRange& r : _cache->ranges)
        out << QVariant(QVariantList{qint64(std::chrono::duration_cast<Millis>(r.start).count()),
                                     qint64(std::chrono::duration_cast<Millis>(r.end).count())});
    return out;
}

// The length the player reports wins over the one that came with the item, which fills in until
// the player knows. 0 means that neither is known.
PlaybackController::Millis PlaybackController::effectiveDuration() const
{
    if (_duration > 0ms)
        return _duration;
    if (_playable && _playable->duration)
        return *_playable->duration;
    return 0ms;
}

bool PlaybackController::isSeekable() const
{
    // A live item is left out even when it has a length; moving within it goes through the cache
    // instead, see seekWindow().
    return effectiveDuration() >= 1ms && !(_playable && _playable->isLive);
}

// A film's window is its whole length from zero. A live item's window is what the cache holds,
// provided that is at least 10 s long. None means that the position cannot be moved. _cache can be
// dereferenced for the live case because canSeekInCache() has tested it first.
std::optional<CachedRange> PlaybackController::seekWindow() const
{
    if (isSeekable())
        return CachedRange{TimeSpan(0), std::chrono::duration_cast<TimeSpan>(effectiveDuration())};
    if (_playable && _playable->isLive && canSeekInCache())
        return _cache->window();
    return std::nullopt;
}

qint64 PlaybackController::seekWindowStartMs() const
{
    const auto w = seekWindow();
    // No window is told by -1, since 0 is an ordinary start.
    return w ? std::chrono::duration_cast<Millis>(w->start).count() : -1;
}

qint64 PlaybackController::seekWindowEndMs() const
{
    const auto w = seekWindow();
    return w ? std::chrono::duration_cast<Millis>(w->end).count() : -1;
}

bool PlaybackController::canSeekInCache() const
{
    if (!_cache)
        return false;
    const auto w = _cache->window();
    return w && w->length() >= 10s;
}

PlaybackController::Millis PlaybackController::displayPosition() const
{
    // What is shown depends on the time as well as on the position, so it can change without a
    // position event. _notePendingSeek() sets a timer for that moment.
    if (_pendingSeek)
        return std::chrono::duration_cast<Millis>(_pendingSeek->display(_position, _clock->nowUs()));
    return _position;
}

bool PlaybackController::isReconnecting() const
{
    // The count alone is not enough, because it can stay above zero once the phase has moved on:
    // when the last attempt is used up, the phase is failed and the count stands at its limit.
    return _reconnectAttempts > 0 && (_phase == PlaybackPhase::opening || _phase == PlaybackPhase::buffering);
}

// Slow means below 70% of playback speed but not stopped, and is judged only while the user waits.
// A ratio of 0.5 is slow; 0.004 rounds to 0% and counts as stopped, so the two states exclude each
// other. Without a ratio neither holds.
bool PlaybackController::isFeedSlow() const
{
    if (!(_phase == PlaybackPhase::opening || _phase == PlaybackPhase::buffering) || isReconnecting())
        return false;
    const auto r = _feed.ratio();
    return r && *r < 0.7 && !isFeedStopped();
}

bool PlaybackController::isFeedStopped() const
{
    if (!(_phase == PlaybackPhase::opening || _phase == PlaybackPhase::buffering) || isReconnecting())
        return false;
    // Nothing worth a percent: no provider is that slow; the connection is gone and libavformat
    // is getting it back.
    return feedPercent() == 0;
}

// Keeps the shown number at 1 or more, also while no reconnect has been counted.
int PlaybackController::reconnectAttemptShown() const { return std::max(1, _reconnectAttempts); }

std::optional<int> PlaybackController::feedPercent() const
{
    const auto r = _feed.ratio();
    if (!r)
        return std::nullopt;
    // Held to three digits: data that arrives at 12.5 times playback speed would read 1250 and is
    // shown as 999.
    return qBound(0, int(std::lround(*r * 100.0)), 999);
}

bool PlaybackController::isAudioOnly() const
{
    // Undecided, and so false, until something has played and the statistics were read once. A
    // width that was not reported counts as 0, so a video track that never decodes looks the same
    // as no picture.
    return _position > 0ms && _stats && (_stats->width.value_or(0) == 0 || _noVideoTrack);
}

bool PlaybackController::hasSoundOutput() const { return !(_player && _player->state().noSoundOutput); }

int PlaybackController::maxReconnects() const { return _settings.networkMode == NetworkMode::slow ? 8 : 4; }
// Counted in ticks of the 5 s watchdog: 6 ticks are 30 s on a slow network, 3 ticks are 15 s
// otherwise.
int PlaybackController::stallTicksBeforeReconnect() const { return _settings.networkMode == NetworkMode::slow ? 6 : 3; }

// ---- loading and opening ----------------------------------------------------------------------

void PlaybackController::_cancelTimers()
{
    _pendingSeekTimer.cancel();
    _reconnectTimer.cancel();
    // The target goes together with its timer, since playPause() reads a set target as a reconnect
    // that is waiting. The pending error goes with the grace timer for the same reason: it belongs
    // to the item being left.
    _reconnectTarget.reset();
    _graceTimer.cancel();
    _pendingError.reset();
    _statsTimer.stop();
    _cacheTimer.stop();
    _watchdog.stop();
}

QCoro::Task<void> PlaybackController::load(Playable playable) { co_await _load(std::move(playable), true); }

// checkResume says whether _maybeApplyResume() follows up on the resume point. seek() passes false
// when it reopens an ended film: that check sends a point in the last 10 s back to the start,
// which would undo a seek to there.
QCoro::Task<void> PlaybackController::_load(Playable playable, bool checkResume)
{
    if (_disposed)
        co_return;
    // Raised before anything suspends. From here on an open still under way for the previous item
    // finds another generation and stops, and _loadSerial does the same for work tied to the item,
    // such as a subtitle file being added.
    const quint64 g = ++_generation;
    ++_loadSerial;
    // Track changes still waiting in the player were meant for the previous item and must not land
    // on this one.
    _player->forgetHeldChanges();
    _cancelTimers();
    _playable = playable;
    _failure.reset();
    _phase = PlaybackPhase::opening;
    _position = 0ms;
    _duration = 0ms;
    _pendingSeek.reset();
    _alternateTried = false;
    _softwareRetryDone = false;
    _audioOnlyCount = 0;
    _fastDecodingApplied = false;
    _warning.reset();
    _dismissed.clear();
    _externalSubtitlePath.reset();
    _reopenFrom.reset();
    _runFrom = 0ms;
    _runReached = 0ms;
    _runFromReopen = false;
    _noVideoTrack = false;
    _feed.clear();
    _slowFeedLogged = false;
    _feedStoppedLogged = false;
    _headerProblemLogged = false;
    // Speed and zoom belong to one item and go back to 1. Volume and picture fit are not reset and
    // carry over.
    if (_rate != 1.0)
        setRate(1.0);
    if (_zoom != 1.0)
        setZoom(1.0);
    _reconnectAttempts = 0;
    _stallTicks = 0;
    // Nothing to follow up when the caller did not ask for it or the item has no resume point.
    _resumeDone = !checkResume || !playable.resumeFrom.has_value();
    _resumeTries = 0;
    _lastResumeTryUs.reset();
    _notify();
    // The fields were reset here directly and not by the player's events, so listeners have to be
    // told by hand.
    Q_EMIT positionChanged();
    Q_EMIT durationChanged();
    Q_EMIT seekWindowChanged();
    co_await _open(std::move(playable), g, true);
}

PlayerMedia PlaybackController::_mediaFor(const Playable& playable)
{
    PlayerMedia media;
    media.uri = playable.isLocal() ? playable.url.toLocalFile() : playable.url.toString();
    media.live = playable.isLive;
    for (auto it = playable.headers.cbegin(); it != playable.headers.cend(); ++it) {
        // A header with a line break would add lines of its own to the request.
        if (hasLineBreak(it.key()) || hasLineBreak(it.value())) {
            // This runs again for each reopen of the item; the flag keeps the warning to one per
            // load.
            if (!_headerProblemLogged) {
                _headerProblemLogged = true;
                // Breaks in the name are turned into spaces so that the entry stays on one line.
                // The header's value is not written to the log.
                log().warn(kTag, QStringLiteral("left out the request header %1: it holds a line break")
                                     .arg(QString(it.key()).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '))));
            }
            continue;
        }
        media.headers.insert(it.key(), it.value());
    }
    return media;
}

// The options are set before the open because libmpv uses them when it loads a file; set later,
// "start" would miss this one. Each step may suspend and is followed by a check, so an open that
// was overtaken leaves quietly, starts no timers and reports no failure.
QCoro::Task<void> PlaybackController::_open(Playable playable, quint64 g, bool newItem)
{
    QPointer<PlaybackController> self(this);
    std::optional<QString> error;
    try {
        co_await _applyNetworkProfile();
        if (!_isCurrent(self, g))
            co_return;
        co_await _applyLanguagePreferences(newItem);
        if (!_isCurrent(self, g))
            co_return;
        co_await _applyStartPosition(playable);
        if (!_isCurrent(self, g))
            co_return;
        const PlayerMedia media = _mediaFor(playable);
        // Cleared just before the open, so that _checkForStall() takes the buffering that follows
        // for the wait for first frames and not for a stall.
        _playedSinceOpen = false;
        QCoro::Task<VoidResult> opening = _player->open(media);
        VoidResult opened = co_await std::move(opening);
        if (!_isCurrent(self, g))
            co_return;
        if (opened.isErr()) {
            const Failure& f = opened.failure();
            // The cause is preferred because playbackFailureFor() looks for the status and reason
            // words in it; the message stands in when there is none.
            error = f.cause.value_or(f.message);
        } else {
            // These three start only after a successful open, and starting them again resets the
            // stall count, the statistics and the cache left from the previous open.
            _startWatchdog();
            _startStats();
            _startCachePolling();
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Placed after the try block so that an exception and a failed result take the same way. The
    // second check keeps an error of an overtaken open from failing the newer one.
    if (!error || !_isCurrent(self, g))
        co_return;
    const QString text = playerErrorText(*error);
    log().error(QStringLiteral("player.open"), text);
    _handleFailure(text);
}

// A property that cannot be set costs a log line and not the open: callers go on with the next
// one. The texts are taken by value because _applyFit() does not wait for the task, and the
// coroutine needs them after its caller has returned.
QCoro::Task<void> PlaybackController::_setLogged(QString name, QString value)
{
    QPointer<PlaybackController> self(this);
    if (!_player)
        co_return;
    VoidResult r = co_await _player->setMpvProperty(name, value);
    if (r.isErr() && self)
        log().warn(kTag, QStringLiteral("could not set %1: %2").arg(name, r.failure().cause.value_or(r.failure().message)));
}

QCoro::Task<void> PlaybackController::_applyNetworkProfile()
{
    QPointer<PlaybackController> self(this);
    const bool slow = _settings.networkMode == NetworkMode::slow;
    // Trades a quick start for steadiness. On a slow network playback waits for 10 s of cache at
    // the start and after running dry, reads 30 s ahead and takes the smallest HLS variant;
    // otherwise it starts at once, waits 1 s after running dry and takes the largest. The
    // reconnect options let libavformat renew a dropped connection by itself, with the delay limit
    // in seconds, before the stop has to be handled by _scheduleReconnect().
    const QList<std::pair<QString, QString>> table{
        {QStringLiteral("cache"), QStringLiteral("yes")},
        {QStringLiteral("cache-pause-initial"), slow ? QStringLiteral("yes") : QStringLiteral("no")},
        {QStringLiteral("cache-pause-wait"), slow ? QStringLiteral("10") : QStringLiteral("1")},
        {QStringLiteral("demuxer-readahead-secs"), slow ? QStringLiteral("30") : QStringLiteral("5")},
        {QStringLiteral("hls-bitrate"), slow ? QStringLiteral("min") : QStringLiteral("max")},
        {QStringLiteral("network-timeout"), slow ? QStringLiteral("90") : QStringLiteral("30")},
        {QStringLiteral("force-seekable"), QStringLiteral("yes")},
        {QStringLiteral("stream-lavf-o"),
         QStringLiteral("reconnect=1,reconnect_streamed=1,reconnect_on_network_error=1,reconnect_delay_max=") + (slow ? QStringLiteral("30") : QStringLiteral("10"))},
    };
    for (const auto& [name, value] : table) {
        co_await _setLogged(name, value);
        if (!self || self->_disposed)
            co_return;
    }
    if (slow)
        log().info(kTag, QStringLiteral("buffering for a slow connection: waiting for 10s before playing"));
}

QCoro::Task<void> PlaybackController::_applyLanguagePreferences(bool newItem)
{
    QPointer<PlaybackController> self(this);
    // A QCoro task runs at once up to its first suspension, and _applyFastDecoding() sets its flag
    // before that. The test of _fastDecodingApplied below therefore already sees it, and the
    // default values are not sent over the fast ones.
    if (_settings.decodeMode == DecodeMode::performance)
        _applyFastDecoding();
    QList<std::pair<QString, QString>> table;
    // Once the software retry has been made, later reopens of the item must keep hardware decoding
    // off. A new load clears the flag and tries "auto" again.
    table.append({QStringLiteral("hwdec"), _softwareRetryDone ? QStringLiteral("no") : QStringLiteral("auto")});
    // libmpv keeps options from file to file, so the fast values set for an earlier item are put
    // back here.
    if (!_fastDecodingApplied) {
        table.append({QStringLiteral("vd-lavc-skiploopfilter"), QStringLiteral("default")});
        table.append({QStringLiteral("vd-lavc-fast"), QStringLiteral("no")});
        table.append({QStringLiteral("framedrop"), QStringLiteral("vo")});
    }
    table.append({QStringLiteral("alang"), _settings.alang()});
    table.append({QStringLiteral("slang"), _settings.slang()});
    table.append({QStringLiteral("sid"), _settings.subtitleMode == SubtitleMode::off ? QStringLiteral("no") : QStringLiteral("auto")});
    // libmpv keeps a sound track chosen by hand from one item to the next: a new item starts
    // from the preferred language, a reopen keeps the choice.
    if (newItem)
        table.append({QStringLiteral("aid"), QStringLiteral("auto")});
    for (const auto& [name, value] : table) {
        co_await _setLogged(name, value);
        if (!self || self->_disposed)
            co_return;
    }
}

QCoro::Task<void> PlaybackController::_applyStartPosition(Playable playable)
{
    QPointer<PlaybackController> self(this);
    // Seconds with three decimals: 83,500 ms becomes "83.500". Without a resume point "none" must
    // still be sent, or the start of the previous item would stay in force.
    const QString value = playable.resumeFrom ? QString::number(double(playable.resumeFrom->count()) / 1000.0, 'f', 3) : QStringLiteral("none");
    VoidResult r = co_await _player->setMpvProperty(QStringLiteral("start"), value);
    if (!self)
        co_return;
    if (r.isErr())
        log().warn(kTag, QStringLiteral("could not set start position: ") + r.failure().cause.value_or(r.failure().message));
    else if (playable.resumeFrom)
        log().info(kTag, QStringLiteral("resuming at %1s").arg(wholeSeconds(*playable.resumeFrom)));
}

// Watches an operation that has already begun when it is passed in. Failures and exceptions end
// here in the log and do not reach the caller, which is why setVolume() and setRate() can drop the
// returned task.
QCoro::Task<void> PlaybackController::_guard(QCoro::Task<VoidResult> operation, QString name)
{
    QPointer<PlaybackController> self(this);
    // The load serial is compared and not the generation: after a reconnect of the same item a
    // failure still matters and is logged.
    const quint64 load = _loadSerial;
    try {
        VoidResult r = co_await std::move(operation);
        // Cut short by the close, or meant for an item that is gone: nothing went wrong.
        if (!self || self->_disposed || self->_loadSerial != load)
            co_return;
        if (r.isErr())
            log().error(QStringLiteral("player.") + name, r.failure().toString() + QStringLiteral(": ") + r.failure().cause.value_or(QString()),
                        r.failure().stackTrace);
    } catch (const std::exception& e) {
        if (self && !self->_disposed)
            log().error(QStringLiteral("player.") + name, redact(QString::fromUtf8(e.what())));
    }
}

// ---- operations -------------------------------------------------------------------------------

QCoro::Task<void> PlaybackController::retry()
{
    if (_disposed || !_playable)
        co_return;
    _reconnectAttempts = 0;
    _alternateTried = false;
    // A film that broke off starts again where it stopped.
    Playable again = *_playable;
    if (_reopenFrom)
        again.resumeFrom = _reopenFrom;
    co_await load(std::move(again));
}

QCoro::Task<void> PlaybackController::playPause()
{
    if (_disposed || !_playable)
        co_return;
    // Nothing open to pause or resume: play the item again, a film that ended from its start and
    // one that failed where it stopped.
    if (_phase == PlaybackPhase::ended || _phase == PlaybackPhase::failed || _phase == PlaybackPhase::idle) {
        // Works on a copy, and reads _reopenFrom now, because the load replaces _playable and
        // clears _reopenFrom.
        Playable again = *_playable;
        // A film that ended must lose its resume point, or it would start again from the place
        // saved before.
        if (_phase == PlaybackPhase::ended)
            again.resumeFrom.reset();
        else if (_reopenFrom)
            again.resumeFrom = _reopenFrom;
        log().info(kTag, QStringLiteral("playing %1 again").arg(quoted(again.title)));
        co_await load(std::move(again));
        co_return;
    }
    // A reconnect is waiting: nothing is open to pause, so it goes now.
    if (_reconnectTarget) {
        _reconnectTimer.cancel();
        _reconnectNow();
        co_return;
    }
    co_await _guard(_player->playOrPause(), QStringLiteral("playPause"));
}

void PlaybackController::_notePendingSeek(Millis target)
{
    _pendingSeek = PendingSeek{std::chrono::duration_cast<TimeSpan>(target), _clock->nowUs()};
    // When the seek stops being recent, displayPosition() may change although no position event
    // came. This timer tells listeners to read it again.
    _pendingSeekTimer = ScopedTimer(*_clock, std::chrono::duration_cast<std::chrono::milliseconds>(PendingSeek::recentFor).count(), [this] {
        if (!_disposed)
            Q_EMIT positionChanged();
    });
    Q_EMIT positionChanged();
}

// A film's target is held between 0 and its length: 4000 s in a 3600 s film becomes 3600 s, and
// with an unknown length there is no upper bound. A live item's target is held within the cache,
// and the call does nothing when the cache is too short.
QCoro::Task<void> PlaybackController::seek(Millis target)
{
    if (_disposed)
        co_return;
    if (!_playable || !_playable->isLive) {
        if (target < 0ms)
            target = 0ms;
        const Millis end = effectiveDuration();
        if (end > 0ms && target > end)
            target = end;
        // libmpv let go of a film that ended: it opens again where the user went.
        if (_playable && _phase == PlaybackPhase::ended) {
            Playable again = *_playable;
            again.resumeFrom = target > 0ms ? std::optional<Millis>(target) : std::nullopt;
            log().info(kTag, QStringLiteral("playing %1 again from %2s").arg(quoted(again.title)).arg(wholeSeconds(target)));
            // _load() runs up to its first suspension before it returns, and clears _pendingSeek
            // on the way. The seek must therefore be noted after the call and before the wait;
            // noted earlier, it would be lost.
            QCoro::Task<void> reopening = _load(std::move(again), false);
            if (!_disposed)
                _notePendingSeek(target);
            co_await std::move(reopening);
            co_return;
        }
    } else {
        if (!canSeekInCache())
            co_return;
        target = std::chrono::duration_cast<Millis>(_cache->clampToCache(std::chrono::duration_cast<TimeSpan>(target)));
    }
    _notePendingSeek(target);
    // Samples from before the jump would give a wrong rate for the data after it.
    _feed.clear();
    _stallTicks = 0;
    _stallReference = 0ms;
    // A seek begins a new run. With _runFromReopen cleared, a stop soon after the target is
    // reconnected and not taken by _recoverFromStop() for the end of what can be played.
    _runFrom = target;
    _runReached = target;
    _runFromReopen = false;
    co_await _guard(_player->seek(target), QStringLiteral("seek"));
}

QCoro::Task<void> PlaybackController::skip(Millis delta)
{
    // Quick skips add up: from 100 s, three skips of 10 s in a row aim at 110, 120 and 130 s.
    // Measured from _position, which lags until the player has moved, they could all aim at 110 s.
    Millis base = _position;
    if (_pendingSeek && _pendingSeek->isRecent(_clock->nowUs()))
        base = std::chrono::duration_cast<Millis>(_pendingSeek->target);
    co_await seek(base + delta);
}

void PlaybackController::setVolume(double volume)
{
    if (_disposed)
        return;
    // The bounded value is stored and announced before the player answers. A failure is logged and
    // the stored value stays.
    _volume = qBound(0.0, volume, 100.0);
    _notify();
    _guard(_player->setVolume(_volume), QStringLiteral("setVolume"));
}

void PlaybackController::setRate(double rate)
{
    if (_disposed)
        return;
    _rate = qBound(0.25, rate, 4.0);
    _notify();
    _guard(_player->setRate(_rate), QStringLiteral("setRate"));
}

void PlaybackController::setFit(PictureFit fit)
{
    if (_disposed || fit == _fit)
        return;
    _fit = fit;
    _notify();
    _applyFit();
}

void PlaybackController::_applyFit()
{
    // libmpv draws the picture into the whole view: the aspect and the pan-and-scan crop are its
    // own. The options stay set for every item this player opens.
    const bool keepAspect = _fit != PictureFit::fill;
    // Both options are sent on each change because one fit has to undo another: from cover to
    // fill, panscan must go back to 0 while keepaspect is turned off.
    const QString panscan = _fit == PictureFit::cover ? QStringLiteral("1.0") : QStringLiteral("0.0");
    _setLogged(QStringLiteral("keepaspect"), keepAspect ? QStringLiteral("yes") : QStringLiteral("no"));
    _setLogged(QStringLiteral("panscan"), panscan);
}

void PlaybackController::setZoom(double zoom)
{
    if (_disposed)
        return;
    // libmpv takes the zoom as a power of two, hence the logarithm below: 1.0 becomes "0.0000",
    // 1.5 becomes "0.5850" and 2.0 becomes "1.0000".
    _zoom = qBound(1.0, zoom, 2.0);
    _notify();
    // The lambda is a coroutine and must not capture: captures live in the lambda object, which is
    // gone when setZoom() returns, while parameters are kept in the coroutine's own frame.
    auto set = [](QPointer<PlaybackController> self, QCoro::Task<VoidResult> task) -> QCoro::Task<void> {
        VoidResult r = co_await std::move(task);
        if (r.isErr() && self)
            log().warn(kTag, QStringLiteral("could not set video-zoom: ") + r.failure().cause.value_or(r.failure().message));
    };
    set(QPointer<PlaybackController>(this), _player->setMpvProperty(QStringLiteral("video-zoom"), QString::number(std::log2(_zoom), 'f', 4)));
}

QCoro::Task<void> PlaybackController::selectAudioTrack(PlayerTrack track)
{
    if (_disposed)
        co_return;
    co_await _guard(_player->setAudioTrack(std::move(track)), QStringLiteral("selectAudioTrack"));
}

QCoro::Task<void> PlaybackController::selectSubtitleTrack(PlayerTrack track)
{
    if (_disposed)
        co_return;
    co_await _guard(_player->setSubtitleTrack(std::move(track)), QStringLiteral("selectSubtitleTrack"));
}

// For callers that know a track by the id from audioTrackList(). An id that is no longer listed
// selects nothing. The loop goes over a copy of the list, so a change of tracks on the way does
// not disturb it.
void PlaybackController::chooseAudioTrack(const QString& id)
{
    for (const PlayerTrack& t : audioTracks())
        if (t.id == id)
            selectAudioTrack(t);
}

void PlaybackController::chooseSubtitleTrack(const QString& id)
{
    for (const PlayerTrack& t : subtitleTracks())
        if (t.id == id)
            selectSubtitleTrack(t);
}

QCoro::Task<bool> PlaybackController::addSubtitleFile(QString path)
{
    if (_disposed || !_playable)
        co_return false;
    QPointer<PlaybackController> self(this);
    // Kept beyond this call so that _readStats() can add the file again after a reopen. It is
    // cleared when the player does not accept the file, and by the next load.
    _externalSubtitlePath = path;
    const bool ok = co_await _applyExternalSubtitle();
    if (self && !self->_disposed)
        _notify();
    co_return ok;
}

// Adds the file, waits for it to appear among the tracks and selects it there by its title. Each
// suspension is followed by a check that the same load is still current, because a file added for
// one item must not be selected in another.
QCoro::Task<bool> PlaybackController::_applyExternalSubtitle()
{
    if (!_externalSubtitlePath)
        co_return true;
    QPointer<PlaybackController> self(this);
    const quint64 load = _loadSerial;
    const QString path = *_externalSubtitlePath;
    const QString title = subtitleTitleOf(path);
    // While this is above zero _readStats() does not add the file a second time. It is a count and
    // not a flag because two adds may overlap.
    ++_subtitleAdds;
    VoidResult added = co_await _player->addSubtitleFile(path, title);
    if (!self)
        co_return false;
    // Lowered ahead of the other early returns; left raised by one of them, it would stop files
    // from being added again after later reopens.
    --_subtitleAdds;
    // Another item loaded meanwhile: the file was for the one that went.
    if (_disposed || _loadSerial != load)
        co_return false;
    if (added.isErr()) {
        log().error(QStringLiteral("player.subtitle"), added.failure().cause.value_or(added.failure().message), added.failure().stackTrace);
        _externalSubtitlePath.reset();
        co_return false;
    }
    // The track list arrives by an event of its own and not with the answer to the add. The pause
    // of 600 ms gives it time before the list is searched.
    co_await _clock->sleep(600);
    if (!self || self->_disposed || self->_loadSerial != load)
        co_return false;
    std::optional<PlayerTrack> chosen;
    // There is no break, so of several tracks with this title the last one listed is taken.
    for (const PlayerTrack& t : _player->state().subtitleTracks)
        if (t.title == title)
            chosen = t;
    if (!chosen) {
        log().warn(kTag, QStringLiteral("subtitle file not accepted: ") + title);
        _externalSubtitlePath.reset();
        co_return false;
    }
    // The result tells whether the file was added and listed; a selection that fails is logged by
    // _guard() and does not change it.
    co_await _guard(_player->setSubtitleTrack(*chosen), QStringLiteral("selectSubtitleTrack"));
    if (self)
        log().info(kTag, QStringLiteral("subtitle file loaded: ") + title);
    co_return true;
}

void PlaybackController::dismissWarning()
{
    if (_disposed || !_warning)
        return;
    // Remembered until the next load, because _readStats() finds the same condition every 2 s and
    // _raise() would bring the warning back.
    _dismissed.insert(*_warning);
    _warning.reset();
    _notify();
}

void PlaybackController::dispose()
{
    if (_disposed)
        return;
    // Set before the rest, so that a handler or timer that still gets called returns at once.
    // Raising the generation stops the opens that are under way.
    _disposed = true;
    ++_generation;
    _cancelTimers();
    for (const auto& c : std::as_const(_subscriptions))
        disconnect(c);
    _subscriptions.clear();
    if (_player)
        _player->dispose();
}

// ---- events -----------------------------------------------------------------------------------

void PlaybackController::_onPosition(Millis position)
{
    if (_disposed)
        return;
    const bool wasZero = _position == 0ms;
    _position = position;
    // The furthest point since the last reopen, seek or load. _recoverFromStop() compares it with
    // _runFrom to see whether a reopen got anywhere.
    _runReached = std::max(_runReached, position);
    _maybeApplyResume();
    Q_EMIT positionChanged();
    if (wasZero != (position == 0ms))
        _notify(); // audio-only depends on whether anything played
}

void PlaybackController::_onDuration(Millis duration)
{
    if (_disposed)
        return;
    _duration = duration;
    // The resume check waits for a known length, so this event may be what lets it go ahead.
    _maybeApplyResume();
    Q_EMIT durationChanged();
    Q_EMIT seekWindowChanged();
}

void PlaybackController::_onBuffering(bool buffering)
{
    // A failure stays until the item is loaded again; late buffering events of the player must not
    // cover it.
    if (_disposed || _phase == PlaybackPhase::failed)
        return;
    if (buffering) {
        _phase = PlaybackPhase::buffering;
    } else if (_phase == PlaybackPhase::buffering) {
        // The user may have paused during the wait, so the player is asked which phase follows.
        // This applies only when the phase was buffering: an end of buffering that arrives during
        // an open does not end the opening phase.
        _phase = _player->state().playing ? PlaybackPhase::playing : PlaybackPhase::paused;
        _reconnectAttempts = 0;
        _restartStallCount();
    }
    _notify();
}

void PlaybackController::_onPlaying(bool playing)
{
    if (_disposed)
        return;
    // The rate is measured anew, since samples taken across a pause or a restart would mix two
    // different situations.
    _feed.clear();
    if (playing) {
        _playedSinceOpen = true;
        _restartStallCount();
    }
    if (_phase != PlaybackPhase::failed) {
        // While buffering, an event that says "not playing" changes nothing, so a reconnect that
        // is waiting is not shown as paused.
        if (_phase != PlaybackPhase::buffering) {
            _phase = playing ? PlaybackPhase::playing : PlaybackPhase::paused;
        } else if (playing && !_player->state().buffering) {
            // The wait of a reconnect ends when frames come again; the player's own pause for
            // the cache ends with its buffering event.
            _phase = PlaybackPhase::playing;
            _reconnectAttempts = 0;
        }
    }
    _notify();
}

void PlaybackController::_onCompleted(bool completed)
{
    if (_disposed || !completed || !_playable)
        return;
    // A live stream has no end of its own, so its completion is treated as a lost connection.
    if (_playable->isLive) {
        _scheduleReconnect(QStringLiteral("the server closed the connection"));
        return;
    }
    // A film whose data stops well before its length was cut off, not finished; one that was
    // sent to its end by a seek has finished.
    const Millis reached = std::max(_position, _pendingSeek ? std::chrono::duration_cast<Millis>(_pendingSeek->target) : 0ms);
    // The last 3 s count as the end: of a 3600 s film a stop at 3598 s has finished, and one at
    // 1200 s is taken for a break and reopened. When the position or the length is unknown, the
    // film counts as finished.
    if (_position > 0ms && _duration > 0ms && reached < _duration - 3s) {
        _recoverFromStop(QStringLiteral("the stream ended at %1s of %2s").arg(wholeSeconds(_position)).arg(wholeSeconds(_duration)), false);
        return;
    }
    _phase = PlaybackPhase::ended;
    _stopWatchdog();
    _notify();
}

void PlaybackController::_onInterrupted(const QString& text)
{
    if (_disposed || !_playable || _phase == PlaybackPhase::failed || _phase == PlaybackPhase::idle)
        return;
    _recoverFromStop(playerErrorText(text), true);
}

// Decides between reopening and giving up. The flag says how giving up looks: an error ends in the
// failed phase with the reason, a plain end of data in the ended phase. _playable must be set,
// which both callers have checked.
void PlaybackController::_recoverFromStop(const QString& reason, bool error)
{
    if (_playable->isLive) {
        _scheduleReconnect(reason);
        return;
    }
    // Stopped again right where the last reopen began, with no seek since: there is nothing more
    // to get there.
    if (_runFromReopen && _runReached <= _runFrom + 2s) {
        _stopWatchdog();
        if (error) {
            _phase = PlaybackPhase::failed;
            _failure = playbackLostFailure(reason);
        } else {
            _phase = PlaybackPhase::ended;
        }
        _notify();
        return;
    }
    _scheduleReconnect(reason);
}

void PlaybackController::_onSoundOutput(bool noSoundOutput)
{
    if (_disposed)
        return;
    // A load does not clear this flag, so the line is written once in the controller's life.
    if (noSoundOutput && !_noSoundLogged) {
        _noSoundLogged = true;
        log().warn(kTag, QStringLiteral("no sound output: the sound device could not be opened; playing without sound"));
    }
    _notify();
}

void PlaybackController::_onError(const QString& text)
{
    if (_disposed)
        return;
    const QString clean = playerErrorText(text);
    log().warn(kTag, QStringLiteral("libmpv: ") + clean);
    _considerError(clean);
}

// ---- recovery ---------------------------------------------------------------------------------

void PlaybackController::_handleFailure(const QString& text)
{
    if (_disposed || !_playable)
        return;
    // The alternate address is tried once per load and ahead of the other answers. It replaces the
    // one in _playable, so later reconnects use it too.
    if (!_alternateTried && _playable->alternateUrl) {
        _alternateTried = true;
        log().info(kTag, QStringLiteral("retrying %1 on the alternate format").arg(quoted(_playable->title)));
        const quint64 g = ++_generation;
        _playable = _playable->withUrl(*_playable->alternateUrl);
        _phase = PlaybackPhase::opening;
        _notify();
        _open(*_playable, g);
        return;
    }
    // A film being reopened after it stopped keeps trying as a live stream does.
    if ((_playable->isLive || _reconnectAttempts > 0) && _reconnectAttempts < maxReconnects()) {
        _scheduleReconnect(text);
        return;
    }
    _stopWatchdog();
    _phase = PlaybackPhase::failed;
    _failure = playbackFailureFor(text);
    _notify();
}

// Counts an attempt, waits with growing delays and leaves the opening to _reconnectNow(). The
// count returns to zero when playback comes back, so the limit applies to attempts in a row. The
// watchdog is stopped for the wait and started again by the next successful open.
void PlaybackController::_scheduleReconnect(const QString& reason)
{
    if (_disposed || !_playable)
        return;
    const QString why = playerErrorText(reason);
    Playable target = *_playable;
    if (_reconnectAttempts >= maxReconnects()) {
        _stopWatchdog();
        _phase = PlaybackPhase::failed;
        _failure = playbackLostFailure(why);
        _notify();
        return;
    }
    const int n = ++_reconnectAttempts;
    _stallTicks = 0;
    _stopWatchdog();
    // A film or episode goes on where it stopped, not where this load began: the resume point
    // saved from here on must not jump back.
    if (!target.isLive && _position > 0ms)
        _reopenFrom = _position;
    // With no position yet, an earlier _reopenFrom still holds, so a reopen that broke before its
    // first frame does not fall back to the start. The run fields mark where this reopen begins,
    // for the test in _recoverFromStop().
    if (!target.isLive && _reopenFrom) {
        target.resumeFrom = _reopenFrom;
        _runFrom = *_reopenFrom;
        _runReached = *_reopenFrom;
        _runFromReopen = true;
    }
    _phase = PlaybackPhase::buffering;
    _notify();
    // Doubles from 1 s: attempts 1 to 5 wait 1, 2, 4, 8 and 16 s. The sixth would wait 32 s and is
    // cut to 30, as are those after it. The inner bound keeps the shift from growing with the
    // count.
    const qint64 delayS = std::min<qint64>(30, qint64(1) << std::min(n - 1, 5));
    log().info(kTag, QStringLiteral("reconnecting %1 in %2s (%3/%4): %5").arg(quoted(target.title)).arg(delayS).arg(n).arg(maxReconnects()).arg(why));
    // The target carries the resume point of this reopen, while _playable keeps the one it was
    // loaded with.
    _reconnectTarget = target;
    _reconnectTimer = ScopedTimer(*_clock, delayS * 1000, [this] { _reconnectNow(); });
}

void PlaybackController::_reconnectNow()
{
    // Taking the target out makes a second call do nothing, whether it comes from the timer or
    // from playPause(), which uses this to skip the wait.
    std::optional<Playable> target = std::exchange(_reconnectTarget, std::nullopt);
    if (_disposed || !target)
        return;
    const quint64 g = ++_generation;
    _open(*target, g);
}

bool PlaybackController::_isHealthy() const
{
    if (_phase == PlaybackPhase::failed || _phase == PlaybackPhase::idle)
        return false;
    return _position > 0ms || _player->state().playing;
}

// Not every error line is the end of a stream. While something plays it has only been logged;
// otherwise it is held for 3 s and acted on if nothing plays by then. A further error takes the
// place of the held one and starts the 3 s again.
void PlaybackController::_considerError(const QString& text)
{
    if (_isHealthy())
        return;
    _pendingError = text;
    _graceTimer = ScopedTimer(*_clock, 3000, [this] {
        std::optional<QString> pending = std::exchange(_pendingError, std::nullopt);
        if (pending && !_disposed && !_isHealthy())
            _handleFailure(*pending);
    });
}

void PlaybackController::_startWatchdog()
{
    _stopWatchdog();
    _stallReference = _position;
    _stallTicks = 0;
    _watchdog.start(*_clock, 5000, [this] { _checkForStall(); });
}

void PlaybackController::_stopWatchdog() { _watchdog.stop(); }

void PlaybackController::_restartStallCount()
{
    _stallTicks = 0;
    _stallReference = _position;
}

void PlaybackController::_checkForStall()
{
    if (_disposed || !_playable)
        return;
    // A pause for the cache that never ends is a stall as much as a frozen picture is; the wait
    // of an open for its first frames is not (libmpv's network timeout ends that one).
    const bool waitingAfterPlaying = _phase == PlaybackPhase::buffering && _playedSinceOpen;
    if (_phase != PlaybackPhase::playing && !waitingAfterPlaying) {
        // Paused, opening and ended phases are expected to stand still, so that time must not
        // count once playback goes on.
        _restartStallCount();
        return;
    }
    // Any move counts: a reopened live stream starts its clock again from zero.
    if (_position != _stallReference) {
        _restartStallCount();
        return;
    }
    // The first tick after the picture froze still sees a move and takes the new reference. Three
    // ticks therefore mean 15 to 20 s without progress.
    ++_stallTicks;
    if (_stallTicks >= stallTicksBeforeReconnect()) {
        log().warn(kTag, QStringLiteral("no progress for %1s, reconnecting").arg(_stallTicks * 5));
        _scheduleReconnect(QStringLiteral("the stream stopped advancing"));
    }
}

// ---- statistics -------------------------------------------------------------------------------

void PlaybackController::_startStats()
{
    _statsTimer.stop();
    // Makes the first reading with a width after each open log the decoder again and add the
    // external subtitle file again if it is missing.
    _firstStatsLogged = false;
    _stats.reset();
    _statsTimer.start(*_clock, 2000, [this] { _readStats(); });
}

QCoro::Task<void> PlaybackController::_readStats()
{
    QPointer<PlaybackController> self(this);
    std::optional<QString> values[6];
    // The order matters: the values are picked by index when PlaybackStats is built below. A
    // property that fails or is empty stays without a value.
    const char* names[6] = {"hwdec-current", "video-format", "width", "height", "container-fps", "frame-drop-count"};
    for (int i = 0; i < 6; ++i) {
        Result<QString> r = co_await _player->getProperty(QString::fromLatin1(names[i]));
        if (!self || self->_disposed)
            co_return;
        if (r.isOk() && !r.value().isEmpty())
            values[i] = r.value();
    }
    // Whether libmpv chose a video track at all: "no" when the stream has none.
    Result<QString> vid = co_await _player->getProperty(QStringLiteral("vid"));
    if (!self || self->_disposed)
        co_return;
    _noVideoTrack = vid.isOk() && vid.value() == QLatin1String("no");
    PlaybackStats stats{values[0], values[1], integerText(values[2]), integerText(values[3]), decimalText(values[4]), integerText(values[5])};
    _stats = stats;
    // Without a picture is judged only while sound plays: a stopped stream has no picture either.
    const bool playingNow = _phase == PlaybackPhase::playing && _player->state().playing;
    // Two readings, 2 s apart, are needed before anything is done, so one early reading without a
    // width has no effect. The first time the stream is reopened in software; if two more readings
    // still show no picture, the warning is raised. Readings during a pause leave the count as it
    // is.
    if (isAudioOnly() && playingNow) {
        ++_audioOnlyCount;
        if (_audioOnlyCount >= 2 && !_softwareRetryDone) {
            _softwareRetryDone = true;
            log().warn(kTag, QStringLiteral("audio is playing but no video track decoded; retrying with hardware decoding disabled"));
            _retryWithSoftwareDecoding();
            co_return;
        }
        if (_softwareRetryDone && _audioOnlyCount >= 2)
            _raise(PlaybackWarning::audioOnly);
    } else if (!isAudioOnly()) {
        _audioOnlyCount = 0;
        // The same bounds as isStruggling(). In automatic mode the picture quality is lowered as
        // well; performance mode has already done so at the open.
        if ((stats.width.value_or(0) >= 2560 || stats.height.value_or(0) >= 1440) && !stats.isHardwareDecoded()) {
            _raise(PlaybackWarning::softwareDecoding);
            if (_settings.decodeMode == DecodeMode::automatic)
                _applyFastDecoding();
        }
    }
    // Waits for a width, which shows that the video is being decoded, and then runs once per open.
    if (!_firstStatsLogged && stats.width) {
        _firstStatsLogged = true;
        log().info(kTag, QStringLiteral("decoding ") + stats.toString());
        // Added again after a reopen; not when this open has it already, or is adding it now.
        if (_externalSubtitlePath && _subtitleAdds == 0 && !_subtitleListed(subtitleTitleOf(*_externalSubtitlePath)))
            _applyExternalSubtitle();
        if (stats.isStruggling())
            log().warn(kTag, QStringLiteral("software-decoding %1 %2 - expect dropped frames; a lower-resolution version of this channel will "
                                            "play far better")
                                 .arg(stats.resolutionLabel(), stats.videoFormat.value_or(QString())));
    }
    _notify();
}

QCoro::Task<void> PlaybackController::_retryWithSoftwareDecoding()
{
    QPointer<PlaybackController> self(this);
    VoidResult r = co_await _player->setMpvProperty(QStringLiteral("hwdec"), QStringLiteral("no"));
    if (!self || self->_disposed)
        co_return;
    if (r.isErr()) {
        log().warn(kTag, QStringLiteral("could not disable hardware decoding: ") + r.failure().cause.value_or(r.failure().message));
        co_return;
    }
    _audioOnlyCount = 0;
    // Raised only after the property was set, so that the current open goes on undisturbed when it
    // could not be. The reopen keeps "no" because _softwareRetryDone is already set.
    const quint64 g = ++_generation;
    if (_playable)
        co_await _open(*_playable, g);
}

QCoro::Task<void> PlaybackController::_applyFastDecoding()
{
    if (_fastDecodingApplied)
        co_return;
    // Set before the first suspension, so that the next statistics reading does not send the table
    // again while it is still being sent.
    _fastDecodingApplied = true;
    QPointer<PlaybackController> self(this);
    // Gives up picture quality for speed: the loop filter is skipped and late frames may be
    // dropped in the decoder too. A thread count of 0 lets the decoder choose by the number of
    // cores.
    const QList<std::pair<QString, QString>> table{
        {QStringLiteral("vd-lavc-skiploopfilter"), QStringLiteral("all")}, {QStringLiteral("vd-lavc-skipchroma"), QStringLiteral("none")},
        {QStringLiteral("vd-lavc-fast"), QStringLiteral("yes")},          {QStringLiteral("framedrop"), QStringLiteral("decoder+vo")},
        {QStringLiteral("vd-lavc-threads"), QStringLiteral("0")},
    };
    for (const auto& [name, value] : table) {
        co_await _setLogged(name, value);
        if (!self || self->_disposed)
            co_return;
    }
    log().info(kTag, QStringLiteral("enabled reduced-quality decoding to keep up with ") + (_stats ? _stats->resolutionLabel() : QStringLiteral("this stream")));
}

void PlaybackController::_raise(PlaybackWarning warning)
{
    // One warning is held at a time: the same one again or a dismissed one is ignored, another one
    // takes its place.
    if (_warning == warning || _dismissed.count(warning))
        return;
    _warning = warning;
    _notify();
}

// ---- cache ------------------------------------------------------------------------------------

void PlaybackController::_startCachePolling()
{
    _cacheTimer.stop();
    // The ranges belonged to the previous open, and a seek must not aim at data that is no longer
    // held.
    _cache.reset();
    _feed.clear();
    _cacheTimer.start(*_clock, 1000, [this] { _pollCache(); });
}

QCoro::Task<void> PlaybackController::_pollCache()
{
    QPointer<PlaybackController> self(this);
    Result<QString> r = co_await _player->getProperty(QStringLiteral("demuxer-cache-state"));
    if (!self || self->_disposed || r.isErr())
        co_return;
    const std::optional<CacheState> state = CacheState::parse(r.value());
    // Sampled before the comparison below can return, because the rate needs each reading, also
    // those that change nothing on screen.
    const bool slowChanged = _sampleFeed(state);
    auto rangesText = [](const std::optional<CacheState>& s) {
        QStringList out;
        if (s)
            for (const CachedRange& range : s->ranges)
                out << range.toString();
        return out;
    };
    auto endMs = [](const std::optional<CacheState>& s) -> std::optional<qint64> {
        if (!s || !s->cacheEnd)
            return std::nullopt;
        return std::chrono::duration_cast<Millis>(*s->cacheEnd).count();
    };
    // The poll runs once a second; listeners are told only when the ranges, the cache end or the
    // state of the feed changed.
    if (!slowChanged && rangesText(state) == rangesText(_cache) && endMs(state) == endMs(_cache) && state.has_value() == _cache.has_value())
        co_return;
    _cache = state;
    _notify();
    Q_EMIT seekWindowChanged();
}

// Compares the feed's state before and after the new sample and returns whether it flipped to or
// from slow or stopped. The log flags are cleared by a load and not by a reopen, so each line
// appears at most once per item.
bool PlaybackController::_sampleFeed(const std::optional<CacheState>& state)
{
    const bool before = isFeedSlow();
    const bool stoppedBefore = isFeedStopped();
    if (state && state->cacheEnd)
        _feed.add(_clock->nowUs(), *state->cacheEnd);
    const bool after = isFeedSlow();
    const bool stopped = isFeedStopped();
    if (after && !_slowFeedLogged) {
        _slowFeedLogged = true;
        log().warn(kTag, QStringLiteral("data arriving at %1% of playback speed - the source cannot keep up").arg(feedPercent().value_or(0)));
    }
    if (stopped && !_feedStoppedLogged) {
        _feedStoppedLogged = true;
        log().warn(kTag, QStringLiteral("no data arriving - the connection is being re-established"));
    }
    return before != after || stoppedBefore != stopped;
}

bool PlaybackController::_subtitleListed(const QString& title) const
{
    for (const PlayerTrack& t : subtitleTracks())
        if (t.title == title)
            return true;
    return false;
}

// ---- resume -----------------------------------------------------------------------------------

void PlaybackController::_maybeApplyResume()
{
    if (_resumeDone)
        return;
    if (!_playable || !_playable->resumeFrom) {
        _resumeDone = true;
        return;
    }
    const Millis r = *_playable->resumeFrom;
    const Millis d = _duration;
    // Nothing can be judged without a length, so the check stays open for a later event.
    if (d <= 0ms)
        return;
    // In a 3600 s film a point from 3590 s on would leave next to nothing to play, so it starts
    // from the beginning.
    if (r >= d - 10s) {
        _resumeDone = true;
        log().warn(kTag, QStringLiteral("saved position is at or past the end; playing from the start"));
        _guard(_player->seek(0ms), QStringLiteral("resumeSeek"));
        return;
    }
    // One seek is sent in any case, because the count begins at 0. After that, arriving within 10
    // s before the point is enough: for 600 s, a position of 592 s is accepted and 580 s leads to
    // another try.
    if (_resumeTries == 0 || _position < r - 10s) {
        const qint64 now = _clock->nowUs();
        // In microseconds: 0.8 s must pass between tries, since position events come much faster
        // than a seek is carried out. After six tries playback goes on from where it is.
        if (_lastResumeTryUs && now - *_lastResumeTryUs < 800'000)
            return;
        if (_resumeTries < 6) {
            _lastResumeTryUs = now;
            ++_resumeTries;
            log().info(kTag, QStringLiteral("seeking to %1s from %2s (try %3)").arg(wholeSeconds(r)).arg(wholeSeconds(_position)).arg(_resumeTries));
            _guard(_player->seek(r), QStringLiteral("resumeSeek"));
        } else {
            _resumeDone = true;
            log().warn(kTag, QStringLiteral("could not reach %1s; playing from %2s").arg(wholeSeconds(r)).arg(wholeSeconds(_position)));
        }
        return;
    }
    _resumeDone = true;
    log().info(kTag, QStringLiteral("resumed at %1s").arg(wholeSeconds(_position)));
}

} // namespace tavrin
