/*
 * Runs one visit to the player page around a playback controller that it creates and disposes.
 * start() connects the controller's signals, sends the subtitle look, loads the item at its saved
 * point and may hold the downloads; from then on each controller signal leads back here to
 * remember the item, publish a changed warning and compare the subtitle look with the settings. A
 * timer and changes of application or window state write the resume point. Switching channels
 * replaces the current playable and loads it into the same controller. Once close() has set the
 * closed flag, the handlers and the operations that write user data return without doing anything.
 */
#include "features/player/player_screen_state.h"

#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/epg/epg_controller.h"
#include "features/player/fullscreen.h"
#include "state/session.h"

#include <QGuiApplication>
#include <QVariantMap>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {
const QString kTag = QStringLiteral("player");

// Eight hex digits, alpha first, padded with zeros so that a transparent colour keeps its full
// width: 0xAA000000 gives "#AA000000" and 0 gives "#00000000".
QString argbText(quint32 argb) { return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper(); }
} // namespace

// ---- subtitle look ----

SubtitleLook SubtitleLook::of(const AppSettings& settings)
{
    return SubtitleLook{settings.subtitleSize, settings.subtitleBackground, settings.subtitleShadow};
}

double SubtitleLook::fontSize() const { return subtitleFontSize(size); }

quint32 SubtitleLook::backgroundArgb() const
{
    switch (background) {
    case SubtitleBackground::none: return 0x00000000u;
    case SubtitleBackground::translucent: return 0xAA000000u;
    case SubtitleBackground::solid: return 0xFF000000u;
    }
    // Reached only with a value outside the enumerators; the result is then fully transparent, as
    // for none.
    return 0;
}

// Builds the whole option list for one look. Both shadow branches set border size, shadow offset
// and blur, because options stay in force in the player: without the zeros, turning the shadow off
// would leave the earlier outline in place.
QList<std::pair<QString, QString>> SubtitleLook::mpvOptions() const
{
    // libmpv measures subtitle sizes and margins in pixels of a 720-line picture, scaled with the
    // window: the logical sizes are used as they are. It has one shadow, not two, no line height
    // and only bold or not; the nearest of each is taken.
    QList<std::pair<QString, QString>> o{
        {QStringLiteral("sub-visibility"), QStringLiteral("yes")},
        {QStringLiteral("sub-align-x"), QStringLiteral("center")},
        {QStringLiteral("sub-align-y"), QStringLiteral("bottom")},
        {QStringLiteral("sub-margin-x"), QStringLiteral("16")},
        {QStringLiteral("sub-margin-y"), QString::fromLatin1(marginY)},
        {QStringLiteral("sub-color"), QStringLiteral("#FFFFFFFF")},
        {QStringLiteral("sub-bold"), QStringLiteral("no")},
        {QStringLiteral("sub-spacing"), QStringLiteral("0")},
        {QStringLiteral("sub-font-size"), QString::number(fontSize(), 'g', 4)},
        // A background colour with any opacity makes libass draw a box behind the text.
        {QStringLiteral("sub-back-color"), argbText(backgroundArgb())},
    };
    if (shadow) {
        // The close blurred shadow becomes a thin dark outline, the lower one the drop shadow.
        o << std::pair{QStringLiteral("sub-border-color"), QStringLiteral("#CC000000")}
          << std::pair{QStringLiteral("sub-border-size"), QStringLiteral("2")}
          << std::pair{QStringLiteral("sub-shadow-color"), QStringLiteral("#E6000000")}
          << std::pair{QStringLiteral("sub-shadow-offset"), QStringLiteral("2")}
          << std::pair{QStringLiteral("sub-blur"), QStringLiteral("0.5")};
    } else {
        // The two colours need no reset here, since a border and an offset of zero draw nothing
        // with them.
        o << std::pair{QStringLiteral("sub-border-size"), QStringLiteral("0")}
          << std::pair{QStringLiteral("sub-shadow-offset"), QStringLiteral("0")}
          << std::pair{QStringLiteral("sub-blur"), QStringLiteral("0")};
    }
    return o;
}

// ---- snapshot ----

MediaSnapshot snapshotOf(const Playable& playable)
{
    // Example: a path ending in "/123.mkv" gives stem "123" and extension "mkv". A dot at the
    // start of the segment (".mkv") or no dot at all leaves both unset, hence the test for at
    // least 1. A path without a slash is taken whole, as lastIndexOf then gives -1 and the segment
    // starts at 0.
    std::optional<QString> stem, ext;
    if (playable.kind != MediaKind::live) {
        const QString path = playable.url.path();
        const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
        if (dot >= 1) {
            stem = segment.left(dot);
            ext = segment.mid(dot + 1);
        }
    }
    MediaSnapshot s;
    // First match wins: the series, so that its episodes share one id, then the channel's stream,
    // then the file stem, and the playable's own id when none of these exists.
    s.id = playable.seriesId ? *playable.seriesId : playable.channel ? playable.channel->streamId : stem ? *stem : playable.id;
    s.kind = playable.kind;
    s.title = playable.title;
    s.subtitle = playable.subtitle;
    s.poster = playable.poster;
    s.streamId = stem;
    s.ext = ext;
    return s;
}

