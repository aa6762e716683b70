/*
 * Connects two loads, the categories and the films or series, with the browse selection, and feeds
 * a grid model that holds indices into the loaded list. A change of the list, the selection or the
 * session runs _rebuildRows, which filters the list into indices and hands the grid pointers to
 * the list and its keys, not copies. A change of user data takes the cheaper way through
 * _userDataChanged and leaves the rows alone if they would come out the same. Hearts and bars are
 * kept by item, so a lookup goes from row to item to tile. After dispose() the rebuilds do
 * nothing.
 */
#include "features/vod/vod_browser.h"

#include "core/detached.h"
#include "core/log.h"
#include "data/models/media_snapshot.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/live/filter_sheet.h"
#include "l10n/app_text.h"
#include "state/session.h"

namespace tavrin {

// ---- PosterGridModel ----

PosterGridModel::PosterGridModel(MediaKind kind, QObject* parent)
    : ArrivingListModel({.piece = piece, .screenful = screenful, .whole = screenful}, parent), _kind(kind)
{
}

const Movie* PosterGridModel::movieAt(int row) const
{
    // The bound is rowCount(), not the size of _rows, which also holds rows still to arrive. With
    // _rows = {4, 9}, row 1 gives item 9 of the list.
    if (!_movies || row < 0 || row >= rowCount())
        return nullptr;
    return &(*_movies)[size_t(_rows[size_t(row)])];
}

const Series* PosterGridModel::seriesAt(int row) const
{
    if (!_series || row < 0 || row >= rowCount())
        return nullptr;
    return &(*_series)[size_t(_rows[size_t(row)])];
}

QString PosterGridModel::idAt(int row) const
{
    // Only the list of the current kind is set, so at most one of the two lookups succeeds; a row
    // outside the grid gives an empty id.
    if (const Movie* m = movieAt(row))
        return m->streamId;
    if (const Series* s = seriesAt(row))
        return s->seriesId;
    return {};
}

QVariant PosterGridModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // A valid index means there are rows, and rows are kept only together with a list, so one of m
    // and s is set from here on. The choices below rely on that and read s without a check.
    const int row = index.row();
    const Movie* m = movieAt(row);
    const Series* s = seriesAt(row);
    switch (role) {
    case IdRole: return idAt(row);
    case Qt::DisplayRole:
    case TitleRole: return m ? m->name : s->name;
    case PictureRole: return (m ? m->streamIcon : s->cover).value_or(QString());
    case RatingRole: return (m ? m->rating : s->rating).value_or(0.0);
    case ProgressRole: {
        const float p = _tiles[size_t(_rows[size_t(row)])].progress;
        // The -1 of a tile without a resume point becomes an empty variant, so that "no bar" stays
        // distinct from a progress of 0.
        return p < 0 ? QVariant() : QVariant(double(p));
    }
    case FavouriteRole: return _tiles[size_t(_rows[size_t(row)])].favourite;
    default: return {};
    }
}

QHash<int, QByteArray> PosterGridModel::roleNames() const
{
    return {{IdRole, "itemId"},     {TitleRole, "title"},       {PictureRole, "picture"},
            {RatingRole, "rating"}, {ProgressRole, "progress"}, {FavouriteRole, "favourite"}};
}

