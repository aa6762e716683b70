#include "features/live/live_screen.h"

#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/live/filter_sheet.h"
#include "l10n/app_text.h"
#include "state/session.h"

namespace tavrin {

LiveScreen::LiveScreen(Session& session, const AppText& text, Clock& clock, QObject* parent)
    : QObject(parent), _session(session), _text(text), _clock(clock),
      _epg(new EpgController(&session.catalog(), clock, this)), _list(_epg, clock), _search(clock)
{
    CatalogRepository& catalog = session.catalog();
    QPointer<CatalogRepository> cat(&catalog);
    const auto missing = [] { return Err{Failures::unknown(QString::fromLatin1(Session::noActiveProfile))}; };
    _categories = new Loadable<std::vector<Category>>(
        [cat, missing](bool force) -> QCoro::Task<Result<std::vector<Category>>> {
            if (!cat)
                co_return missing();
            co_return co_await cat->categories(MediaKind::live, force);
        },
        this);
    _channels = new Loadable<std::vector<Channel>>(
        [cat, missing](bool force) -> QCoro::Task<Result<std::vector<Channel>>> {
            if (!cat)
                co_return missing();
            co_return co_await cat->channels(force);
        },
        this);
    _epg->startClock();

    connect(_categories, &LoadableBase::changed, this, &LiveScreen::_rebuildPane);
    connect(_channels, &LoadableBase::changed, this, &LiveScreen::_rebuildRows);
    connect(_epg, &EpgController::changed, &_list, &ChannelListModel::updateNow);
    connect(&_session, &Session::changed, this, [this] {
        _followUserData();
        _rebuildPane();
        _rebuildRows();
    });
    _followUserData();
    connect(&_pane, &CategoryPane::selected, this, &LiveScreen::selectCategory);
    connect(&_search, &SearchField::changed, this, &LiveScreen::setQuery);
    connect(&_text, &AppText::localeChanged, this, &LiveScreen::_rebuildPane);
    _pane.setSelectedId(_category);
    _rebuildPane();
    _categories->startLoad(false);
    _channels->startLoad(false);
}

LiveScreen::~LiveScreen() { dispose(); }

void LiveScreen::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _search.dispose();
    _categories->dispose();
    _channels->dispose();
    _epg->dispose();
}

void LiveScreen::_followUserData()
{
    // A viewer switch brings another user-data object.
    UserDataRepository* data = _session.userDataOrNull();
    if (_followed.data() == static_cast<QObject*>(data))
        return;
    disconnect(_userDataConnection);
    _followed = data;
    if (data)
        _userDataConnection = connect(data, &UserDataRepository::changed, this, &LiveScreen::_userDataChanged);
}

QSet<QString> LiveScreen::_favourites() const
{
    UserDataRepository* data = _session.userDataOrNull();
    if (!data)
        return {};
    const QStringList ids = data->favourites(MediaKind::live);
    return QSet<QString>(ids.begin(), ids.end());
}

BrowseRequest LiveScreen::_request() const
{
    BrowseRequest r;
    r.category = _category;
    r.query = _query;
    r.filter = _filter;
    const Session* session = &_session;
    r.hides = [session](const std::optional<QString>& id) { return session->hidesCategory(MediaKind::live, id); };
    r.favourites = _favourites();
    if (UserDataRepository* data = _session.userDataOrNull())
        r.recent = data->recentChannelIds();
    return r;
}

void LiveScreen::_rebuildPane()
{
    if (_disposed)
        return;
    std::vector<CategoryPane::Entry> entries{
        {allCategoryId, _text.call(QStringLiteral("common.all"))},
        {favouritesCategoryId, _text.call(QStringLiteral("common.favourites"))},
        {recentCategoryId, _text.call(QStringLiteral("common.recentlyWatched"))},
    };
    if (const auto& loaded = _categories->value())
        for (const Category& c : *loaded)
            if (!_session.hidesCategory(MediaKind::live, c.categoryId))
                entries.push_back({c.categoryId, c.categoryName});
    _pane.setEntries(std::move(entries));
    _pane.setEnabled(_query.isEmpty());
}

