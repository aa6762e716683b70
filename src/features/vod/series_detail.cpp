/*
 * Builds the series page's state together with the model behind its episode list. Changes of the
 * load, the user data, the locale and the chosen season lead to _rebuild, which composes the
 * layout, settles the season shown and refills the model only when its rows differ. The rows do
 * not store progress: the model asks the page for it on each read, so new user data needs only a
 * signal from _refreshProgress. Playing takes an episode from the model's rows or from nextUp, and
 * prefers a finished download to the stream.
 */
#include "features/vod/series_detail.h"

#include "data/models/media_snapshot.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/downloads/download_control.h"
#include "l10n/app_text.h"
#include "state/play_request.h"
#include "state/session.h"

#include <QJSEngine>

namespace tavrin {

namespace {

// Resume points, finished marks and downloads are all looked up by this key, so changing its form
// would cut the page off from what is stored under it.
QString episodeKey(const Episode& e) { return QStringLiteral("episode:") + e.id; }

} // namespace

// ---- EpisodeListModel ----

EpisodeListModel::EpisodeListModel(SeriesDetailScreenState& owner) : QAbstractListModel(&owner), _owner(owner) {}

// The list is flat, so a valid parent, meaning a row, has no children.
int EpisodeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_episodes.size()); }

const Episode* EpisodeListModel::episodeAt(int row) const
{
    // Row numbers come from QML as well, so one out of range gives null instead of a bad access.
    // The pointer given otherwise leads into _episodes and is good only until the next _show.
    if (row < 0 || row >= int(_episodes.size()))
        return nullptr;
    return &_episodes[size_t(row)];
}

QVariant EpisodeListModel::data(const QModelIndex& index, int role) const
{
    const Episode* e = index.isValid() ? episodeAt(index.row()) : nullptr;
    if (!e)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return e->title;
    case LabelRole: return e->label();
    case PlotRole: return e->plot.value_or(QString());
    case ImageRole: return e->image.value_or(QString());
    case ProgressRole: {
        // No progress becomes a null QVariant, which a delegate can tell apart from a number.
        const auto p = _owner._progressOf(*e);
        return p ? QVariant(*p) : QVariant();
    }
    case HasDownloadRole: return _owner.downloadEntryFor(*e).has_value();
    case EpisodeIdRole: return e->id;
    default: return QVariant();
    }
}

QHash<int, QByteArray> EpisodeListModel::roleNames() const
{
    // Delegates use these names, so a rename here must be made in the QML too.
    return {{LabelRole, "label"},       {TitleRole, "title"},           {PlotRole, "plot"},          {ImageRole, "image"},
            {ProgressRole, "progress"}, {HasDownloadRole, "hasDownload"}, {EpisodeIdRole, "episodeId"}};
}

void EpisodeListModel::_show(const std::vector<Episode>* episodes)
{
    beginResetModel();
    // The episodes are copied, so the rows do not depend on the loaded detail staying in place. A
    // null list empties the model.
    _episodes = episodes ? *episodes : std::vector<Episode>{};
    endResetModel();
}

void EpisodeListModel::_refreshProgress()
{
    // An empty list has no first or last row to name in the signal. Only ProgressRole is
    // announced, so views need not read the rest of the row again.
    if (!_episodes.empty())
        Q_EMIT dataChanged(index(0), index(int(_episodes.size()) - 1), {ProgressRole});
}

// ---- SeriesDetailScreenState ----

