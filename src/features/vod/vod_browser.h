#pragma once
// The films and series tabs: one browser over the loaded list of its kind, with the category
// pane, the search, the filter and a grid model of indices into the list. Favourite hearts and
// resume bars change in place (dataChanged); the rows are replaced only when the category, the
// query, the filter or the locks change.

#include "core/clock.h"
#include "data/models/catalog_filter.h"
#include "data/models/catalog_models.h"
#include "data/models/media_snapshot.h"
#include "features/live/browse_rules.h"
#include "features/live/browse_selection.h"
#include "state/loadable.h"
#include "ui/arriving_list_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <vector>

namespace tavrin {

class AppText;
class FilterSheet;
class Session;
class UserDataRepository;

// The tiles of the poster grid; a set larger than a screen reaches the grid in pieces.
class PosterGridModel : public ArrivingListModel {
    Q_OBJECT
public:
    static constexpr int piece = 2;
    static constexpr int screenful = 64;

    enum Role { IdRole = Qt::UserRole + 1, TitleRole, PictureRole, RatingRole, ProgressRole, FavouriteRole };
    Q_ENUM(Role)

    struct Tile {
        bool favourite = false;
        float progress = -1; // none
        bool operator==(const Tile&) const = default;
    };

    explicit PosterGridModel(MediaKind kind, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // keys: the list's own (they find the tiles of the favourites and resume points); the list
    // and its keys must stay until the next call.
    void setMovies(const std::vector<Movie>* items, const BrowseKeys* keys, std::vector<int> rows,
                   const UserDataRepository* data);
    void setSeries(const std::vector<Series>* items, const BrowseKeys* keys, std::vector<int> rows,
                   const UserDataRepository* data);
    // Touches only the tiles whose heart or bar changed.
    void updateUserData(const UserDataRepository* data);

    // Every row of the set, including those still to arrive.
    const std::vector<int>& rows() const { return _rows; }
    QString idAt(int row) const;
    const Movie* movieAt(int row) const;
    const Series* seriesAt(int row) const;

private:
    // The state of every item of the list: the favourites and resume points looked up through
    // the keys, so that the cost follows their number rather than the list's.
    std::vector<Tile> _tilesOf(const UserDataRepository* data) const;
    // Puts the rows in place; gives their number.
    int _reset(std::vector<int> rows, const UserDataRepository* data);

    MediaKind _kind;
    const std::vector<Movie>* _movies = nullptr;
    const std::vector<Series>* _series = nullptr;
    const BrowseKeys* _keys = nullptr;
    std::vector<int> _rows;
    std::vector<Tile> _tiles; // by item, not by row
};

class VodBrowser : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* categories READ categoriesObject CONSTANT)
    Q_PROPERTY(QObject* tiles READ tilesObject CONSTANT)
    Q_PROPERTY(QObject* itemsLoad READ itemsLoadObject CONSTANT)
    Q_PROPERTY(QObject* search READ searchObject CONSTANT)
    Q_PROPERTY(QObject* progress READ progressObject CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY viewChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY viewChanged)
    Q_PROPERTY(QString loadingCaption READ loadingCaption NOTIFY viewChanged)
    Q_PROPERTY(QString category READ category WRITE selectCategory NOTIFY viewChanged)
    Q_PROPERTY(QString query READ query NOTIFY viewChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY viewChanged)
    Q_PROPERTY(int filterCount READ filterCount NOTIFY viewChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY viewChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY viewChanged)
public:
    // kind: movie or series. Throws SessionStateError without a catalogue.
    VodBrowser(MediaKind kind, Session& session, const AppText& text, Clock& clock = systemClock(),
               QObject* parent = nullptr);
    ~VodBrowser() override;

    MediaKind kind() const { return _kind; }
    Loadable<std::vector<Category>>& categoryLoad() { return *_categories; }
    Loadable<std::vector<Movie>>* movieLoad() { return _movies; }
    // The loaded list's keys (worked out off the user-interface thread as the list arrives).
    const BrowseKeyCache& keyCache() const { return _keys; }
    Loadable<std::vector<Series>>* seriesLoad() { return _series; }
    CategoryPane& pane() { return _selection.pane(); }
    PosterGridModel& grid() { return _grid; }
    SearchField& searchField() { return _selection.search(); }

    QObject* categoriesObject() { return &_selection.pane(); }
    QObject* tilesObject() { return &_grid; }
    QObject* itemsLoadObject() { return _items; }
    QObject* searchObject() { return &_selection.search(); }
    QObject* progressObject() const { return _selection.progress(); }

    QString title() const;
    QString searchHint() const;
    QString loadingCaption() const;
    QString category() const { return _selection.category(); }
    QString query() const { return _selection.query(); }
    bool searching() const { return !query().isEmpty(); }
    const CatalogFilter& filter() const { return _selection.filter(); }
    int filterCount() const { return filter().activeCount(); }
    QString emptyText() const;
    QString emptyIcon() const;

    Q_INVOKABLE static int columnsFor(double width) { return posterColumns(width); }
    Q_INVOKABLE void selectCategory(const QString& id);
    Q_INVOKABLE void setQuery(const QString& query);
    void setFilter(const CatalogFilter& filter);
    Q_INVOKABLE QObject* openFilter();
    Q_INVOKABLE void toggleFavourite(int row);
    // Asks for the item's detail page (openRequested).
    Q_INVOKABLE void open(int row);
    // The film or series of a tile, for its detail page; null for no tile.
    Q_INVOKABLE QVariant itemAt(int row) const;
    QCoro::Task<void> refresh();
    Q_INVOKABLE void refreshLater();
    MediaSnapshot snapshotOf(int row) const;
    void dispose();

Q_SIGNALS:
    void viewChanged();
    void openRequested(int row);

private:
    void _rebuildPane();
    void _rebuildRows();
    void _userDataChanged();
    std::vector<int> _visible() const;

    MediaKind _kind;
    Session& _session;
    const AppText& _text;
    Clock& _clock;
    Loadable<std::vector<Category>>* _categories = nullptr;
    Loadable<std::vector<Movie>>* _movies = nullptr;
    Loadable<std::vector<Series>>* _series = nullptr;
    LoadableBase* _items = nullptr;
    BrowseSelection _selection;
    PosterGridModel _grid;
    mutable BrowseKeyCache _keys;
    bool _disposed = false;
};

} // namespace tavrin
