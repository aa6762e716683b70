/*
 * Joins the loaded categories and channels with the user's selection, turns them into the rows on
 * screen and starts playback from them. Signals drive the flow: a load, a changed selection or a
 * new session leads to _rebuildPane() or _rebuildRows(), and the latter passes the loaded list
 * through visibleChannels() to the list model. Playback from a row or from the guide sheet stores
 * its request in _lastPlay and then emits playRequested(). After dispose() the rebuild methods do
 * nothing.
 */
#include "features/live/live_screen.h"

#include "core/detached.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/live/channel_guide_sheet.h"
#include "features/live/filter_sheet.h"
#include "l10n/app_text.h"
#include "state/session.h"

#include <QJSEngine>

namespace tavrin {

LiveScreen::LiveScreen(Session& session, const AppText& text, Clock& clock, QObject* parent)
    : QObject(parent), _session(session), _text(text), _clock(clock),
      _epg(new EpgController(&session.catalog(), clock, this)),
      _selection(MediaKind::live,
                 {{allCategoryId, "common.all"},
                  {favouritesCategoryId, "common.favourites"},
                  {recentCategoryId, "common.recentlyWatched"}},
                 session, text, clock),
      _list(_epg, clock)
{
    CatalogRepository& catalog = session.catalog();
    // The loaders hold a guarded pointer because a reload may start when the catalogue object is
    // already gone; it then ends with the noActiveProfile failure.
    QPointer<CatalogRepository> cat(&catalog);
    const auto missing = [] { return Err{Failures::unknown(QString::fromLatin1(Session::noActiveProfile))}; };
    _categories = new Loadable<std::vector<Category>>(
        [cat, missing](bool force) -> QCoro::Task<Result<std::vector<Category>>> {
            if (!cat)
                co_return missing();
            co_return co_await cat->categories(MediaKind::live, force);
        },
        this);
    // The wrapper is handed _keys, from which _rebuildRows(), _userDataChanged() and openFilter()
    // take the keys of the loaded list.
    _channels = new Loadable<std::vector<Channel>>(
        withKeysOffThread<Channel>(
            [cat, missing](bool force) -> QCoro::Task<Result<std::vector<Channel>>> {
                if (!cat)
                    co_return missing();
                co_return co_await cat->channels(force);
            },
            this, &_keys),
        this);
    _epg->startClock();

    connect(_categories, &LoadableBase::changed, this, &LiveScreen::_rebuildPane);
    connect(_channels, &LoadableBase::changed, this, &LiveScreen::_rebuildRows);
    // The guide is no input of visibleChannels(), so a change in it does not call for new rows.
    connect(_epg, &EpgController::changed, &_list, &ChannelListModel::updateNow);
    connect(&_selection, &BrowseSelection::sessionChanged, this, [this] {
        _rebuildPane();
        _rebuildRows();
    });
    connect(&_selection, &BrowseSelection::selectionChanged, this, &LiveScreen::_rebuildRows);
    connect(&_selection, &BrowseSelection::userDataChanged, this, &LiveScreen::_userDataChanged);
    // The pane is rebuilt for its translated names, and viewChanged makes the view read emptyText
    // again in the new language.
    connect(&_text, &AppText::localeChanged, this, [this] {
        _rebuildPane();
        Q_EMIT viewChanged();
    });
    // No signal has arrived yet, so the pane is built once by hand. The loads start last because
    // their results are reported through the connections made above.
    _rebuildPane();
    _categories->startLoad(false);
    _channels->startLoad(false);
}

LiveScreen::~LiveScreen() { dispose(); }

void LiveScreen::dispose()
{
    if (_disposed)
        return;
    // Set before the parts are disposed of, so a signal they send on the way finds the rebuild
    // methods already switched off. An explicit call followed by the destructor does the work
    // once.
    _disposed = true;
    _selection.dispose();
    _categories->dispose();
    _channels->dispose();
    _epg->dispose();
}

BrowseRequest LiveScreen::_request() const
{
    BrowseRequest r = _selection.request();
    if (UserDataRepository* data = _selection.userData())
        r.recent = data->recentChannelIds();
    return r;
}

void LiveScreen::_rebuildPane()
{
    if (!_disposed)
        _selection.rebuildPane(_categories->value());
}

void LiveScreen::_rebuildRows()
{
    if (_disposed)
        return;
    const auto& loaded = _channels->value();
    if (!loaded) {
        // With no loaded value the model is given no list either, so it keeps no pointer to
        // channels that are gone.
        _list.setRows(nullptr, {}, {});
        Q_EMIT viewChanged();
        return;
    }
    const BrowseRequest r = _request();
    // The model gets the address of the list inside _channels, and the rows are worked out from
    // that same list and its keys. All three must belong to one load, so a new load has to come
    // through here.
    _list.setRows(&*loaded, visibleChannels(*loaded, _keys.of(*loaded), r), r.favourites);
    Q_EMIT viewChanged();
}

void LiveScreen::_userDataChanged()
{
    if (_disposed || !_channels->value())
        return;
    // Only the favourites and recent lists change with the user data; elsewhere the rows stay
    // and only their hearts follow.
    const BrowseRequest r = _request();
    // With the favourites open, a removed heart takes its row away, so the rows are worked out
    // again. In an ordinary category the same click only needs updateFavourites().
    if (_selection.rowsFollowUserData({favouritesCategoryId, recentCategoryId})) {
        std::vector<int> rows = visibleChannels(*_channels->value(), _keys.of(*_channels->value()), r);
        // If the rows come out the same, control falls through to the hearts and the view is not
        // told of a change.
        if (rows != _list.rows()) {
            _list.setRows(&*_channels->value(), std::move(rows), r.favourites);
            Q_EMIT viewChanged();
            return;
        }
    }
    _list.updateFavourites(r.favourites);
}

QString LiveScreen::emptyText() const
{
    return _selection.emptyText("live.noFavouriteChannels", "live.noChannelsInCategory");
}

void LiveScreen::selectCategory(const QString& id) { _selection.selectCategory(id); }
void LiveScreen::setQuery(const QString& query) { _selection.setQuery(query); }
void LiveScreen::setFilter(const CatalogFilter& filter) { _selection.setFilter(filter); }

QObject* LiveScreen::openFilter()
{
    std::vector<std::pair<QString, int>> languages;
    // Until the channels have loaded the list stays empty, and a FilterSheet given no languages
    // hides that section.
    if (const auto& loaded = _channels->value())
        languages = _keys.of(*loaded).languages;
    return _selection.openFilter(std::move(languages), {.showArchive = true, .showQuality = true, .showRating = false, .showYear = false});
}

void LiveScreen::rowShown(int row)
{
    if (const Channel* c = _list.channelAt(row))
        _epg->request(*c);
}

MediaSnapshot LiveScreen::snapshotOf(const Channel& channel) const
{
    MediaSnapshot s;
    s.id = channel.streamId;
    s.kind = MediaKind::live;
    s.title = channel.name;
    s.poster = channel.streamIcon;
    return s;
}

void LiveScreen::toggleFavourite(int row)
{
    const Channel* c = _list.channelAt(row);
    UserDataRepository* data = _selection.userData();
    if (!c || !data) {
        log().warn(QStringLiteral("live"), QString::fromLatin1(Session::noActiveProfile));
        return;
    }
    // The title and picture are handed over before the id is toggled, so they are on record when
    // the favourite changes.
    data->remember(snapshotOf(*c));
    data->toggleFavourite(MediaKind::live, c->streamId);
}

void LiveScreen::playRow(int row)
{
    if (const Channel* c = _list.channelAt(row)) {
        // A copy, because play() writes to the user data, which may come back through
        // _userDataChanged() and set the rows again while the channel is still in use.
        const Channel chosen = *c;
        play(chosen, _list.channels());
    }
}

void LiveScreen::play(const Channel& channel, const std::vector<Channel>& within)
{
    UserDataRepository* data = _session.userDataOrNull();
    CatalogRepository* catalog = _session.catalogOrNull();
    // Both are needed: the user data to note the channel as watched, and the catalogue for the
    // client that builds the playable.
    if (!data || !catalog) {
        log().warn(QStringLiteral("live"), QString::fromLatin1(Session::noActiveProfile));
        return;
    }
    data->remember(snapshotOf(channel));
    data->noteChannelWatched(channel.streamId);
    // Finds where the channel stands in the list. For ids 5, 9, 9 and channel 9 the index is 1,
    // the first match; with an empty list it stays -1 and the request carries no index.
    int index = -1;
    for (size_t i = 0; i < within.size(); ++i)
        if (within[i].streamId == channel.streamId) {
            index = int(i);
            break;
        }
    _lastPlay = PlayRequest{Playable::liveChannel(channel, catalog->client(), _epg->nowOn(channel.streamId)),
                                within, index >= 0 ? std::optional<int>(index) : std::nullopt};
    Q_EMIT playRequested();
}

QObject* LiveScreen::openGuide(int row)
{
    const Channel* c = _list.channelAt(row);
    if (!c || _disposed)
        return nullptr;
    // An earlier sheet is closed before _guide is overwritten, since afterwards closeGuide() could
    // no longer reach it.
    closeGuide();
    auto* sheet = new ChannelGuideSheet(*c, *_epg, _session, _clock, this);
    // Tells the QML engine never to delete the sheet; closeGuide() frees it or, as a child object,
    // it goes with the screen.
    QJSEngine::setObjectOwnership(sheet, QJSEngine::CppOwnership);
    _guide = sheet;
    connect(sheet, &ChannelGuideSheet::watchLiveRequested, this, [this](const Channel& channel) {
        if (!_disposed)
            play(channel);
    });
    // The connection ends with its sender, so the captured sheet exists whenever the lambda runs.
    connect(sheet, &ChannelGuideSheet::catchupRequested, this, [this, sheet] {
        if (_disposed || !sheet->lastCatchup())
            return;
        _lastPlay = PlayRequest{*sheet->lastCatchup(), {}, std::nullopt};
        Q_EMIT playRequested();
    });
    return sheet;
}

void LiveScreen::closeGuide()
{
    if (auto* sheet = qobject_cast<ChannelGuideSheet*>(_guide.data())) {
        sheet->close();
        // Deletion waits for the event loop, because this call may come from a handler of the
        // sheet that still has to return.
        sheet->deleteLater();
    }
    _guide.clear();
}

QVariant LiveScreen::playRequest() const
{
    return _lastPlay ? QVariant::fromValue(*_lastPlay) : QVariant();
}

QCoro::Task<void> LiveScreen::refresh()
{
    QPointer<LiveScreen> self(this);
    _epg->clear();
    // Both tasks begin running when they are called, so the two loads overlap; awaiting each call
    // directly would run them one after the other.
    QCoro::Task<void> categories = _categories->load(true);
    QCoro::Task<void> channels = _channels->load(true);
    co_await std::move(categories);
    co_await std::move(channels);
    Q_UNUSED(self);
}

void LiveScreen::refreshLater()
{
    letRun(refresh());
}

} // namespace tavrin