SeriesDetailScreenState::SeriesDetailScreenState(Session& session, Series series, const AppText& text, QObject* parent)
    : DetailLayoutState(text, parent), _session(session), _listed(std::move(series))
{
    CatalogRepository& catalog = session.catalog(); // throws the state error without a profile
    // The loader may run when the repository is already gone; the guarded pointer is then null and
    // the load ends in a failure value.
    QPointer<CatalogRepository> repo(&catalog);
    const QString id = _listed.seriesId;
    _detail = new Loadable<SeriesDetail>(
        [repo, id](bool) -> QCoro::Task<Result<SeriesDetail>> {
            if (!repo)
                co_return Err{Failures::unknown(QString::fromUtf8(Session::noActiveProfile))};
            co_return co_await repo->seriesDetail(id);
        },
        this);
    // The model must exist before the first _rebuild below, which fills it.
    _model = new EpisodeListModel(*this);
    connect(_detail, &LoadableBase::changed, this, &SeriesDetailScreenState::_rebuild);
    _userDataConnection = connect(&session.userData(), &UserDataRepository::changed, this, [this] {
        // _rebuild leaves unchanged rows alone, so their progress has to be announced separately.
        // It runs first so that the signal goes out for the rows now in the model.
        _rebuild();
        _model->_refreshProgress();
    });
    connect(&text, &AppText::localeChanged, this, &SeriesDetailScreenState::_rebuild);
    _rebuild();
    _detail->startLoad(false);
}

SeriesDetailScreenState::~SeriesDetailScreenState() { dispose(); }

std::optional<Episode> SeriesDetailScreenState::_nextUp(const SeriesDetail& detail) const
{
    // These pointers lead into detail and are used only within this call. Joining the seasons into
    // one row lets the search run on from the end of one season to the start of the next.
    std::vector<const Episode*> all;
    for (const auto& [season, list] : detail.episodes)
        for (const Episode& e : list)
            all.push_back(&e);
    if (all.empty())
        return std::nullopt;
    UserDataRepository* data = _session.userDataOrNull();
    // Without user data nothing counts as finished, so the first episode is next. A resume point
    // at 0.95 or beyond counts as finished even without the mark, the same limit at which
    // _progressOf stops showing a bar.
    auto finished = [&](const Episode& e) {
        if (!data)
            return false;
        if (data->isFinished(episodeKey(e)))
            return true;
        const auto point = data->resumeFor(episodeKey(e));
        return point && point->fraction() >= 0.95;
    };
    // The search starts after the last finished episode, so gaps before it are passed over: with
    // episodes 1, 2 and 4 of 5 finished, from ends at 4 and episode 5 is next, not 3.
    size_t from = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (finished(*all[i]))
            from = i + 1;
    for (size_t i = from; i < all.size(); ++i)
        if (!finished(*all[i]))
            return *all[i];
    // Reached when the very last episode is finished: the series begins again at its first
    // episode, even if some in between were not finished.
    return *all.front();
}

std::optional<Episode> SeriesDetailScreenState::nextUp() const
{
    if (!detail())
        return std::nullopt;
    return _nextUp(*detail());
}

std::optional<qint64> SeriesDetailScreenState::seasonShown() const
{
    // A chosen season wins, so progress made while watching does not move the page away from it.
    // Without a choice the season follows the next episode.
    if (_season)
        return _season;
    if (const auto next = nextUp())
        return next->season;
    // With a detail present, this is reached only when it holds no episodes at all.
    if (detail()) {
        const auto seasons = detail()->seasons();
        if (!seasons.empty())
            return seasons.front();
    }
    return std::nullopt;
}

QVariantList SeriesDetailScreenState::seasonChips() const
{
    QVariantList out;
    if (!detail())
        return out;
    const auto seasons = detail()->seasons();
    // With fewer than two seasons there is nothing to choose between, so no chips are given.
    if (seasons.size() < 2)
        return out;
    const qint64 shown = seasonShown().value_or(seasons.front());
    for (qint64 s : seasons) {
        const QString label = s == 0 ? _text.call(QStringLiteral("vod.specials"))
                                     : _text.call(QStringLiteral("vod.season"), AppText::Args{{QStringLiteral("number"), QString::number(s)}});
        out << QVariantMap{{QStringLiteral("number"), s}, {QStringLiteral("label"), label}, {QStringLiteral("selected"), s == shown}};
    }
    return out;
}