// ---- the page ----

PlayerScreenState::PlayerScreenState(Session& session, Playable playable, std::optional<QList<Channel>> channels,
                                     std::optional<int> channelIndex, Options options, QObject* parent)
    : QObject(parent), _session(&session), _options(std::move(options)),
      _clock(_options.clock ? _options.clock : &systemClock()), _playable(std::move(playable)),
      _channels(std::move(channels)), _channelIndex(channelIndex.value_or(-1))
{
    // The last argument is passed only when the option is set, so that otherwise the controller's
    // own default decides about accelerated video.
    _controller = _options.acceleratedVideo
                      ? std::make_unique<PlaybackController>(session.settings(), *_clock, _options.factory, *_options.acceleratedVideo)
                      : std::make_unique<PlaybackController>(session.settings(), *_clock, _options.factory);
}

// Covers a page destroyed without an explicit close; after one, the call returns at once.
PlayerScreenState::~PlayerScreenState() { close(); }

// May return null, so callers must test the result. The missing profile is logged once per page,
// as the resume timer would otherwise repeat the message at each save; the const_cast lets this
// const method set that flag.
UserDataRepository* PlayerScreenState::_userData() const
{
    UserDataRepository* data = _session->userDataOrNull();
    if (!data && !_userDataMissingLogged) {
        // Offline viewing of a download from the failure page: nothing to remember into.
        const_cast<PlayerScreenState*>(this)->_userDataMissingLogged = true;
        log().info(kTag, QString::fromLatin1(Session::noActiveProfile));
    }
    return data;
}

// Works once, and not after close(). The signals are connected and the subtitle look is sent
// before load(), so the first events of the item already find their handlers.
void PlayerScreenState::start()
{
    if (_started || _closed)
        return;
    _started = true;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        _listening << connect(app, &QGuiApplication::applicationStateChanged, this,
                              [this](Qt::ApplicationState s) { applicationStateChanged(int(s)); });
    _listening << connect(_controller.get(), &PlaybackController::changed, this, &PlayerScreenState::_onPlaybackChanged);
    _listening << connect(_controller.get(), &PlaybackController::positionChanged, this, &PlayerScreenState::_onPlaybackChanged);
    refreshSubtitleLook();
    _trace(QStringLiteral("load"));
    _controller->load(resolved());
    _remember(_playable);

    // Downloads are held only for an item that streams on an account limited to one connection,
    // where a running download would compete with the player for it. The token is kept for close()
    // to give back.
    DownloadManager* downloads = _session->downloads();
    const std::optional<AccountInfo>& account = _session->account();
    if (downloads && !_playable.isLocal() && account && account->maxConnections == 1) {
        _heldManager = downloads;
        _holdToken = downloads->hold();
        _trace(QStringLiteral("hold"));
    }
    if (!_playable.isLive)
        _armResumeTimer();
}

// Each timer fires once and arms the next after saving, so the chain ends by itself when the page
// is closed. The QPointer keeps a late callback from touching a destroyed page.
void PlayerScreenState::_armResumeTimer()
{
    QPointer<PlayerScreenState> self(this);
    _resumeTimerRunning = true;
    _resumeTimer = ScopedTimer(*_clock, resumeSaveEveryMs, [self] {
        if (!self || self->_closed)
            return;
        self->saveResume();
        self->_armResumeTimer();
    });
}

// Looks the point up under _playable.id, the same key saveResume() writes. A point that is not
// resumable counts as none, and so does missing user data.
Playable PlayerScreenState::resolved() const
{
    UserDataRepository* data = _session->userDataOrNull();
    const std::optional<ResumePoint> point = data ? data->resumeFor(_playable.id) : std::nullopt;
    if (point && point->isResumable())
        return _playable.withSavedResume(point->position);
    return _playable.withSavedResume(std::nullopt);
}

// The playable's id is passed beside the snapshot because the snapshot's own id may be that of a
// series, a channel or a file stem.
void PlayerScreenState::_remember(const Playable& playable)
{
    if (UserDataRepository* data = _userData())
        data->remember(snapshotOf(playable), playable.id);
}

