#include "features/home/dashboard_screen.h"

#include "data/repo/user_data_repository.h"
#include "features/home/snapshot_opener.h"

namespace tavrin {

namespace {

std::vector<SnapshotRowItem> plain(const QList<MediaSnapshot>& snapshots)
{
    std::vector<SnapshotRowItem> out;
    out.reserve(size_t(snapshots.size()));
    for (const MediaSnapshot& s : snapshots)
        out.push_back({s, std::nullopt});
    return out;
}

} // namespace

DashboardScreen::DashboardScreen(UserDataRepository* userData, QObject* parent)
    : QObject(parent), _userData(userData), _continue(this), _favChannels(this), _recent(this), _favMovies(this),
      _favSeries(this)
{
    if (_userData)
        connect(_userData, &UserDataRepository::changed, this, &DashboardScreen::refresh);
    refresh();
}

void DashboardScreen::refresh()
{
    const bool wasEmpty = _empty;
    const auto oldKey = _heroKey;
    const auto oldSnapshot = _heroSnapshot;
    const QString oldTitle = _heroTitle;
    const double oldFraction = _heroFraction;

    QList<ResumePoint> points;
    QList<MediaSnapshot> favLive, favMovies, favSeries, recent;
    if (_userData) {
        points = _userData->continueWatching();
        favLive = _userData->favouriteSnapshots(MediaKind::live);
        favMovies = _userData->favouriteSnapshots(MediaKind::movie);
        favSeries = _userData->favouriteSnapshots(MediaKind::series);
        recent = _userData->recentChannelSnapshots();
    }

    std::vector<SnapshotRowItem> continueItems;
    for (const ResumePoint& point : points) {
        const auto snapshot = _userData->snapshotFor(point.id);
        if (!snapshot)
            continue;
        const auto own = _userData->resumeFor(snapshot->lookupKey());
        continueItems.push_back({*snapshot, own && own->isResumable() ? std::optional(own->fraction()) : std::nullopt});
    }
    _continue.setItems(std::move(continueItems));
    _favChannels.setItems(plain(favLive));
    _recent.setItems(plain(recent));
    _favMovies.setItems(plain(favMovies));
    _favSeries.setItems(plain(favSeries));

    _empty = points.isEmpty() && favLive.isEmpty() && favMovies.isEmpty() && favSeries.isEmpty() && recent.isEmpty();
    if (points.isEmpty()) {
        _heroKey.reset();
        _heroSnapshot.reset();
        _heroTitle.clear();
        _heroFraction = 0;
    } else {
        const ResumePoint& newest = points.first();
        _heroKey = newest.id;
        _heroSnapshot = _userData->snapshotFor(newest.id);
        _heroTitle = _heroSnapshot ? _heroSnapshot->title : newest.label.value_or(QString());
        _heroFraction = newest.fraction();
    }
    if (wasEmpty != _empty || oldKey != _heroKey || oldSnapshot != _heroSnapshot || oldTitle != _heroTitle
        || oldFraction != _heroFraction)
        Q_EMIT changed();
}

void DashboardScreen::setUserData(UserDataRepository* userData)
{
    if (userData == _userData)
        return;
    if (_userData)
        disconnect(_userData, nullptr, this, nullptr);
    _userData = userData;
    if (_userData)
        connect(_userData, &UserDataRepository::changed, this, &DashboardScreen::refresh);
    refresh();
}

void DashboardScreen::setOpener(SnapshotOpener* opener)
{
    if (_opener)
        disconnect(_opener, nullptr, this, nullptr);
    _opener = opener;
    if (_opener)
        connect(_opener, &SnapshotOpener::message, this, &DashboardScreen::message);
}

void DashboardScreen::open(QObject* row, int index)
{
    auto* model = qobject_cast<SnapshotRowModel*>(row);
    if (!_opener || !model)
        return;
    _opener->openLater(model->snapshotAt(index), false);
}

void DashboardScreen::resumeHero()
{
    if (_opener)
        _opener->openLater(_heroSnapshot, true);
}

} // namespace tavrin
