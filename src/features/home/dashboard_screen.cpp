/*
 * Builds the dashboard's banner and its five rows from the viewer's user data, filtered by the
 * lock verdicts. A change in either source runs refresh(), which reads everything again, judges
 * each item as shown, held or hidden, refills the row models and only then compares the banner
 * with its previous state. Opening an item goes through the opener set from outside; without one,
 * choosing a tile or the banner does nothing.
 */
#include "features/home/dashboard_screen.h"

#include "data/repo/user_data_repository.h"
#include "features/home/remembered_locks.h"
#include "features/home/snapshot_opener.h"

namespace tavrin {

DashboardScreen::DashboardScreen(UserDataRepository* userData, RememberedLocks* locks, QObject* parent)
    : QObject(parent), _userData(userData), _locks(locks), _continue(this), _favChannels(this), _recent(this),
      _favMovies(this), _favSeries(this)
{
    if (_userData)
        connect(_userData, &UserDataRepository::changed, this, &DashboardScreen::refresh);
    // A list that came in decides the items held back for it.
    if (_locks)
        connect(_locks, &RememberedLocks::changed, this, &DashboardScreen::refresh);
    refresh();
}

void DashboardScreen::refresh()
{
    // The previous values are kept to tell at the end whether changed() is due; the rows report
    // through their own models.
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

    // Items of a category hidden from the viewer stay off every row; items whose list is still
    // loading wait for it.
    using Verdict = RememberedLocks::Verdict;
    // Set as a side effect of judging. One held item is enough to keep the page from being called
    // empty while a list that may release it is still loading.
    bool held = false;
    auto judged = [&](Verdict v) {
        held = held || v == Verdict::held;
        return v;
    };
    // Without locks nothing can be judged, and everything counts as shown.
    auto verdictOf = [&](const MediaSnapshot& s) { return judged(_locks ? _locks->verdict(s) : Verdict::shown); };
    auto plain = [&](const QList<MediaSnapshot>& snapshots) {
        std::vector<SnapshotRowItem> out;
        out.reserve(size_t(snapshots.size()));
        for (const MediaSnapshot& s : snapshots)
            if (verdictOf(s) == Verdict::shown)
                out.push_back({s, std::nullopt});
        return out;
    };

    std::vector<SnapshotRowItem> continueItems;
    std::optional<ResumePoint> heroPoint;
    bool heroDecided = false;
    for (const ResumePoint& point : points) {
        const auto snapshot = _userData->snapshotFor(point.id);
        // A point without a snapshot is judged by its key alone. It can still lead the banner with
        // its label, but gets no tile in the row.
        const Verdict v = snapshot ? verdictOf(*snapshot)
                                   : judged(_locks ? _locks->verdictForKey(point.id) : Verdict::shown);
        // Only the first point not hidden can lead. For points hidden, held, shown, the second
        // decides and the banner stays away, though the third still appears in the row; once the
        // second is released it takes the banner, so the banner does not jump from one title to
        // another.
        if (!heroDecided && v != Verdict::hidden) {
            // The newest point not hidden leads the banner, once it is known to be shown.
            heroDecided = true;
            if (v == Verdict::shown)
                heroPoint = point;
        }
        if (!snapshot || v != Verdict::shown)
            continue;
        // The progress comes from the point stored under the snapshot's own key, not from the
        // point being walked; with none there, or one that is not resumable, the tile has no
        // fraction.
        const auto own = _userData->resumeFor(snapshot->lookupKey());
        continueItems.push_back({*snapshot, own && own->isResumable() ? std::optional(own->fraction()) : std::nullopt});
    }
    // Read before the list is moved into its model below.
    const bool continueEmpty = continueItems.empty();
    // These calls can still set held, so they have to come before _empty is worked out.
    std::vector<SnapshotRowItem> favLiveItems = plain(favLive), recentItems = plain(recent),
                                 favMovieItems = plain(favMovies), favSeriesItems = plain(favSeries);
    _empty = !held && !heroPoint && continueEmpty && favLiveItems.empty() && recentItems.empty()
             && favMovieItems.empty() && favSeriesItems.empty();
    _continue.setItems(std::move(continueItems));
    _favChannels.setItems(std::move(favLiveItems));
    _recent.setItems(std::move(recentItems));
    _favMovies.setItems(std::move(favMovieItems));
    _favSeries.setItems(std::move(favSeriesItems));

    // The four banner values are set or cleared together, so no title or fraction of an earlier
    // item lingers.
    if (!heroPoint) {
        _heroKey.reset();
        _heroSnapshot.reset();
        _heroTitle.clear();
        _heroFraction = 0;
    } else {
        _heroKey = heroPoint->id;
        _heroSnapshot = _userData->snapshotFor(heroPoint->id);
        _heroTitle = _heroSnapshot ? _heroSnapshot->title : heroPoint->label.value_or(QString());
        _heroFraction = heroPoint->fraction();
    }
    // Many refreshes change only the rows; comparing first spares the banner's bindings a needless
    // update.
    if (wasEmpty != _empty || oldKey != _heroKey || oldSnapshot != _heroSnapshot || oldTitle != _heroTitle
        || oldFraction != _heroFraction)
        Q_EMIT changed();
}

void DashboardScreen::setUserData(UserDataRepository* userData)
{
    if (userData == _userData)
        return;
    // The old repository is let go first, or its changes would go on refreshing a page that no
    // longer reads it.
    if (_userData)
        disconnect(_userData, nullptr, this, nullptr);
    _userData = userData;
    if (_userData)
        connect(_userData, &UserDataRepository::changed, this, &DashboardScreen::refresh);
    refresh();
}

void DashboardScreen::setOpener(SnapshotOpener* opener)
{
    // The previous opener's messages stop here, so a message is not passed on from an opener that
    // has been replaced.
    if (_opener)
        disconnect(_opener, nullptr, this, nullptr);
    _opener = opener;
    if (_opener)
        connect(_opener, &SnapshotOpener::message, this, &DashboardScreen::message);
}

void DashboardScreen::open(QObject* row, int index)
{
    auto* model = qobject_cast<SnapshotRowModel*>(row);
    // QML hands the row over as a plain object; anything that is not a row model is ignored.
    if (!_opener || !model)
        return;
    _opener->openLater(model->snapshotAt(index), false);
}

void DashboardScreen::resumeHero()
{
    // The snapshot is passed as it is, and is empty when there is no banner or its point has only
    // a label.
    if (_opener)
        _opener->openLater(_heroSnapshot, true);
}

} // namespace tavrin
