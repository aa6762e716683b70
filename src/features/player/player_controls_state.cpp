/*
 * Keeps the state behind the player's controls: whether they are visible, where the focus is, and
 * what their menus, statistics and busy lines contain. A key press goes through handleKey to the
 * free function decidePlayerKey, which only picks an action; handleKey then calls the playback
 * controller or emits a signal that asks for the focus, window or channel change. One hide timer,
 * restarted by interactions, takes the controls away during playback. The menus and lines are
 * built on request as variant maps holding either a translation key with arguments or finished
 * text. The controller is checked for null before use, and dispose ends key handling and the
 * timer.
 */
#include "features/player/player_controls_state.h"

#include "core/log.h"

#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tavrin {

namespace {
const QString kTag = QStringLiteral("player");

QVariantMap heading(const QString& key) { return {{QStringLiteral("kind"), QStringLiteral("heading")}, {QStringLiteral("key"), key}}; }
QVariantMap divider() { return {{QStringLiteral("kind"), QStringLiteral("divider")}}; }
// Carries a translation key instead of finished text; args is present even when empty, so a reader
// finds both fields.
QVariantMap keyed(const QString& key, const QVariantMap& args = {}) { return {{QStringLiteral("key"), key}, {QStringLiteral("args"), args}}; }

// The name in field tells which setting the entry changes, and value is what to set it to. A
// non-empty text replaces the key, so callers with finished text pass an empty key.
QVariantMap choice(const QString& key, bool checked, const QString& field, const QVariant& value, const QString& text = {})
{
    QVariantMap e{{QStringLiteral("kind"), QStringLiteral("entry")}, {QStringLiteral("checked"), checked}, {field, value}};
    if (text.isEmpty())
        e.insert(QStringLiteral("key"), key);
    else
        e.insert(QStringLiteral("text"), text);
    return e;
}

// "auto" and "no" are selection modes, not tracks of the stream, so they don't count as a choice.
bool isReal(const PlayerTrack& t) { return t.id != QLatin1String("auto") && t.id != QLatin1String("no"); }
} // namespace

// Works without state so that the key rules stay separate from their effects. The first switch
// holds the keys that work wherever the focus is; the second is reached only when the picture has
// the focus. The flag in the result says whether the press also brings the controls up, which even
// unhandled keys do.
PlayerKeyDecision decidePlayerKey(int key, bool isAutoRepeat, bool pictureHasFocus, bool fullscreenOn,
                                  bool hasPreviousChannel, bool hasNextChannel)
{
    using A = PlayerKeyAction;
    // A held key acts once: its repeats neither act nor show the controls, so they don't restart
    // the hide timer either.
    if (isAutoRepeat)
        return {A::notHandled, false};
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_MediaTogglePlayPause:
        return {A::playPause, true};
    case Qt::Key_PageUp:
    case Qt::Key_ChannelUp:
        // Without a neighbouring channel the action is nothing rather than notHandled, and the
        // controls still come up.
        return {hasPreviousChannel ? A::previousChannel : A::nothing, true};
    case Qt::Key_PageDown:
    case Qt::Key_ChannelDown:
        return {hasNextChannel ? A::nextChannel : A::nothing, true};
    case Qt::Key_F11:
        return {A::toggleFullscreen, true};
    default:
        break;
    }
    // With the focus on a control, arrows and Enter are left unhandled here, so they don't skip,
    // change the volume or enter the controls again.
    if (!pictureHasFocus) {
        if (key == Qt::Key_Escape || key == Qt::Key_Back)
            return {A::leaveControls, true};
        return {A::notHandled, true};
    }
    switch (key) {
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return {A::enterControls, true};
    case Qt::Key_Right:
        return {A::skipForward, true};
    case Qt::Key_Left:
        return {A::skipBack, true};
    case Qt::Key_Up:
        return {A::volumeUp, true};
    case Qt::Key_Down:
        return {A::volumeDown, true};
    case Qt::Key_Escape:
        // Escape goes one level at a time: the first press leaves fullscreen, and only a press
        // outside fullscreen goes back.
        return {fullscreenOn ? A::exitFullscreen : A::back, true};
    default:
        return {A::notHandled, true};
    }
}