QString SeriesDetailScreenState::nextUpText() const
{
    const auto next = nextUp();
    if (!next)
        return QString();
    return _text.call(QStringLiteral("vod.playEpisode"), AppText::Args{{QStringLiteral("label"), next->label()}});
}

std::optional<double> SeriesDetailScreenState::_progressOf(const Episode& episode) const
{
    UserDataRepository* data = _session.userDataOrNull();
    if (!data)
        return std::nullopt;
    const auto point = data->resumeFor(episodeKey(episode));
    if (!point)
        return std::nullopt;
    const double f = point->fraction();
    // Both ends are left out: 0 and 0.95 give no bar, 0.5 gives 0.5.
    if (f > 0 && f < 0.95)
        return f;
    return std::nullopt;
}

std::optional<DownloadEntry> SeriesDetailScreenState::downloadEntryFor(const Episode& episode) const
{
    return DownloadEntry::forEpisode(episode, series());
}

Playable SeriesDetailScreenState::_play(const Episode& episode)
{
    const QString identity = episodeKey(episode);
    std::optional<std::chrono::milliseconds> resumeFrom;
    const auto point = _session.userData().resumeFor(identity);
    if (point && point->isResumable())
        resumeFrom = point->position;
    std::optional<Playable> playable;
    if (DownloadManager* downloads = _session.downloads()) {
        // Both the entry and its playable file are needed; with only one of them the stream is
        // played.
        const auto entry = downloads->entryFor(identity);
        const auto file = downloads->playableFile(identity);
        if (entry && file)
            playable = Playable::downloaded(*entry, *file, PlayableStart{.resumeFrom = resumeFrom});
    }
    if (!playable)
        playable = Playable::episode(episode, series(), _session.catalog().client(), resumeFrom, episode.durationSeconds);
    // Stored before the signals, so playRequest already gives this episode when playRequested
    // arrives.
    _lastPlay = playable;
    Q_EMIT openPlayer(*playable);
    Q_EMIT playRequested();
    return *playable;
}

QVariant SeriesDetailScreenState::playRequest() const
{
    if (!_lastPlay)
        return QVariant();
    return QVariant::fromValue(PlayRequest{*_lastPlay, {}, std::nullopt});
}

QObject* SeriesDetailScreenState::downloadControlAt(int row)
{
    const Episode* episode = _model->episodeAt(row);
    if (!episode || _disposed)
        return nullptr;
    const auto entry = downloadEntryFor(*episode);
    if (!entry)
        return nullptr;
    // There is one control for each entry id, made on first request and kept, so a delegate that
    // is created again gets the same object. A new slot in the map starts as null, which the test
    // below relies on.
    DownloadControlState*& control = _downloadControls[entry->id()];
    if (!control) {
        control = new DownloadControlState(_session, *entry, _text, this);
        QJSEngine::setObjectOwnership(control, QJSEngine::CppOwnership); // the page's, not QML's
    }
    return control;
}

void SeriesDetailScreenState::chooseSeason(qint64 season)
{
    // The number is not checked against the detail. A season that has no episodes entry there
    // leaves the list empty after the rebuild.
    _season = season;
    _rebuild();
}

void SeriesDetailScreenState::playEpisodeAt(int row)
{
    // The episode is copied because the signals _play sends may lead to a rebuild, which can reset
    // the model and leave the pointer dangling.
    if (const Episode* e = _model->episodeAt(row))
        _play(Episode(*e));
}

void SeriesDetailScreenState::playNextUp()
{
    if (const auto next = nextUp())
        _play(*next);
}

void SeriesDetailScreenState::retry()
{
    if (!_disposed)
        _detail->startLoad(true);
}