std::vector<PosterGridModel::Tile> PosterGridModel::_tilesOf(const UserDataRepository* data) const
{
    const size_t n = _movies ? _movies->size() : _series ? _series->size() : 0;
    std::vector<Tile> tiles(n);
    // Without user data every tile keeps its defaults. Keys of another size would not belong to
    // this list, and their indices could fall outside the tiles.
    if (!data || !_keys || _keys->size() != n || n == 0)
        return tiles;
    const auto eachItem = [this](QStringView id, auto&& f) {
        if (_movies)
            forEachItemWithId(*_movies, *_keys, id, f);
        else
            forEachItemWithId(*_series, *_keys, id, f);
    };
    for (const QString& id : data->favouriteSet(_kind))
        eachItem(id, [&](int i) { tiles[size_t(i)].favourite = true; });
    // Only films get a bar here; series tiles keep -1.
    if (_kind == MediaKind::movie) {
        // The key of an empty id serves as the common start of all film keys: it picks the films
        // out of the resume points, and what follows it is looked up as the id.
        static const QString prefix = MediaSnapshot::keyFor(MediaKind::movie, {});
        const auto& points = data->resumePointsByKey();
        for (auto it = points.cbegin(); it != points.cend(); ++it) {
            if (!it.key().startsWith(prefix))
                continue;
            // A point for which tileProgress gives nothing leaves the tile at -1.
            if (const auto p = tileProgress(it.value()))
                eachItem(QStringView(it.key()).mid(prefix.size()), [&](int i) { tiles[size_t(i)].progress = float(*p); });
        }
    }
    return tiles;
}

int PosterGridModel::_reset(std::vector<int> rows, const UserDataRepository* data)
{
    _rows = std::move(rows);
    // Reads the list and key pointers, so the setters must assign them before calling _reset.
    _tiles = _tilesOf(data);
    return int(_rows.size());
}

void PosterGridModel::setMovies(const std::vector<Movie>* items, const BrowseKeys* keys, std::vector<int> rows,
                                const UserDataRepository* data)
{
    replaceRows([&] {
        // Pointers, rows and tiles change together inside the callback, which returns the new
        // number of rows. The other kind's pointer is cleared because the lookups go by whichever
        // list is set.
        _movies = items;
        _series = nullptr;
        _keys = keys;
        // Without a list any rows passed are dropped, as they would index nothing.
        return _reset(items ? std::move(rows) : std::vector<int>{}, data);
    });
}

void PosterGridModel::setSeries(const std::vector<Series>* items, const BrowseKeys* keys, std::vector<int> rows,
                                const UserDataRepository* data)
{
    replaceRows([&] {
        _series = items;
        _movies = nullptr;
        _keys = keys;
        return _reset(items ? std::move(rows) : std::vector<int>{}, data);
    });
}

void PosterGridModel::updateUserData(const UserDataRepository* data)
{
    std::vector<Tile> tiles = _tilesOf(data);
    // Tiles of another number cannot be compared item by item, so they are taken over whole and
    // both roles are announced for all rows.
    if (tiles.size() != _tiles.size()) {
        _tiles = std::move(tiles);
        announceAll({ProgressRole, FavouriteRole});
        return;
    }
    std::vector<char> changed;
    for (size_t i = 0; i < tiles.size(); ++i)
        if (!(tiles[i] == _tiles[i])) {
            // The marks are allocated at the first difference, so an empty vector means that
            // nothing changed.
            if (changed.empty())
                changed.assign(tiles.size(), 0);
            changed[i] = 1;
        }
    // The new tiles must be in place before the announcement, since views answer it by reading
    // data() again.
    _tiles = std::move(tiles);
    if (changed.empty())
        return;
    // The marks are by item while r is a row: with _rows = {5, 2} and only item 2 changed, row 1
    // is announced.
    announceChanged([&](int r) { return bool(changed[size_t(_rows[size_t(r)])]); }, {ProgressRole, FavouriteRole});
}

// ---- VodBrowser ----

namespace {

QString key(MediaKind kind, const char* film, const char* series)
{
    return QString::fromLatin1(kind == MediaKind::movie ? film : series);
}

} // namespace

