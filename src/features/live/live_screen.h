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
#include "features/live/browse_selection.h"
#include "features/live/channel_list_model.h"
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
    Q_PROPERTY(QObject* progress READ progressObject CONSTANT)
    Q_PROPERTY(QObject* guides READ guidesObject CONSTANT)
    Q_PROPERTY(QString category READ category WRITE selectCategory NOTIFY viewChanged)
    Q_PROPERTY(QString query READ query NOTIFY viewChanged)
    Q_PROPERTY(int filterCount READ filterCount NOTIFY viewChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY viewChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY viewChanged)
public:
    // Throws SessionStateError without a catalogue (the tab exists only while ready).
    LiveScreen(Session& session, const AppText& text, Clock& clock = systemClock(), QObject* parent = nullptr);
    ~LiveScreen() override;

    Loadable<std::vector<Category>>& categoryLoad() { return *_categories; }
    Loadable<std::vector<Channel>>& channelLoad() { return *_channels; }
    // The loaded list's keys (worked out off the user-interface thread as the list arrives).
    const BrowseKeyCache& keyCache() const { return _keys; }
    EpgController& epg() { return *_epg; }
    CategoryPane& pane() { return _selection.pane(); }
    ChannelListModel& list() { return _list; }
    SearchField& searchField() { return _selection.search(); }

    QObject* categoriesObject() { return &_selection.pane(); }
    QObject* channelsObject() { return &_list; }
    QObject* channelsLoadObject() { return _channels; }
    QObject* searchObject() { return &_selection.search(); }
    QObject* progressObject() const { return _selection.progress(); }
    QObject* guidesObject() { return _epg; }

    QString category() const { return _selection.category(); }
    QString query() const { return _selection.query(); }
    const CatalogFilter& filter() const { return _selection.filter(); }
    int filterCount() const { return filter().activeCount(); }
    QString emptyText() const;
    QString emptyIcon() const { return _selection.emptyIcon(QStringLiteral("tv_off")); }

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
    // The guide sheet of a row's channel over the screen's guide controller; watching live or
    // replaying from it asks for the player (playRequested) without a channel list.
    Q_INVOKABLE QObject* openGuide(int row);
    // The sheet went away: later answers are dropped and the sheet is freed.
    Q_INVOKABLE void closeGuide();
    // lastPlay() for the player page's `request`; null before any.
    Q_INVOKABLE QVariant playRequest() const;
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
    BrowseRequest _request() const;

    Session& _session;
    const AppText& _text;
    Clock& _clock;
    // Made first: without a catalogue (session.catalog() throws) nothing else is.
    EpgController* _epg;
    Loadable<std::vector<Category>>* _categories = nullptr;
    Loadable<std::vector<Channel>>* _channels = nullptr;
    BrowseSelection _selection;
    ChannelListModel _list;
    BrowseKeyCache _keys;
    std::optional<PlayRequest> _lastPlay;
    QPointer<QObject> _guide;
    bool _disposed = false;
};

} // namespace tavrin