// Drops the sign and the fraction of a second. 3725000 ms gives 3725 s, so h = 1, m = 62 % 60 = 2
// and s = 5: "1:02:05". Below one hour the hour part is left out, and 65999 ms reads "01:05".
QString formatPlayerTime(std::chrono::milliseconds time)
{
    const qint64 total = std::llabs(time.count()) / 1000;
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

// The key wins when both are set; text is used only for a label that needs no translation.
QVariantMap TrackLabel::toVariant() const
{
    if (!key.isEmpty())
        return keyed(key, args);
    return {{QStringLiteral("text"), text}};
}

// Tries the title, then the language code in capitals, then a translated name. Trimming comes
// first, so a title of blanks counts as none. The last resort shows the track's id, so a track
// without any description can still be told apart.
TrackLabel trackLabel(const PlayerTrack& track, bool isAudio)
{
    const QString title = track.title.value_or(QString()).trimmed();
    if (!title.isEmpty())
        return {title, {}, {}};
    const QString language = track.language.value_or(QString()).trimmed().toUpper();
    if (!language.isEmpty())
        return {language, {}, {}};
    if (track.id == QLatin1String("auto"))
        return {{}, QStringLiteral("player.trackAuto"), {}};
    // The audio list's "no" turns the sound off, not subtitles.
    if (track.id == QLatin1String("no"))
        return {{}, isAudio ? QStringLiteral("player.audioOff") : QStringLiteral("player.subtitlesOff"), {}};
    return {{}, QStringLiteral("player.track"), {{QStringLiteral("id"), track.id}}};
}

int realTrackCount(const QList<PlayerTrack>& tracks)
{
    return int(std::count_if(tracks.begin(), tracks.end(), isReal));
}

// Starts the first hide wait right away, so controls that begin visible can go without any
// interaction once playback runs.
PlayerControlsState::PlayerControlsState(PlaybackController* controller, Clock& clock, QObject* parent)
    : QObject(parent), _controller(controller), _clock(&clock), _dialog(std::make_shared<NativeOpenFileDialog>())
{
    _scheduleHide();
}

PlayerControlsState::~PlayerControlsState() { dispose(); }

// May be called more than once, as the destructor calls it again. The flag is set before the timer
// is cancelled and keeps _scheduleHide from starting another.
void PlayerControlsState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _hideTimer.cancel();
    _hideTimerRunning = false;
}

void PlayerControlsState::_setVisible(bool visible)
{
    if (_visible == visible)
        return;
    _visible = visible;
    Q_EMIT visibleChanged();
}

// Begins the full wait anew on each call. The callback holds a QPointer, so a timer that fires
// after this object is gone does nothing.
void PlayerControlsState::_scheduleHide()
{
    if (_disposed)
        return;
    QPointer<PlayerControlsState> self(this);
    _hideTimerRunning = true;
    _hideTimer = ScopedTimer(*_clock, hideAfterMs, [self] {
        if (self)
            self->_onHideTimer();
    });
}

void PlayerControlsState::_onHideTimer()
{
    // Cleared first, because rescheduling below sets it again.
    _hideTimerRunning = false;
    if (_disposed)
        return;
    // Paused, buffering or opening: stay until the next interaction.
    if (!_controller || _controller->phase() != PlaybackPhase::playing)
        return;
    // An open menu, or the pointer resting on the controls, keeps them up.
    if (_focus == FocusPlace::elsewhere || _pointerOnControls) {
        // Looks again after another full wait, since closing the menu or moving the pointer away
        // doesn't start the timer by itself.
        _scheduleHide();
        return;
    }
    _setVisible(false);
    // The focus would otherwise stay on a control that can no longer be seen.
    if (_focus == FocusPlace::control)
        Q_EMIT returnToPictureRequested();
}

// The signal comes only when the visibility changes, but the wait restarts even if the controls
// are already up.
void PlayerControlsState::show()
{
    _setVisible(true);
    _scheduleHide();
}

void PlayerControlsState::toggle()
{
    _setVisible(!_visible);
    if (_visible)
        _scheduleHide();
    else if (_focus == FocusPlace::control)
        Q_EMIT returnToPictureRequested();
}

void PlayerControlsState::toggleStatistics()
{
    _statisticsShown = !_statisticsShown;
    Q_EMIT statisticsShownChanged();
}