VodBrowser::VodBrowser(MediaKind kind, Session& session, const AppText& text, Clock& clock, QObject* parent)
    : QObject(parent), _kind(kind), _session(session), _text(text), _clock(clock),
      _selection(kind, {{allCategoryId, "common.all"}, {favouritesCategoryId, "common.favourites"}}, session, text, clock),
      _grid(kind)
{
    // The loaders hold a guarded pointer, so a load that starts after the catalogue is gone
    // returns a failure instead of calling into it.
    QPointer<CatalogRepository> cat(&session.catalog()); // throws without one
    const auto missing = [] { return Err{Failures::unknown(QString::fromLatin1(Session::noActiveProfile))}; };
    _categories = new Loadable<std::vector<Category>>(
        [cat, missing, kind](bool force) -> QCoro::Task<Result<std::vector<Category>>> {
            if (!cat)
                co_return missing();
            co_return co_await cat->categories(kind, force);
        },
        this);
    // Only the load of the browser's kind is created and the other pointer stays null, which later
    // code uses to tell the kinds apart. _items is the same load through its base. The loader also
    // gets _keys, the cache that _visible and _rebuildRows read.
    if (kind == MediaKind::movie) {
        _movies = new Loadable<std::vector<Movie>>(
            withKeysOffThread<Movie>(
                [cat, missing](bool force) -> QCoro::Task<Result<std::vector<Movie>>> {
                    if (!cat)
                        co_return missing();
                    co_return co_await cat->movies(force);
                },
                this, &_keys),
            this);
        _items = _movies;
    } else {
        _series = new Loadable<std::vector<Series>>(
            withKeysOffThread<Series>(
                [cat, missing](bool force) -> QCoro::Task<Result<std::vector<Series>>> {
                    if (!cat)
                        co_return missing();
                    co_return co_await cat->series(force);
                },
                this, &_keys),
            this);
        _items = _series;
    }
    // Connected before the loads start, so that no change they announce is missed.
    connect(_categories, &LoadableBase::changed, this, &VodBrowser::_rebuildPane);
    connect(_items, &LoadableBase::changed, this, &VodBrowser::_rebuildRows);
    connect(&_selection, &BrowseSelection::sessionChanged, this, [this] {
        _rebuildPane();
        _rebuildRows();
    });
    connect(&_selection, &BrowseSelection::selectionChanged, this, &VodBrowser::_rebuildRows);
    connect(&_selection, &BrowseSelection::userDataChanged, this, &VodBrowser::_userDataChanged);
    // The rows hold no translated text, so a new language needs only the pane rebuilt and the text
    // properties read again.
    connect(&_text, &AppText::localeChanged, this, [this] {
        _rebuildPane();
        Q_EMIT viewChanged();
    });
    // Gives the pane its first content without waiting for the categories.
    _rebuildPane();
    _categories->startLoad(false);
    _items->startLoad(false);
}

VodBrowser::~VodBrowser() { dispose(); }

void VodBrowser::dispose()
{
    if (_disposed)
        return;
    // Set before the parts are disposed of, so that a signal they send meanwhile finds the
    // rebuilds switched off. The flag also makes the destructor's call harmless after an explicit
    // one.
    _disposed = true;
    _selection.dispose();
    _categories->dispose();
    _items->dispose();
}

QString VodBrowser::title() const { return _text.call(key(_kind, "home.movies", "home.series")); }
QString VodBrowser::searchHint() const { return _text.call(key(_kind, "vod.searchFilms", "vod.searchSeries")); }
QString VodBrowser::loadingCaption() const { return _text.call(key(_kind, "vod.loadingFilms", "vod.loadingSeries")); }

QString VodBrowser::emptyText() const
{
    return _kind == MediaKind::movie ? _selection.emptyText("vod.noFavouriteFilms", "vod.noFilmsInCategory")
                                     : _selection.emptyText("vod.noFavouriteSeries", "vod.noSeriesInCategory");
}

QString VodBrowser::emptyIcon() const
{
    return _selection.emptyIcon(key(_kind, "movie", "video_library"));
}

void VodBrowser::_rebuildPane()
{
    if (!_disposed)
        _selection.rebuildPane(_categories->value());
}

std::vector<int> VodBrowser::_visible() const
{
    // The result holds indices into the loaded list, not items; it is empty until the list has
    // loaded.
    const BrowseRequest r = _selection.request();
    if (_movies && _movies->value())
        return visibleMovies(*_movies->value(), _keys.of(*_movies->value()), r);
    if (_series && _series->value())
        return visibleSeries(*_series->value(), _keys.of(*_series->value()), r);
    return {};
}