void PlayerScreenState::_onPlaybackChanged()
{
    if (_closed)
        return;
    // A position above zero shows that the item really plays, so this second snapshot is taken
    // once per load; zap() clears the flag for the next channel.
    if (!_rememberedThisLoad && _controller->position() > std::chrono::milliseconds(0) && _controller->playable()) {
        _rememberedThisLoad = true;
        // Possibly the alternate address's copy: its extension is the one that played.
        _remember(*_controller->playable());
    }
    // Compared with the last value seen, since this handler also runs on each position change and
    // would otherwise emit the signal every time.
    const std::optional<int> warning = _controller->warning() ? std::optional(int(*_controller->warning())) : std::nullopt;
    if (warning != _lastWarning) {
        _lastWarning = warning;
        Q_EMIT warningChanged();
    }
    refreshSubtitleLook();
}

// Writes nothing while position or duration is still zero, so an item that is loading or failed to
// open cannot overwrite the stored point with an empty one. It also returns once _closed is set,
// so close() has to call it before that.
void PlayerScreenState::saveResume()
{
    if (_playable.isLive || _closed)
        return;
    const auto position = _controller->position();
    const auto duration = _controller->effectiveDuration();
    if (position <= std::chrono::milliseconds(0) || duration <= std::chrono::milliseconds(0))
        return;
    if (UserDataRepository* data = _userData()) {
        data->saveResume(_playable.id, _playable.title, position, duration);
        _trace(QStringLiteral("save"));
    }
}

bool PlayerScreenState::canZap() const
{
    return _channels && _channels->size() >= 2 && _channelIndex >= 0 && _playable.isLive;
}

void PlayerScreenState::zap(int step)
{
    if (_closed || !canZap())
        return;
    CatalogRepository* catalog = _session->catalogOrNull();
    if (!catalog) {
        log().warn(kTag, QString::fromLatin1(Session::noActiveProfile));
        return;
    }
    const qsizetype n = _channels->size();
    // Wraps at both ends; n is added because % keeps the sign of a negative number. With 5
    // channels, step -1 from index 0 gives (-1 + 5) % 5 = 4, and step 1 from index 4 gives 0.
    const int index = int(((qsizetype(_channelIndex) + step) % n + n) % n);
    saveResume();
    const Channel& next = (*_channels)[index];
    if (UserDataRepository* data = _userData())
        data->noteChannelWatched(next.streamId);
    _channelIndex = index;
    // The programme line follows the channel: from the guide when it is known, else once it comes.
    if (!_guides) {
        _guides = new EpgController(catalog, *_clock, this);
        connect(_guides, &EpgController::changed, this, &PlayerScreenState::_fillProgramme);
    }
    _playable = Playable::liveChannel(next, catalog->client(), _guides->nowOn(next.streamId));
    // Asked for only after _playable has been replaced, because _fillProgramme() looks up the
    // channel found there when the guide reports a change.
    _guides->request(next);
    Q_EMIT playableChanged();
    Q_EMIT favouriteChanged();
    _rememberedThisLoad = false;
    _remember(_playable);
    _controller->load(_playable);
}

// Also runs for guide changes that concern other channels, so it asks for the current one only. A
// programme line that is already set is kept.
void PlayerScreenState::_fillProgramme()
{
    if (_closed || !_guides || !_playable.isLive || !_playable.channel || _playable.subtitle)
        return;
    if (const std::optional<Programme> now = _guides->nowOn(_playable.channel->streamId)) {
        _playable.subtitle = now->title;
        Q_EMIT playableChanged();
    }
}

// No value means the item has no channel and so cannot be a favourite; a channel without user data
// gives false instead.
std::optional<bool> PlayerScreenState::favouriteState() const
{
    if (!_playable.channel)
        return std::nullopt;
    UserDataRepository* data = _session->userDataOrNull();
    return data && data->isFavourite(MediaKind::live, _playable.channel->streamId);
}

QVariant PlayerScreenState::favouriteVariant() const
{
    const std::optional<bool> f = favouriteState();
    return f ? QVariant(*f) : QVariant();
}

void PlayerScreenState::toggleFavourite()
{
    if (_closed || !_playable.channel)
        return;
    if (UserDataRepository* data = _userData()) {
        data->toggleFavourite(MediaKind::live, _playable.channel->streamId);
        Q_EMIT favouriteChanged();
    }
}

