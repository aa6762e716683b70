#pragma once
// The player controls' decisions: when the overlay shows and hides, what each key does, what the
// picture, track and statistics menus hold, and loading a subtitle file through the open-file
// dialog. The overlay's QML binds these and reports where the focus is; texts are message keys
// with their arguments, so they follow a change of language.

#include "core/clock.h"
#include "features/player/open_file_dialog.h"
#include "features/player/playback_controller.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tavrin {

// What a key press does on the overlay. Declaration order is part of the type (QML reads it).
enum class PlayerKeyAction {
    notHandled,
    nothing,          // handled, no effect (Page Up on a film)
    playPause,
    previousChannel,
    nextChannel,
    toggleFullscreen,
    leaveControls,    // Escape from a control: back to the picture, hiding while playing
    enterControls,
    skipForward,
    skipBack,
    volumeUp,
    volumeDown,
    exitFullscreen,
    back,
};

struct PlayerKeyDecision {
    PlayerKeyAction action = PlayerKeyAction::notHandled;
    bool shows = false; // the key counts as an interaction
    bool handled() const { return action != PlayerKeyAction::notHandled; }
    bool operator==(const PlayerKeyDecision&) const = default;
};

// The overlay's key table. Only key-down events come here; a repeat is neither handled nor shown.
PlayerKeyDecision decidePlayerKey(int key, bool isAutoRepeat, bool pictureHasFocus, bool fullscreenOn,
                                  bool hasPreviousChannel, bool hasNextChannel);

// "05:07", or from one hour on "1:05:07"; the absolute value in whole seconds.
QString formatPlayerTime(std::chrono::milliseconds time);

// A track's menu label: the trimmed title, else the language in capitals, else a message key.
struct TrackLabel {
    QString text;      // given by the stream; empty when key is set
    QString key;       // message key
    QVariantMap args;
    QVariantMap toVariant() const;
};
TrackLabel trackLabel(const PlayerTrack& track, bool isAudio);
// The tracks of the stream itself, without "auto" and "no".
int realTrackCount(const QList<PlayerTrack>& tracks);

class PlayerControlsState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool statisticsShown READ statisticsShown NOTIFY statisticsShownChanged)
    Q_PROPERTY(qint64 scrubPositionMs READ scrubPositionMs NOTIFY scrubChanged) // -1: none
    Q_PROPERTY(bool scrubbing READ scrubbing NOTIFY scrubChanged)
    // Set by the overlay.
    Q_PROPERTY(int focusPlace READ focusPlaceValue WRITE setFocusPlaceValue NOTIFY focusPlaceChanged)
    Q_PROPERTY(bool fullscreenOn READ fullscreenOn WRITE setFullscreenOn NOTIFY fullscreenOnChanged)
    // The pointer rests on the shown controls (a bar, the transport, the statistics).
    Q_PROPERTY(bool pointerOnControls READ pointerOnControls WRITE setPointerOnControls NOTIFY pointerOnControlsChanged)
    Q_PROPERTY(bool hasPreviousChannel READ hasPreviousChannel WRITE setHasPreviousChannel NOTIFY channelsChanged)
    Q_PROPERTY(bool hasNextChannel READ hasNextChannel WRITE setHasNextChannel NOTIFY channelsChanged)
    // The text of "player.loadSubtitleFile" in the language in force.
    Q_PROPERTY(QString dialogTitle READ dialogTitle WRITE setDialogTitle NOTIFY dialogTitleChanged)
    // The dialog's name filters in the language in force, subtitle files first.
    Q_PROPERTY(QStringList dialogFilters READ dialogFilters WRITE setDialogFilters NOTIFY dialogTitleChanged)