void PlayerControlsState::setFocusPlace(FocusPlace place)
{
    if (_focus == place)
        return;
    _focus = place;
    Q_EMIT focusPlaceChanged();
}

void PlayerControlsState::setPointerOnControls(bool on)
{
    if (_pointerOnControls == on)
        return;
    _pointerOnControls = on;
    Q_EMIT pointerOnControlsChanged();
}

void PlayerControlsState::setFullscreenOn(bool on)
{
    if (_fullscreenOn == on)
        return;
    _fullscreenOn = on;
    Q_EMIT fullscreenOnChanged();
}

// Shares channelsChanged with setHasNextChannel, so a listener has to read both values again.
void PlayerControlsState::setHasPreviousChannel(bool has)
{
    if (_hasPrevious == has)
        return;
    _hasPrevious = has;
    Q_EMIT channelsChanged();
}

void PlayerControlsState::setHasNextChannel(bool has)
{
    if (_hasNext == has)
        return;
    _hasNext = has;
    Q_EMIT channelsChanged();
}

bool PlayerControlsState::handleKey(int key, bool isAutoRepeat)
{
    if (_disposed)
        return false;
    // Anything but a focused control counts as the picture here, including FocusPlace::elsewhere.
    const PlayerKeyDecision d =
        decidePlayerKey(key, isAutoRepeat, _focus != FocusPlace::control, _fullscreenOn, _hasPrevious, _hasNext);
    // Comes before the action, because leaveControls may hide the controls again and must have the
    // last word.
    if (d.shows)
        show();
    using A = PlayerKeyAction;
    switch (d.action) {
    case A::notHandled:
    case A::nothing:
        break;
    case A::playPause:
        if (_controller)
            _controller->playPause();
        break;
    case A::previousChannel:
        Q_EMIT previousChannelRequested();
        break;
    case A::nextChannel:
        Q_EMIT nextChannelRequested();
        break;
    case A::toggleFullscreen:
        Q_EMIT fullscreenToggleRequested();
        break;
    case A::leaveControls:
        Q_EMIT returnToPictureRequested();
        // Outside playback the controls stay up, as they do when the hide timer fires.
        if (_controller && _controller->phase() == PlaybackPhase::playing)
            _setVisible(false);
        break;
    case A::enterControls:
        Q_EMIT enterControlsRequested();
        break;
    case A::skipForward:
        // skipBy reads the bare count as seconds, so skipStep has to remain a duration counted in
        // seconds.
        skipBy(int(skipStep.count()));
        break;
    case A::skipBack:
        skipBy(-int(skipStep.count()));
        break;
    case A::volumeUp:
        if (_controller)
            changeVolume(_controller->volume() + volumeStep);
        break;
    case A::volumeDown:
        if (_controller)
            changeVolume(_controller->volume() - volumeStep);
        break;
    case A::exitFullscreen:
        Q_EMIT fullscreenExitRequested();
        break;
    case A::back:
        Q_EMIT backRequested();
        break;
    }
    return d.handled();
}

void PlayerControlsState::scrubTo(qint64 ms)
{
    // A negative value ends the scrub, while 0 is a valid position at the very start.
    const std::optional<std::chrono::milliseconds> next =
        ms < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(ms));
    if (next != _scrub) {
        _scrub = next;
        Q_EMIT scrubChanged();
    }
    show();
}

// Restarts the wait without making hidden controls visible, and leaves the scrub position as it
// is.
void PlayerControlsState::seekTo(qint64 ms)
{
    if (_controller)
        _controller->seek(std::chrono::milliseconds(ms));
    _scheduleHide();
}

void PlayerControlsState::skipBy(int seconds)
{
    // The returned task is not awaited: a QCoro task starts at once and runs on by itself.
    if (_controller)
        _controller->skip(std::chrono::seconds(seconds));
}

// Clamping lets callers add or subtract a step without checking the ends: a step up from 100 asks
// for 100 again.
void PlayerControlsState::changeVolume(double volume)
{
    if (_controller)
        _controller->setVolume(std::clamp(volume, 0.0, 100.0));
    show();
}

