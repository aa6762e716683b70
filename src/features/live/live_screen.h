#pragma once
// The live-TV tab: the categories and channels of the active profile, its own guide controller
// (whose 30-second clock refreshes the now-playing lines), the category pane, the search, the
// filter and the rows on screen. Every decision lives here; the page only binds.

#include "core/clock.h"
#include "data/models/catalog_filter.h"
#include "data/models/catalog_models.h"
#include "data/models/media_snapshot.h"
#include "features/epg/epg_controller.h"
#include "features/live/browse_rules.h"
#include "features/live/category_pane.h"
#include "features/live/channel_list_model.h"
#include "features/live/search_field.h"
#include "state/loadable.h"
#include "state/play_request.h"
#include "state/playable.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

namespace tavrin {

class AppText;
class FilterSheet;
class Session;

class LiveScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* categories READ categoriesObject CONSTANT)
    Q_PROPERTY(QObject* channels READ channelsObject CONSTANT)
    Q_PROPERTY(QObject* channelsLoad READ channelsLoadObject CONSTANT)
    Q_PROPERTY(QObject* search READ searchObject CONSTANT)
    Q_PROPERTY(QObject* guides READ guidesObject CONSTANT)
    Q_PROPERTY(QString category READ category WRITE selectCategory NOTIFY viewChanged)
    Q_PROPERTY(QString query READ query NOTIFY viewChanged)
    Q_PROPERTY(int filterCount READ filterCount NOTIFY viewChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY viewChanged)
public:
    // Throws SessionStateError without a catalogue (the tab exists only while ready).
    LiveScreen(Session& session, const AppText& text, Clock& clock = systemClock(), QObject* parent = nullptr);
    ~LiveScreen() override;

    Loadable<std::vector<Category>>& categoryLoad() { return *_categories; }
    Loadable<std::vector<Channel>>& channelLoad() { return *_channels; }
    EpgController& epg() { return *_epg; }
    CategoryPane& pane() { return _pane; }
    ChannelListModel& list() { return _list; }
    SearchField& searchField() { return _search; }

    QObject* categoriesObject() { return &_pane; }
    QObject* channelsObject() { return &_list; }
    QObject* channelsLoadObject() { return _channels; }
    QObject* searchObject() { return &_search; }
    QObject* guidesObject() { return _epg; }

    QString category() const { return _category; }
    QString query() const { return _query; }
    const CatalogFilter& filter() const { return _filter; }
    int filterCount() const { return _filter.activeCount(); }
    QString emptyText() const;

    Q_INVOKABLE void selectCategory(const QString& id);
    // The search field's report, as it came.
    Q_INVOKABLE void setQuery(const QString& query);
    void setFilter(const CatalogFilter& filter);
    // The sheet over the filter in force; a filter it is applied with replaces it.
    Q_INVOKABLE QObject* openFilter();
    // A row was built: its channel's short guide is wanted.
    Q_INVOKABLE void rowShown(int row);
    Q_INVOKABLE void toggleFavourite(int row);
    // From a row: the visible channels go along for switching.
    Q_INVOKABLE void playRow(int row);
    // From the guide sheet: no list.
    void play(const Channel& channel, const std::vector<Channel>& within = {});
    QCoro::Task<void> refresh();
    Q_INVOKABLE void refreshLater();
    const std::optional<PlayRequest>& lastPlay() const { return _lastPlay; }

    MediaSnapshot snapshotOf(const Channel& channel) const;
    void dispose();

Q_SIGNALS:
    void viewChanged();
    // lastPlay() holds what to open.
    void playRequested();

private:
    void _rebuildPane();
    void _rebuildRows();
    void _userDataChanged();
    void _followUserData();
    BrowseRequest _request() const;
    QSet<QString> _favourites() const;

    Session& _session;
    const AppText& _text;
    Clock& _clock;
    // Made first: without a catalogue (session.catalog() throws) nothing else is.
    EpgController* _epg;
    Loadable<std::vector<Category>>* _categories = nullptr;
    Loadable<std::vector<Channel>>* _channels = nullptr;
    CategoryPane _pane;
    ChannelListModel _list;
    SearchField _search;
    CatalogFilter _filter;
    QString _category = allCategoryId;
    QString _query;
    // The loaded list the keys were made for (its buffer changes with every load).
    const Channel* _keyedData = nullptr;
    size_t _keyedSize = 0;
    std::vector<BrowseKey> _keys;
    std::optional<PlayRequest> _lastPlay;
    QPointer<FilterSheet> _sheet;
    QPointer<QObject> _followed;
    QMetaObject::Connection _userDataConnection;
    bool _disposed = false;
};

} // namespace tavrin
