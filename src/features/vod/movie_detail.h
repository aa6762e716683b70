#pragma once
// The film page's state: loads the film's details, shows the film as listed until they arrive,
// offers play, resume and start over, and plays a finished download in place of the stream when
// its file is still there.

#include "data/downloads/download_entry.h"
#include "data/models/resume_point.h"
#include "data/models/catalog_models.h"
#include "features/vod/detail_layout.h"
#include "state/loadable.h"
#include "state/playable.h"

#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

namespace tavrin {

class DownloadControlState;
class Session;

class MovieDetailScreenState : public DetailLayoutState {
    Q_OBJECT
    Q_PROPERTY(bool resumable READ resumable NOTIFY changed)
    // "vod.resumeFrom" with the position, or "vod.play".
    Q_PROPERTY(QString playText READ playText NOTIFY changed)
    Q_PROPERTY(bool hasDownload READ hasDownload NOTIFY changed)
    // The download button's state for the entry offered; null while none is offered.
    Q_PROPERTY(QObject* download READ downloadControl NOTIFY changed)
public:
    MovieDetailScreenState(Session& session, Movie film, const AppText& text, QObject* parent = nullptr);
    ~MovieDetailScreenState() override;

    // 59:59 under an hour, else 2:03:04.
    static QString _stamp(std::chrono::milliseconds position);
    // 0m, 1h, 1h 1m, 1h 30m.
    static QString _runtime(qint64 seconds);
    // The entry the download button offers, or none.
    static std::optional<DownloadEntry> _downloadEntry(const Movie& film, const std::optional<MovieDetail>& detail);

    // The detail's film once it is there, else the film as listed.
    Movie film() const;
    const std::optional<MovieDetail>& detail() const { return _detail->value(); }
    LoadableBase* loadable() const { return _detail; }
    bool resumable() const;
    QString playText() const;
    bool hasDownload() const { return _downloadEntry(film(), detail()).has_value(); }
    std::optional<DownloadEntry> downloadEntry() const { return _downloadEntry(film(), detail()); }
    QObject* downloadControl() const;

    // What playing gives (a finished download whose file exists, else the stream); also asks
    // for the player page through openPlayer.
    Playable _play(bool fromStart = false);
    Q_INVOKABLE void play() { _play(false); }
    Q_INVOKABLE void startOver() { _play(true); }
    Q_INVOKABLE void retry();
    // Sets or clears the heart; setting it stores the film's snapshot for the dashboard's rows.
    Q_INVOKABLE void toggleFavourite();
    // Drops the detail load; nothing is announced afterwards.
    Q_INVOKABLE void dispose();
    // What the player page is opened with after playRequested: the last playable asked for.
    Q_INVOKABLE QVariant playRequest() const;

Q_SIGNALS:
    void openPlayer(const tavrin::Playable& playable);
    void playRequested();

private:
    std::optional<ResumePoint> _resumePoint() const;
    void _rebuild();

    Session& _session;
    Movie _listed;
    Loadable<MovieDetail>* _detail;
    QMetaObject::Connection _userDataConnection;
    DownloadControlState* _download = nullptr;
    std::optional<Playable> _lastPlay;
    bool _disposed = false;
};

} // namespace tavrin