public:
    static constexpr qint64 hideAfterMs = 8000;
    static constexpr qint64 fadeMs = 180;
    static constexpr std::chrono::seconds skipStep{10};
    static constexpr double volumeStep = 5.0;

    // Where the keyboard focus is: outside the overlay (an open menu), on the picture node, or on
    // one of the overlay's controls.
    enum class FocusPlace { elsewhere, picture, control };

    PlayerControlsState(PlaybackController* controller, Clock& clock = systemClock(), QObject* parent = nullptr);
    ~PlayerControlsState() override;

    void setDialog(std::shared_ptr<OpenFileDialog> dialog) { _dialog = std::move(dialog); }

    bool isVisible() const { return _visible; }
    bool statisticsShown() const { return _statisticsShown; }
    std::optional<std::chrono::milliseconds> scrubPosition() const { return _scrub; }
    qint64 scrubPositionMs() const { return _scrub ? _scrub->count() : -1; }
    bool scrubbing() const { return _scrub.has_value(); }
    FocusPlace focusPlace() const { return _focus; }
    void setFocusPlace(FocusPlace place);
    bool fullscreenOn() const { return _fullscreenOn; }
    void setFullscreenOn(bool on);
    bool pointerOnControls() const { return _pointerOnControls; }
    void setPointerOnControls(bool on);
    bool hasPreviousChannel() const { return _hasPrevious; }
    void setHasPreviousChannel(bool has);
    bool hasNextChannel() const { return _hasNext; }
    void setHasNextChannel(bool has);
    bool hideTimerRunning() const { return _hideTimerRunning; }
    QString dialogTitle() const { return _dialogTitle; }
    void setDialogTitle(const QString& title)
    {
        if (title != _dialogTitle) {
            _dialogTitle = title;
            Q_EMIT dialogTitleChanged();
        }
    }

    QStringList dialogFilters() const { return _dialogFilters; }
    void setDialogFilters(const QStringList& filters)
    {
        if (filters != _dialogFilters) {
            _dialogFilters = filters;
            Q_EMIT dialogTitleChanged();
        }
    }

    // Interaction: shows the controls and restarts the hide timer.
    Q_INVOKABLE void show();
    // A tap on the picture.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void toggleStatistics();
    // A key-down on the picture node; true when handled. Runs the controller's part itself and
    // asks the overlay (signals) for the rest.
    Q_INVOKABLE bool handleKey(int key, bool isAutoRepeat);
    // The seek bar's scrub: -1 ends it.
    Q_INVOKABLE void scrubTo(qint64 ms);
    // The seek bar's release.
    Q_INVOKABLE void seekTo(qint64 ms);
    Q_INVOKABLE void skipBy(int seconds);
    Q_INVOKABLE void changeVolume(double volume);

    // The menus, made when they open. Each entry is a map: kind ("heading", "entry", "divider",
    // "load"), key and args or text, checked, and what choosing does (fit, zoom, rate, track id).
    Q_INVOKABLE QVariantList pictureMenu(bool seekableWhenBuilt) const;
    Q_INVOKABLE QVariantList trackMenu() const;
    // {lines: [{labelKey, valueKey, valueArgs, value}], struggling: {key, args} or null}; null
    // without statistics (the panel shows "player.readingInfo").
    Q_INVOKABLE QVariant statisticsLines() const;
    Q_INVOKABLE QString formatTime(qint64 ms) const { return formatPlayerTime(std::chrono::milliseconds(ms)); }
    // What the busy indicator says below the spinner: [{key, args}].
    Q_INVOKABLE QVariantList busyLines() const;

    // Opens the dialog and adds the chosen subtitle file; tells snackMessage on failure.
    QCoro::Task<void> pickSubtitleFile();
    Q_INVOKABLE void loadSubtitleFile() { pickSubtitleFile(); }

    void dispose();

Q_SIGNALS:
    void visibleChanged();
    void statisticsShownChanged();
    void scrubChanged();
    void focusPlaceChanged();
    void fullscreenOnChanged();
    void pointerOnControlsChanged();
    void channelsChanged();
    void dialogTitleChanged();
    // For the overlay and the page.
    void returnToPictureRequested();
    void enterControlsRequested();
    void previousChannelRequested();
    void nextChannelRequested();
    void fullscreenToggleRequested();
    void fullscreenExitRequested();
    void backRequested();
    void snackMessage(const QString& key);

private:
    void _setVisible(bool visible);
    void _scheduleHide();
    void _onHideTimer();
    int focusPlaceValue() const { return int(_focus); }
    void setFocusPlaceValue(int v) { setFocusPlace(FocusPlace(qBound(0, v, 2))); }

    QPointer<PlaybackController> _controller;
    Clock* _clock;
    std::shared_ptr<OpenFileDialog> _dialog;
    bool _visible = true;
    bool _statisticsShown = false;
    std::optional<std::chrono::milliseconds> _scrub;
    FocusPlace _focus = FocusPlace::picture;
    bool _fullscreenOn = false;
    bool _pointerOnControls = false;
    bool _hasPrevious = false;
    bool _hasNext = false;
    ScopedTimer _hideTimer;
    bool _hideTimerRunning = false;
    bool _disposed = false;
    QString _dialogTitle;
    QStringList _dialogFilters;
};

} // namespace tavrin