void VodBrowser::_rebuildRows()
{
    if (_disposed)
        return;
    const UserDataRepository* data = _selection.userData();
    if (_movies) {
        // The grid keeps this address and that of the keys, so each change of _items has to come
        // through here to renew them.
        const std::vector<Movie>* items = _movies->value() ? &*_movies->value() : nullptr;
        _grid.setMovies(items, items ? &_keys.of(*items) : nullptr, _visible(), data);
    } else {
        const std::vector<Series>* items = _series->value() ? &*_series->value() : nullptr;
        _grid.setSeries(items, items ? &_keys.of(*items) : nullptr, _visible(), data);
    }
    Q_EMIT viewChanged();
}

void VodBrowser::_userDataChanged()
{
    if (_disposed || !_items->hasValue())
        return;
    // The favourites are the rows; elsewhere only the hearts and bars follow.
    if (_selection.rowsFollowUserData({favouritesCategoryId}) && _visible() != _grid.rows()) {
        // Reached only when the set or order of the rows differs. In the favourites a new resume
        // point alone leaves them equal, and the update in place below is enough.
        _rebuildRows();
        return;
    }
    _grid.updateUserData(_selection.userData());
}

void VodBrowser::selectCategory(const QString& id) { _selection.selectCategory(id); }
void VodBrowser::setQuery(const QString& query) { _selection.setQuery(query); }
void VodBrowser::setFilter(const CatalogFilter& filter) { _selection.setFilter(filter); }

QObject* VodBrowser::openFilter()
{
    // The choice of languages comes from the keys of the loaded list and stays empty before that.
    std::vector<std::pair<QString, int>> languages;
    if (_movies && _movies->value())
        languages = _keys.of(*_movies->value()).languages;
    if (_series && _series->value())
        languages = _keys.of(*_series->value()).languages;
    return _selection.openFilter(std::move(languages), {});
}

MediaSnapshot VodBrowser::snapshotOf(int row) const
{
    // A row without an item gives a snapshot with only its kind set.
    MediaSnapshot s;
    s.kind = _kind;
    if (const Movie* m = _grid.movieAt(row)) {
        s.id = m->streamId;
        s.title = m->name;
        s.poster = m->streamIcon;
    } else if (const Series* x = _grid.seriesAt(row)) {
        s.id = x->seriesId;
        s.title = x->name;
        s.poster = x->cover;
    }
    return s;
}

void VodBrowser::toggleFavourite(int row)
{
    UserDataRepository* data = _selection.userData();
    const QString id = _grid.idAt(row);
    if (!data || id.isEmpty()) {
        log().warn(QStringLiteral("vod"), QString::fromLatin1(Session::noActiveProfile));
        return;
    }
    // The id and the snapshot are both read before the toggle: in the favourites it can change the
    // rows, and the same row would then mean another item.
    data->remember(snapshotOf(row));
    data->toggleFavourite(_kind, id);
}

void VodBrowser::open(int row)
{
    // Ignores rows that have not arrived yet, for which itemAt would give nothing.
    if (row >= 0 && row < _grid.rowCount())
        Q_EMIT openRequested(row);
}

QVariant VodBrowser::itemAt(int row) const
{
    // The variant holds a copy, so the receiver does not depend on the list staying loaded.
    if (const Movie* m = _grid.movieAt(row))
        return QVariant::fromValue(*m);
    if (const Series* s = _grid.seriesAt(row))
        return QVariant::fromValue(*s);
    return {};
}

QCoro::Task<void> VodBrowser::refresh()
{
    // QCoro tasks start when called, so both loads are under way before the first co_await and run
    // side by side.
    QCoro::Task<void> categories = _categories->load(true);
    QCoro::Task<void> items = _movies ? _movies->load(true) : _series->load(true);
    co_await std::move(categories);
    co_await std::move(items);
}

void VodBrowser::refreshLater()
{
    letRun(refresh());
}

} // namespace tavrin