// Without a controller the defaults mark the fitted picture, no zoom and normal speed. The speed
// section appears only if the caller says the item is seekable.
QVariantList PlayerControlsState::pictureMenu(bool seekableWhenBuilt) const
{
    QVariantList out;
    const PictureFit fit = _controller ? _controller->fit() : PictureFit::contain;
    const double zoom = _controller ? _controller->zoom() : 1.0;
    const double rate = _controller ? _controller->rate() : 1.0;
    const QString fitField = QStringLiteral("fit");
    out << heading(QStringLiteral("player.aspectRatio"));
    out << choice(QStringLiteral("player.aspectFit"), fit == PictureFit::contain, fitField, int(PictureFit::contain));
    out << choice(QStringLiteral("player.aspectFill"), fit == PictureFit::cover, fitField, int(PictureFit::cover));
    out << choice(QStringLiteral("player.aspectStretch"), fit == PictureFit::fill, fitField, int(PictureFit::fill));
    out << divider() << heading(QStringLiteral("player.zoom"));
    for (double z : {1.0, 1.1, 1.19, 1.33, 1.5}) {
        // The tolerance absorbs floating-point noise yet is far smaller than the gaps between
        // steps, so at most one entry is checked; a zoom of 1.25 checks none.
        const bool checked = std::abs(zoom - z) <= 0.005;
        if (z == 1.0)
            out << choice(QStringLiteral("player.zoomOff"), checked, QStringLiteral("zoom"), z);
        else
            out << choice({}, checked, QStringLiteral("zoom"), z,
                          QStringLiteral("+%1%").arg(std::lround(z * 100) - 100));
    }
    if (seekableWhenBuilt) {
        out << divider() << heading(QStringLiteral("player.speed"));
        for (double s : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0}) {
            // QString::number would turn 2.0 into "2", so that label is written out; 0.75 becomes
            // "0.75x".
            const QString label = s == 1.0 ? QStringLiteral("1x")
                                  : s == 2.0 ? QStringLiteral("2.0x")
                                             : QString::number(s) + QLatin1Char('x');
            out << choice({}, std::abs(rate - s) <= 0.01, QStringLiteral("rate"), s, label);
        }
    }
    return out;
}

QVariantList PlayerControlsState::trackMenu() const
{
    QVariantList out;
    const QList<PlayerTrack> audio = _controller ? _controller->audioTracks() : QList<PlayerTrack>();
    const QList<PlayerTrack> subtitles = _controller ? _controller->subtitleTracks() : QList<PlayerTrack>();
    PlayerLayer* player = _controller ? _controller->player() : nullptr;
    // Without a player the selected ids are empty, so tracks with an id show as not selected.
    const QString selectedAudio = player ? player->state().audioTrack.id : QString();
    const QString selectedSubtitle = player ? player->state().subtitleTrack.id : QString();
    auto entries = [&](const QList<PlayerTrack>& tracks, bool isAudio, const QString& selected) {
        for (const PlayerTrack& t : tracks) {
            QVariantMap e = trackLabel(t, isAudio).toVariant();
            e.insert(QStringLiteral("kind"), QStringLiteral("entry"));
            e.insert(QStringLiteral("checked"), t.id == selected);
            e.insert(isAudio ? QStringLiteral("audioTrack") : QStringLiteral("subtitleTrack"), t.id);
            out << e;
        }
    };
    // "auto" and "no" are always listed: only the stream's own tracks make a choice. One audio
    // track leaves nothing to choose; one subtitle track can still be turned on or off, and
    // libmpv does not always pick it by itself.
    if (realTrackCount(audio) >= 2) {
        out << heading(QStringLiteral("player.audio"));
        entries(audio, true, selectedAudio);
        out << divider();
    }
    out << heading(QStringLiteral("player.subtitles"));
    // The heading and the load entry stay even without subtitle tracks, so a file can still be
    // added.
    if (realTrackCount(subtitles) >= 1)
        entries(subtitles, false, selectedSubtitle);
    QVariantMap load = keyed(QStringLiteral("player.loadSubtitleFile"));
    load.insert(QStringLiteral("kind"), QStringLiteral("load"));
    out << load;
    return out;
}