void LiveScreen::_rebuildRows()
{
    if (_disposed)
        return;
    const auto& loaded = _channels->value();
    if (!loaded) {
        _list.setRows(nullptr, {}, {});
        Q_EMIT viewChanged();
        return;
    }
    if (loaded->data() != _keyedData || loaded->size() != _keyedSize) {
        _keys = browseKeysOf(*loaded);
        _keyedData = loaded->data();
        _keyedSize = loaded->size();
    }
    const BrowseRequest r = _request();
    _list.setRows(&*loaded, visibleChannels(*loaded, _keys, r), r.favourites);
    Q_EMIT viewChanged();
}

void LiveScreen::_userDataChanged()
{
    if (_disposed || !_channels->value())
        return;
    // Only the favourites and recent lists change with the user data; elsewhere the rows stay
    // and only their hearts follow.
    const bool membershipFollows = _query.trimmed().isEmpty()
        && (_category == favouritesCategoryId || _category == recentCategoryId);
    if (membershipFollows) {
        const BrowseRequest r = _request();
        std::vector<int> rows = visibleChannels(*_channels->value(), _keys, r);
        if (rows != _list.rows()) {
            _list.setRows(&*_channels->value(), std::move(rows), r.favourites);
            Q_EMIT viewChanged();
            return;
        }
    }
    _list.updateFavourites(_favourites());
}

QString LiveScreen::emptyText() const
{
    if (!_query.isEmpty())
        return _text.call(QStringLiteral("common.noResults"), {{QStringLiteral("query"), _query}});
    if (_category == favouritesCategoryId)
        return _text.call(QStringLiteral("live.noFavouriteChannels"));
    return _text.call(QStringLiteral("live.noChannelsInCategory"));
}

void LiveScreen::selectCategory(const QString& id)
{
    if (id == _category)
        return;
    _category = id;
    _pane.setSelectedId(id);
    _rebuildRows();
}

void LiveScreen::setQuery(const QString& query)
{
    if (query == _query)
        return;
    _query = query;
    _pane.setEnabled(_query.isEmpty());
    _rebuildRows();
}

void LiveScreen::setFilter(const CatalogFilter& filter)
{
    if (filter == _filter)
        return;
    _filter = filter;
    _rebuildRows();
}

QObject* LiveScreen::openFilter()
{
    QStringList names;
    if (const auto& loaded = _channels->value()) {
        names.reserve(qsizetype(loaded->size()));
        for (const Channel& c : *loaded)
            names << c.name;
    }
    if (_sheet)
        _sheet->deleteLater();
    auto* sheet = new FilterSheet(_filter, TitleTags::languagesIn(names),
                                  {.showArchive = true, .showQuality = true, .showRating = false, .showYear = false},
                                  _text, _clock, this);
    connect(sheet, &FilterSheet::closed, this, [this, sheet] {
        if (sheet->result())
            setFilter(*sheet->result());
        sheet->deleteLater();
    });
    _sheet = sheet;
    return sheet;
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
    UserDataRepository* data = _session.userDataOrNull();
    if (!c || !data) {
        log().warn(QStringLiteral("live"), QString::fromLatin1(Session::noActiveProfile));
        return;
    }
    data->remember(snapshotOf(*c));
    data->toggleFavourite(MediaKind::live, c->streamId);
}

void LiveScreen::playRow(int row)
{
    if (const Channel* c = _list.channelAt(row)) {
        const Channel chosen = *c;
        play(chosen, _list.channels());
    }
}

void LiveScreen::play(const Channel& channel, const std::vector<Channel>& within)
{
    UserDataRepository* data = _session.userDataOrNull();
    CatalogRepository* catalog = _session.catalogOrNull();
    if (!data || !catalog) {
        log().warn(QStringLiteral("live"), QString::fromLatin1(Session::noActiveProfile));
        return;
    }
    data->remember(snapshotOf(channel));
    data->noteChannelWatched(channel.streamId);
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

QCoro::Task<void> LiveScreen::refresh()
{
    QPointer<LiveScreen> self(this);
    _epg->clear();
    QCoro::Task<void> categories = _categories->load(true);
    QCoro::Task<void> channels = _channels->load(true);
    co_await std::move(categories);
    co_await std::move(channels);
    Q_UNUSED(self);
}

void LiveScreen::refreshLater()
{
    QCoro::Task<void> running = refresh();
    Q_UNUSED(running);
}

} // namespace tavrin