void SeriesDetailScreenState::toggleFavourite()
{
    UserDataRepository& data = _session.userData();
    const Series s = series();
    // The snapshot is stored only when the heart is being set, and before the toggle, so it is
    // there once the series is a favourite.
    if (!data.isFavourite(MediaKind::series, s.seriesId)) {
        MediaSnapshot snapshot;
        snapshot.id = s.seriesId;
        snapshot.kind = MediaKind::series;
        snapshot.title = s.name;
        snapshot.poster = s.cover;
        data.remember(snapshot);
    }
    data.toggleFavourite(MediaKind::series, s.seriesId);
    // Rebuilding here shows the new heart without waiting for the repository's own signal.
    _rebuild();
}

void SeriesDetailScreenState::dispose()
{
    if (_disposed)
        return;
    // Set before the load is disposed, so a change it announces on the way out no longer rebuilds.
    // The locale signal stays connected and is stopped by the same flag.
    _disposed = true;
    _detail->dispose();
    disconnect(_userDataConnection);
}

void SeriesDetailScreenState::_rebuild()
{
    if (_disposed)
        return;
    const std::optional<SeriesDetail>& d = detail();
    const Series s = series();
    DetailLayoutData layout;
    layout.title = s.name;
    layout.poster = s.cover;
    if (d) {
        layout.backdrop = d->backdrop;
        const auto seasons = d->seasons();
        // The facts run in the order added: seasons, episodes, rating, then up to three genres.
        // One season or one episode has a text of its own; larger numbers are passed to the text
        // as count.
        if (!seasons.empty())
            layout.facts << (seasons.size() == 1 ? _text.call(QStringLiteral("vod.seasonsOne"))
                                                 : _text.call(QStringLiteral("vod.seasons"),
                                                              {{QStringLiteral("count"), QString::number(seasons.size())}}));
        const qsizetype count = d->episodeCount();
        if (count > 0)
            layout.facts << (count == 1 ? _text.call(QStringLiteral("vod.episodesOne"))
                                        : _text.call(QStringLiteral("vod.episodes"), AppText::Args{{QStringLiteral("count"), QString::number(count)}}));
    }
    if (s.rating)
        layout.facts << ratingFact(*s.rating);
    if (d) {
        layout.facts << d->genre.mid(0, 3);
        if (d->director && !d->director->isEmpty())
            layout.credits.emplace_back(_text.call(QStringLiteral("vod.director")), QStringList{*d->director});
        if (!d->cast.isEmpty())
            layout.credits.emplace_back(_text.call(QStringLiteral("vod.cast")), d->cast.mid(0, 8));
    }
    // The plot belongs to the series, not to the detail, so it is set whether or not the detail is
    // in.
    layout.plot = s.plot;
    // A reload with a detail already shown brings up neither the busy bar nor a failure.
    layout.busy = _detail->loading() && !d;
    if (!d)
        layout.failure = _detail->error();
    if (UserDataRepository* data = _session.userDataOrNull())
        layout.favourite = data->isFavourite(MediaKind::series, s.seriesId);

    // The episode rows change only when the season shown or the detail changes.
    const std::optional<qint64> shown = seasonShown();
    // Stays null while there is no detail, no season to show or no entry for that season.
    const std::vector<Episode>* list = nullptr;
    if (d && shown) {
        const auto it = d->episodes.find(*shown);
        if (it != d->episodes.end())
            list = &it->second;
    }
    // The episodes are compared as well as the season, since a reload can bring a different list
    // for the same season. Resetting the model makes views rebuild their delegates, and this
    // method runs on each change of the user data.
    const bool same = _modelFilled && shown == _seasonInModel && list && _model->_episodes == *list;
    // The second part covers no list at all: the first run without a detail calls _show(nullptr)
    // and sets _modelFilled, and a second such run finds the model already empty and leaves it.
    if (!same && !(_modelFilled && !list && _model->_episodes.empty())) {
        _model->_show(list);
        _modelFilled = true;
    }
    _seasonInModel = shown;
    // The layout's signal goes out after the model is settled, so season chips read in answer to
    // it match the rows.
    _setLayout(std::move(layout));
}

} // namespace tavrin