// Gives a null variant until the controller has statistics. Resolution, codec and decoder have a
// line each time, while frame rate, dropped frames and sound appear only when there is something
// to tell.
QVariant PlayerControlsState::statisticsLines() const
{
    if (!_controller || !_controller->stats())
        return QVariant();
    const PlaybackStats& s = *_controller->stats();
    QVariantList lines;
    auto line = [&](const QString& label, const QVariantMap& value) {
        QVariantMap l = value;
        l.insert(QStringLiteral("labelKey"), label);
        lines << l;
    };
    auto text = [](const QString& t) { return QVariantMap{{QStringLiteral("text"), t}}; };
    // What is not known reads the same, in the user's language, on every line.
    const QVariantMap unknown = keyed(QStringLiteral("player.unknown"));
    line(QStringLiteral("player.resolution"), s.width && s.height ? text(s.resolutionLabel()) : unknown);
    line(QStringLiteral("player.codec"), s.videoFormat ? text(*s.videoFormat) : unknown);
    line(QStringLiteral("player.decoder"), s.isHardwareDecoded()
                                               ? keyed(QStringLiteral("player.hardware"), {{QStringLiteral("name"), s.hwdec.value_or(QString())}})
                                               : keyed(QStringLiteral("player.software")));
    // These tests ask whether a value is known, not whether it is zero: 0 dropped frames still
    // gets its line. The rate is rounded, so 29.97 reads "30 fps".
    if (s.fps)
        line(QStringLiteral("player.frameRate"), text(QString::number(std::lround(*s.fps)) + QStringLiteral(" fps")));
    if (s.droppedFrames)
        line(QStringLiteral("player.dropped"), text(QString::number(*s.droppedFrames)));
    if (!_controller->hasSoundOutput())
        line(QStringLiteral("player.sound"), keyed(QStringLiteral("player.noSoundOutput")));
    QVariantMap out{{QStringLiteral("lines"), lines}};
    out.insert(QStringLiteral("struggling"),
               s.isStruggling() ? QVariant(keyed(QStringLiteral("player.softwareWarning"), {{QStringLiteral("resolution"), s.resolutionLabel()}}))
                                : QVariant());
    return out;
}

// Both lines can appear together, with reconnecting first.
QVariantList PlayerControlsState::busyLines() const
{
    QVariantList out;
    if (!_controller)
        return out;
    if (_controller->isReconnecting() || _controller->isFeedStopped())
        out << keyed(QStringLiteral("player.reconnecting"), {{QStringLiteral("n"), QString::number(_controller->reconnectAttemptShown())}});
    if (_controller->isFeedSlow())
        out << keyed(QStringLiteral("player.slowFeed"), {{QStringLiteral("pct"), QString::number(_controller->feedPercent().value_or(0))}});
    return out;
}

// Waits twice, for the dialog and for the controller, and the object may be closed or destroyed
// during either. After each wait self is therefore checked before any member is used. The shared
// pointer copy keeps the dialog alive until the task is done.
QCoro::Task<void> PlayerControlsState::pickSubtitleFile()
{
    const QString failureKey = QStringLiteral("player.subtitleFileFailed");
    if (_disposed || !_dialog)
        co_return;
    QPointer<PlayerControlsState> self(this);
    std::shared_ptr<OpenFileDialog> dialog = _dialog;
    // The dialog's title is the menu entry without its ellipsis.
    QString title = _dialogTitle.isEmpty() ? QStringLiteral("Load subtitle file") : _dialogTitle;
    title.remove(QChar(0x2026));
    Result<std::optional<QString>> chosen = co_await dialog->openFile(title, _dialogFilters);
    if (!self || self->_disposed)
        co_return;
    if (chosen.isErr()) {
        log().warn(kTag, QStringLiteral("subtitle picker: ") + chosen.failure().cause.value_or(chosen.failure().message));
        Q_EMIT snackMessage(failureKey);
        co_return;
    }
    if (!chosen.value())
        co_return; // cancelled
    const QString path = *chosen.value();
    bool added = false;
    // An empty path or a missing controller leaves added false, so the user gets the same message
    // as for a file that could not be added.
    if (!path.isEmpty() && _controller) {
        QPointer<PlaybackController> controller = _controller;
        added = co_await controller->addSubtitleFile(path);
        if (!self || self->_disposed)
            co_return;
    }
    if (!added)
        Q_EMIT snackMessage(failureKey);
}

} // namespace tavrin
