/*
 * Builds the film page's state from the listed film, the loaded detail and the user's data. The
 * constructor starts the load; the load, the user data and the locale all report their changes to
 * _rebuild, which composes a fresh layout and passes it to the base class, whose signal makes QML
 * read again. The play button's text, the progress bar and playing itself look up the resume point
 * by the same film key. After dispose, _rebuild and retry do nothing.
 */
#include "features/vod/movie_detail.h"

#include "data/downloads/download_manager.h"
#include "data/models/media_snapshot.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/downloads/download_control.h"
#include "l10n/app_text.h"
#include "state/play_request.h"
#include "state/session.h"

namespace tavrin {

namespace {

// Resume points and downloads are both asked for by this key; the prefix keeps a film apart from
// an episode with the same id.
QString movieKey(const Movie& film) { return QStringLiteral("movie:") + film.streamId; }

QString twoDigits(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

MovieDetailScreenState::MovieDetailScreenState(Session& session, Movie film, const AppText& text, QObject* parent)
    : DetailLayoutState(text, parent), _session(session), _listed(std::move(film))
{
    CatalogRepository& catalog = session.catalog(); // throws the state error without a profile
    // The loader may run when the repository is already gone, so it holds a guarded pointer, which
    // turns null by itself, and its own copy of the id.
    QPointer<CatalogRepository> repo(&catalog);
    const QString id = _listed.streamId;
    _detail = new Loadable<MovieDetail>(
        [repo, id](bool) -> QCoro::Task<Result<MovieDetail>> {
            if (!repo)
                co_return Err{Failures::unknown(QString::fromUtf8(Session::noActiveProfile))};
            co_return co_await repo->movieDetail(id);
        },
        this);
    connect(_detail, &LoadableBase::changed, this, &MovieDetailScreenState::_rebuild);
    // This connection is kept so that dispose can cut it.
    _userDataConnection = connect(&session.userData(), &UserDataRepository::changed, this, &MovieDetailScreenState::_rebuild);
    connect(&text, &AppText::localeChanged, this, &MovieDetailScreenState::_rebuild);
    // The first rebuild shows the listed film before the load has given anything. The signals are
    // connected before the load starts, so none of its changes are missed.
    _rebuild();
    _detail->startLoad(false);
}

// The load is a child object that QObject's destructor deletes later, so it is disposed here while
// this object's own members still exist.
MovieDetailScreenState::~MovieDetailScreenState() { dispose(); }

QString MovieDetailScreenState::_stamp(std::chrono::milliseconds position)
{
    // Whole seconds are cut, not rounded: 3723900 ms gives 3723 s, so 1 h, 2 min, 3 s and
    // "1:02:03". A negative position counts as 0 and gives "00:00".
    const qint64 total = std::max<qint64>(0, position.count() / 1000);
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    if (h == 0)
        return twoDigits(m) + QLatin1Char(':') + twoDigits(s);
    return QString::number(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(s);
}

QString MovieDetailScreenState::_runtime(qint64 seconds)
{
    // Seconds left over are dropped: 5430 gives "1h 30m" and 59 gives "0m".
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    if (h == 0)
        return QString::number(m) + QLatin1Char('m');
    if (m == 0)
        return QString::number(h) + QLatin1Char('h');
    return QString::number(h) + QStringLiteral("h ") + QString::number(m) + QLatin1Char('m');
}

std::optional<DownloadEntry> MovieDetailScreenState::_downloadEntry(const Movie& film, const std::optional<MovieDetail>& detail)
{
    // Before the detail is in, an entry is tried only if the listing names the container
    // extension. With the detail, the running time is passed along when it is known.
    if (!detail && !film.containerExtension)
        return std::nullopt;
    return DownloadEntry::forMovie(film, detail ? detail->durationSeconds : std::nullopt);
}

Movie MovieDetailScreenState::film() const { return detail() ? detail()->movie : _listed; }

std::optional<ResumePoint> MovieDetailScreenState::_resumePoint() const
{
    UserDataRepository* data = _session.userDataOrNull();
    if (!data)
        return std::nullopt;
    return data->resumeFor(movieKey(film()));
}

bool MovieDetailScreenState::resumable() const
{
    const auto point = _resumePoint();
    return point && point->isResumable();
}

QString MovieDetailScreenState::playText() const
{
    const auto point = _resumePoint();
    if (point && point->isResumable())
        return _text.call(QStringLiteral("vod.resumeFrom"), AppText::Args{{QStringLiteral("time"), _stamp(point->position)}});
    return _text.call(QStringLiteral("vod.play"));
}

Playable MovieDetailScreenState::_play(bool fromStart)
{
    const Movie movie = film();
    const auto point = _resumePoint();
    PlayableStart start;
    // Starting over leaves resumeFrom empty even when a resumable point is stored, and startOver
    // carries the request.
    if (point && point->isResumable() && !fromStart)
        start.resumeFrom = point->position;
    start.startOver = fromStart;
    const QString identity = movieKey(movie);
    std::optional<Playable> playable;
    // The download is taken only when both its entry and its playable file are found. If either is
    // missing, playable stays empty and the stream is used below.
    if (DownloadManager* downloads = _session.downloads()) {
        const auto entry = downloads->entryFor(identity);
        const auto file = downloads->playableFile(identity);
        if (entry && file)
            playable = Playable::downloaded(*entry, *file, start);
    }
    if (!playable)
        playable = Playable::movie(movie, _session.catalog().client(), detail() ? detail()->durationSeconds : std::nullopt, start);
    // Stored before the signals, so a slot of playRequested can call playRequest at once and get
    // this playable.
    _lastPlay = playable;
    Q_EMIT openPlayer(*playable);
    Q_EMIT playRequested();
    return *playable;
}

QVariant MovieDetailScreenState::playRequest() const
{
    if (!_lastPlay)
        return QVariant();
    return QVariant::fromValue(PlayRequest{*_lastPlay, {}, std::nullopt});
}

QObject* MovieDetailScreenState::downloadControl() const { return _download; }

void MovieDetailScreenState::retry()
{
    if (!_disposed)
        _detail->startLoad(true);
}

void MovieDetailScreenState::toggleFavourite()
{
    UserDataRepository& data = _session.userData();
    const Movie movie = film();
    // The snapshot is stored before the toggle, so it is already there when the film becomes a
    // favourite. Clearing the heart stores nothing.
    if (!data.isFavourite(MediaKind::movie, movie.streamId)) {
        MediaSnapshot snapshot;
        snapshot.id = movie.streamId;
        snapshot.kind = MediaKind::movie;
        snapshot.title = movie.name;
        snapshot.poster = movie.streamIcon;
        snapshot.streamId = movie.streamId;
        snapshot.ext = movie.containerExtension;
        data.remember(snapshot);
    }
    data.toggleFavourite(MediaKind::movie, movie.streamId);
    // The repository announces a little later; the heart follows the press at once.
    _rebuild();
}

void MovieDetailScreenState::dispose()
{
    if (_disposed)
        return;
    // The flag is set first, so a change announced while the load is being disposed finds _rebuild
    // already closed. It also stops the locale signal, which stays connected.
    _disposed = true;
    _detail->dispose();
    disconnect(_userDataConnection);
}

void MovieDetailScreenState::_rebuild()
{
    if (_disposed)
        return;
    const std::optional<MovieDetail>& d = detail();
    const Movie movie = film();
    // The facts are shown in the order they are added: year, running time, rating, then up to
    // three genres, such as 2019, 1h 30m, ★ 7.5, Drama. Until the detail is in, only the rating
    // can appear.
    DetailLayoutData layout;
    layout.title = movie.name;
    layout.poster = movie.streamIcon;
    if (d) {
        layout.backdrop = d->backdrop;
        if (d->releaseDate)
            layout.facts << QString::number(d->releaseDate->toQDateTime().date().year());
        // Without the check for zero, an unknown length given as 0 would show as "0m".
        if (d->durationSeconds && *d->durationSeconds > 0)
            layout.facts << _runtime(*d->durationSeconds);
    }
    if (movie.rating)
        layout.facts << ratingFact(*movie.rating);
    if (d) {
        layout.facts << d->genre.mid(0, 3);
        layout.plot = d->plot;
        if (d->director && !d->director->isEmpty())
            layout.credits.emplace_back(_text.call(QStringLiteral("vod.director")), QStringList{*d->director});
        if (!d->cast.isEmpty())
            layout.credits.emplace_back(_text.call(QStringLiteral("vod.cast")), d->cast.mid(0, 8));
    }
    // Busy and failure are shown only while there is no detail. A reload with a detail already on
    // the page shows neither the bar nor an error over it.
    layout.busy = _detail->loading() && !d;
    if (!d)
        layout.failure = _detail->error();
    if (UserDataRepository* data = _session.userDataOrNull()) {
        layout.favourite = data->isFavourite(MediaKind::movie, movie.streamId);
        const auto point = data->resumeFor(movieKey(movie));
        // The same test as in playText, so the bar appears only when the button offers to resume.
        if (point && point->isResumable())
            layout.progress = point->fraction();
    }
    // One control for the page; the entry it adds gains the running time once the detail is in.
    if (const auto entry = _downloadEntry(movie, d)) {
        // The control is made once as this object's child and later only gets the newer entry, so
        // the pointer QML holds stays the same.
        if (!_download)
            _download = new DownloadControlState(_session, *entry, _text, this);
        else
            _download->setEntry(*entry);
    }
    // This comes last because its signal also serves this class's own properties, such as
    // download, which must be up to date by then.
    _setLayout(std::move(layout));
}

} // namespace tavrin