QVariant PlayerScreenState::warningText() const
{
    const std::optional<PlaybackWarning> w = _controller->warning();
    if (!w)
        return QVariant();
    if (*w == PlaybackWarning::audioOnly)
        return QVariantMap{{QStringLiteral("key"), QStringLiteral("player.warning.audioOnly")}, {QStringLiteral("args"), QVariantMap()}};
    // The resolution stays empty until the controller has statistics.
    const QString resolution = _controller->stats() ? _controller->stats()->resolutionLabel() : QString();
    return QVariantMap{{QStringLiteral("key"), QStringLiteral("player.softwareWarning")},
                       {QStringLiteral("args"), QVariantMap{{QStringLiteral("resolution"), resolution}}}};
}

void PlayerScreenState::refreshSubtitleLook()
{
    if (_closed)
        return;
    // Called on every playback signal, so the comparison matters: libmpv receives the options only
    // when size, background or shadow has changed.
    const SubtitleLook look = SubtitleLook::of(_session->settings());
    if (_look && *_look == look)
        return;
    _look = look;
    PlayerLayer* player = _controller->player();
    if (!player || player->isDisposed())
        return;
    // The look's own margin is replaced by the one in force; otherwise a settings change while the
    // controls are shown would drop the subtitles behind them.
    for (const auto& [name, value] : look.mpvOptions())
        _setSubtitleOption(player, name, name == QLatin1String("sub-margin-y") ? _subtitleMargin : value);
}

void PlayerScreenState::_setSubtitleOption(PlayerLayer* player, const QString& name, const QString& value)
{
    // The lambda captures nothing and takes its strings by value, so they live in the coroutine's
    // frame after the caller has returned. The player may be destroyed during the wait; the
    // failure is then not logged.
    [](PlayerLayer* p, QString n, QString v) -> QCoro::Task<void> {
        QPointer<PlayerLayer> guard(p);
        const VoidResult r = co_await p->setMpvProperty(n, v);
        if (guard && r.isErr())
            log().warn(kTag, QStringLiteral("subtitle look: ") + n + QStringLiteral(": ") + r.failure().cause.value_or(r.failure().message));
    }(player, name, value);
}

void PlayerScreenState::liftSubtitles(double covered, double height)
{
    if (_closed || height <= 0)
        return;
    // libmpv measures the margin in lines of a 720-line window, whatever the window's height.
    const double base = QString::fromLatin1(SubtitleLook::marginY).toDouble();
    // Converts the covered height plus a gap of 16 pixels to 720-line units, never below the base
    // margin. With 80 covered pixels on a page 1080 high: 96 * 720 / 1080 = 64. With 10 covered
    // the result is about 17, so 24 is used.
    const double margin = covered > 0 ? std::max(base, (covered + 16) * 720.0 / height) : base;
    const QString text = QString::number(std::lround(margin));
    // Comparing the rounded text spares libmpv a call for changes smaller than one unit.
    if (text == _subtitleMargin)
        return;
    _subtitleMargin = text;
    PlayerLayer* player = _controller ? _controller->player() : nullptr;
    if (player && !player->isDisposed())
        _setSubtitleOption(player, QStringLiteral("sub-margin-y"), text);
}

void PlayerScreenState::applicationStateChanged(int state)
{
    if (Qt::ApplicationState(state) != Qt::ApplicationActive)
        saveResume();
}

// playPause() takes no target state, so it is called only in the playing phase; an item the viewer
// had paused is left alone.
void PlayerScreenState::windowVisibilityChanged(int visibility)
{
    const auto v = QWindow::Visibility(visibility);
    if (v != QWindow::Minimized && v != QWindow::Hidden)
        return;
    saveResume();
    // Paused in the background, not resumed by itself.
    if (!_closed && _controller->phase() == PlaybackPhase::playing)
        _controller->playPause();
}

// The order matters. Connections and timer go first so that nothing calls back during the
// teardown, and the resume point is saved while the controller still has its position and
// duration. A page that was never started saves nothing and leaves full screen as it is, but its
// controller is still disposed.
void PlayerScreenState::close()
{
    if (_closed)
        return;
    if (_holdToken) {
        // The manager may have been destroyed before the page; the token is dropped either way.
        if (_heldManager)
            _heldManager->release(*_holdToken);
        _holdToken.reset();
        _trace(QStringLiteral("release"));
    }
    for (const auto& c : std::as_const(_listening))
        disconnect(c);
    _listening.clear();
    _resumeTimer.cancel();
    _resumeTimerRunning = false;
    if (_started)
        saveResume();
    // Set after the save, which would refuse to run otherwise, and before the disposals, so that a
    // handler they set off finds the page closed.
    _closed = true;
    if (_guides)
        _guides->dispose();
    _controller->dispose();
    _trace(QStringLiteral("dispose"));
    if (_started) {
        if (_options.leaveFullscreen)
            _options.leaveFullscreen();
        else
            Fullscreen::set(false);
        _trace(QStringLiteral("fullscreen"));
    }
}

} // namespace tavrin
