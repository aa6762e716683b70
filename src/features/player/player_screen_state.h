#pragma once
// The player page's state: it owns the playback controller, starts the item where it was left,
// keeps the viewer's user data up to date (remembered snapshot, resume point, watched channels,
// favourite), holds the downloads on a one-connection account while it streams, switches
// channels, and says which subtitle look and warning to show. Closing runs in a fixed order.

#include "core/clock.h"
#include "data/downloads/download_manager.h"
#include "data/models/app_settings.h"
#include "data/models/catalog_models.h"
#include "data/models/media_snapshot.h"
#include "features/player/playback_controller.h"
#include "state/playable.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tavrin {

class EpgController;
class Session;
class UserDataRepository;

// How subtitles look, from the settings' size, background and shadow.
struct SubtitleLook {
    SubtitleSize size = SubtitleSize::medium;
    SubtitleBackground background = SubtitleBackground::translucent;
    bool shadow = true;

    static SubtitleLook of(const AppSettings& settings);
    double fontSize() const;        // 32 x the size's scale
    quint32 backgroundArgb() const; // 0 for none, 0xAA000000 translucent, 0xFF000000 solid
    // The subtitles' distance from the foot of the picture, in libmpv's units.
    static constexpr const char* marginY = "24";
    // libmpv's subtitle options that come nearest to this look.
    QList<std::pair<QString, QString>> mpvOptions() const;
    bool operator==(const SubtitleLook&) const = default;
};

// The snapshot the page remembers for a playable: stem and extension from the address's last
// path segment, none for live channels.
MediaSnapshot snapshotOf(const Playable& playable);

struct PlayerScreenOptions {
    Clock* clock = nullptr;                       // none: the system clock
    PlaybackController::PlayerFactory factory;    // none: libmpv
    std::optional<bool> acceleratedVideo;         // none: the host's video support
    std::function<void()> leaveFullscreen;        // none: Fullscreen::set(false)
    std::function<void(const QString&)> trace;    // each step of start and close, for tests
};

class PlayerScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controllerObject CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY playableChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY playableChanged)
    Q_PROPERTY(bool isLive READ isLive NOTIFY playableChanged)
    Q_PROPERTY(QVariant favourite READ favouriteVariant NOTIFY favouriteChanged) // null: no button
    Q_PROPERTY(bool canZap READ canZap NOTIFY playableChanged)
    Q_PROPERTY(QVariant warning READ warningText NOTIFY warningChanged) // {key, args} or null
    Q_PROPERTY(int channelIndex READ channelIndex NOTIFY playableChanged)
public:
    static constexpr qint64 resumeSaveEveryMs = 5000;

    using Options = PlayerScreenOptions;

    PlayerScreenState(Session& session, Playable playable, std::optional<QList<Channel>> channels = std::nullopt,
                      std::optional<int> channelIndex = std::nullopt, Options options = {}, QObject* parent = nullptr);
    ~PlayerScreenState() override;

    // The start of the page: loads the resolved playable, remembers it, holds the downloads when it
    // must and starts the resume timer.
    Q_INVOKABLE void start();
    // Release the hold, save, dispose the controller, leave full screen. Runs once.
    Q_INVOKABLE void close();

    PlaybackController* controller() const { return _controller.get(); }
    const Playable& playable() const { return _playable; }
    int channelIndex() const { return _channelIndex; }
    bool holdsDownloads() const { return _holdToken.has_value(); }
    bool resumeTimerRunning() const { return _resumeTimerRunning; }
    bool isClosed() const { return _closed; }

    // The playable with its saved point when that point can be resumed.
    Playable resolved() const;
    void saveResume();
    bool canZap() const;
    Q_INVOKABLE void zap(int step);
    std::optional<bool> favouriteState() const;
    Q_INVOKABLE void toggleFavourite();
    // {key, args} or null.
    QVariant warningText() const;
    // The look last applied to the player.
    const std::optional<SubtitleLook>& subtitleLook() const { return _look; }
    // Reads the settings again and applies the look when it changed.
    void refreshSubtitleLook();
    // The controls cover `covered` logical pixels at the foot of a page `height` high (0 while they
    // are hidden): the subtitles stand above them.
    Q_INVOKABLE void liftSubtitles(double covered, double height);
    // libmpv's "sub-margin-y" in force.
    QString subtitleMargin() const { return _subtitleMargin; }

    // The application lost the focus or went to the background.
    Q_INVOKABLE void applicationStateChanged(int state);
    // The window was minimised or hidden (pauses) or shown again.
    Q_INVOKABLE void windowVisibilityChanged(int visibility);

    QString title() const { return _playable.title; }
    QString subtitle() const { return _playable.subtitle.value_or(QString()); }
    bool isLive() const { return _playable.isLive; }

Q_SIGNALS:
    void playableChanged();
    void favouriteChanged();
    void warningChanged();

private:
    void _remember(const Playable& playable);
    void _onPlaybackChanged();
    void _armResumeTimer();
    // The programme on now under a channel's name, once its guide is known.
    void _fillProgramme();
    void _setSubtitleOption(PlayerLayer* player, const QString& name, const QString& value);
    void _trace(const QString& step) const
    {
        if (_options.trace)
            _options.trace(step);
    }
    UserDataRepository* _userData() const;
    QObject* controllerObject() const { return _controller.get(); }
    QVariant favouriteVariant() const;

    Session* _session;
    Options _options;
    Clock* _clock;
    Playable _playable;
    std::optional<QList<Channel>> _channels;
    int _channelIndex = -1;
    std::unique_ptr<PlaybackController> _controller;
    QList<QMetaObject::Connection> _listening;
    QPointer<DownloadManager> _heldManager;
    std::optional<DownloadManager::HoldToken> _holdToken;
    ScopedTimer _resumeTimer;
    bool _resumeTimerRunning = false;
    bool _rememberedThisLoad = false;
    std::optional<SubtitleLook> _look;
    QString _subtitleMargin = QString::fromLatin1(SubtitleLook::marginY);
    EpgController* _guides = nullptr; // made at the first channel switch
    std::optional<int> _lastWarning;
    bool _started = false;
    bool _closed = false;
    bool _userDataMissingLogged = false;
};

} // namespace tavrin
