/*
 * Keeps a viewer's data in memory and mirrors it as one JSON document in the LocalStore. load()
 * fills the collections; after that every mutator changes memory at once and ends in _touch(),
 * which schedules a coalesced changed() and a delayed save. Saves go through _flush(), which
 * serialises the whole state with _document() and hands it to a coroutine that needs only the
 * store. load() replaces everything held in memory and nothing is written until it has completed,
 * so it has to come before the first change.
 */
#include "data/repo/user_data_repository.h"

#include "core/json.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

namespace tavrin {

namespace {
const QString kLivePrefix = QStringLiteral("live:");

// An already finished task, which lets _flush() return early without being a coroutine itself.
QCoro::Task<void> _nothing() { co_return; }

// The parameters are taken by value because they must live in the coroutine frame across the
// suspension; the shared pointer keeps the store alive even if the repository is deleted
// meanwhile.
QCoro::Task<void> _write(std::shared_ptr<LocalStore> store, QString key, boost::json::value document)
{
    QCoro::Task<VoidResult> writing = store->write(key, std::move(document), true);
    const VoidResult written = co_await std::move(writing);
    // Not reported: the data stays in memory and the next change or flush writes it again.
    Q_UNUSED(written);
}

boost::json::array _strings(const QStringList& list)
{
    boost::json::array out;
    out.reserve(std::size_t(list.size()));
    for (const QString& s : list)
        out.push_back(jsonString(s));
    return out;
}

} // namespace

UserDataRepository::UserDataRepository(std::shared_ptr<LocalStore> store, QString scope, QObject* parent)
    : QObject(parent), _store(std::move(store)), _scope(std::move(scope))
{
}

UserDataRepository::~UserDataRepository() = default;

QString UserDataRepository::_key() const { return DocumentCache::key(_scope, QStringLiteral("userdata")); }

QString UserDataRepository::_lockKey(MediaKind kind, const QString& categoryId) { return MediaSnapshot::keyFor(kind, categoryId); }

UserDataRepository::OrderedSet& UserDataRepository::_favouritesOf(MediaKind kind)
{
    switch (kind) {
    case MediaKind::live: return _favChannels;
    case MediaKind::series: return _favSeries;
    case MediaKind::movie: break;
    }
    // Serves movie and also any value outside the enumerators, so each path returns a set.
    return _favMovies;
}

const UserDataRepository::OrderedSet& UserDataRepository::_favouritesOf(MediaKind kind) const
{
    // The other overload merely selects a member, so casting const away modifies nothing, and the
    // result is const again on return.
    return const_cast<UserDataRepository*>(this)->_favouritesOf(kind);
}

QCoro::Task<void> UserDataRepository::load()
{
    // The repository may be deleted while the read is suspended. The pointer then turns null, and
    // it has to be tested before _disposed, which is itself a member.
    QPointer<UserDataRepository> self(this);
    QCoro::Task<std::optional<boost::json::value>> reading = _store->read(_key());
    const std::optional<boost::json::value> document = co_await std::move(reading);
    if (!self || _disposed)
        co_return;

    // Without a document the load still completes on an empty Json and sets _loaded, so that a
    // later save can create the document.
    const Json json = document ? Json(*document) : Json();
    // Repeats are dropped, the first occurrence kept.
    _favChannels.assign(json.strings("fav_channels"));
    _favMovies.assign(json.strings("fav_movies"));
    _favSeries.assign(json.strings("fav_series"));
    _recent = json.strings("recent_channels");
    _lockedCategories.assign(json.strings("locked_categories"));
    // Older documents have no such list: nothing was finished.
    _finished.assign(json.strings("finished_episodes"));

    _snapshots.clear();
    for (const Json& entry : json.objects("snapshots")) {
        const auto snapshot = MediaSnapshot::fromJson(entry);
        if (!snapshot)
            continue;
        // The stored key wins because remember() accepts keys other than the default one; deriving
        // it again would make such a snapshot unfindable.
        const QString key = entry.str("key").value_or(MediaSnapshot::keyFor(snapshot->kind, snapshot->id));
        _snapshots.put(key, snapshot->withStorageKey(key));
    }

    _resumePoints.clear();
    for (const Json& entry : json.objects("resume")) {
        const auto point = ResumePoint::fromJson(entry, _clock());
        // saveResume() does not keep finished points either, so memory follows the same rule after
        // a restart.
        if (!point || point->isFinished())
            continue;
        _resumePoints.put(point->id, *point);
    }

    // Opens the way for _flush(), so it is set only when every collection is filled, and before
    // changed(), which is also the notification of the loaded property.
    _loaded = true;
    Q_EMIT changed();
}

// Last step of every mutator. The two delays behave differently: a pending notification is left
// alone, while the save timer is replaced on each call. Changes at 0, 200 and 500 ms are announced
// at 300 and 800 ms but saved once, at 1100 ms. After dispose() a change stays in memory and
// schedules nothing.
void UserDataRepository::_touch()
{
    if (_disposed)
        return;
    _scheduleNotify();
    QPointer<UserDataRepository> self(this);
    _saveTimer = ScopedTimer(_clock(), saveDelayMs, [self] {
        if (!self)
            return;
        QCoro::Task<void> flushing = self->_flush();
        Q_UNUSED(flushing); // runs on; the write holds only the store
    });
}

void UserDataRepository::_scheduleNotify()
{
    if (_notifyPending)
        return;
    _notifyPending = true;
    QPointer<UserDataRepository> self(this);
    _notifyTimer = ScopedTimer(_clock(), notifyDelayMs, [self] {
        if (!self)
            return;
        // Cleared before the signal: a slot that changes the repository again can then schedule
        // the next notification, which the test at the top of _scheduleNotify() would otherwise
        // swallow.
        self->_notifyPending = false;
        if (!self->_disposed)
            Q_EMIT self->changed();
    });
}

boost::json::value UserDataRepository::_document() const
{
    boost::json::array snapshots;
    // Walks the key list, not the hash, whose order is arbitrary, so the order survives saving and
    // loading. The key is written along with the snapshot because load() prefers it to a derived
    // one.
    for (const QString& key : _snapshots.keys)
        snapshots.push_back(_snapshots.values.value(key).toJson(key));
    boost::json::array resume;
    for (const QString& key : _resumePoints.keys)
        resume.push_back(_resumePoints.values.value(key).toJson());

    boost::json::object document;
    document["fav_channels"] = _strings(_favChannels.order);
    document["fav_movies"] = _strings(_favMovies.order);
    document["fav_series"] = _strings(_favSeries.order);
    document["recent_channels"] = _strings(_recent);
    document["locked_categories"] = _strings(_lockedCategories.order);
    document["snapshots"] = std::move(snapshots);
    document["resume"] = std::move(resume);
    // Written only once there is something in it: documents stay as they were for everyone else.
    if (!_finished.isEmpty())
        document["finished_episodes"] = _strings(_finished.order);
    return document;
}

// Not a coroutine: the document is built during the call, so changes made afterwards, or the end
// of the repository, do not affect a write already started.
QCoro::Task<void> UserDataRepository::_flush()
{
    // A repository whose load never finished would overwrite the stored data with nothing.
    if (!_loaded)
        return _nothing();
    return _write(_store, _key(), _document());
}

QCoro::Task<void> UserDataRepository::flushNow()
{
    // Otherwise the timer would write the same state a second time. A pending notification is left
    // to fire.
    _saveTimer.cancel();
    return _flush();
}

void UserDataRepository::dispose()
{
    if (_disposed)
        return;
    _notifyTimer.cancel();
    _notifyPending = false;
    _saveTimer.cancel();
    // _flush() does not look at this flag, so the final write still starts. A load() that is
    // suspended at this point sees the flag when it resumes and leaves the collections alone; in
    // that case _loaded is false and the final write is skipped.
    _disposed = true;
    QCoro::Task<void> flushing = _flush();
    Q_UNUSED(flushing); // not waited for
}

void UserDataRepository::remember(const MediaSnapshot& snapshot, const std::optional<QString>& key)
{
    const QString k = key.value_or(MediaSnapshot::keyFor(snapshot.kind, snapshot.id));
    // An unchanged snapshot returns early, so showing the same item repeatedly causes neither a
    // signal nor a save. If just ext goes from "mp4" to "mkv", the entry is replaced but keeps its
    // place in the order.
    const auto existing = _snapshots.values.constFind(k);
    // The stream identity and extension count too: a film or episode must not keep a dead address.
    if (existing != _snapshots.values.constEnd() && existing->title == snapshot.title && existing->poster == snapshot.poster
        && existing->subtitle == snapshot.subtitle && existing->streamId == snapshot.streamId && existing->ext == snapshot.ext)
        return;
    _snapshots.put(k, snapshot.withStorageKey(k));
    _touch();
}

std::optional<MediaSnapshot> UserDataRepository::snapshotFor(const QString& key) const
{
    const auto it = _snapshots.values.constFind(key);
    if (it == _snapshots.values.constEnd())
        return std::nullopt;
    return *it;
}

// Channels without a remembered snapshot are skipped, so the result can be shorter than
// recentChannelIds(). The list holds bare ids: "12" is looked up as "live:12".
QList<MediaSnapshot> UserDataRepository::recentChannelSnapshots() const
{
    QList<MediaSnapshot> out;
    for (const QString& id : _recent)
        if (auto s = snapshotFor(kLivePrefix + id))
            out.append(*s);
    return out;
}

QList<MediaSnapshot> UserDataRepository::favouriteSnapshots(MediaKind kind) const
{
    QList<MediaSnapshot> out;
    for (const QString& id : _favouritesOf(kind).order)
        if (auto s = snapshotFor(MediaSnapshot::keyFor(kind, id)))
            out.append(*s);
    return out;
}

QList<ResumePoint> UserDataRepository::continueWatching() const
{
    QList<ResumePoint> out;
    for (const QString& key : _resumePoints.keys) {
        const ResumePoint& p = _resumePoints.values[key];
        if (p.isResumable())
            out.append(p);
    }
    // Stable, so points with the same update time keep their insertion order.
    std::stable_sort(out.begin(), out.end(), [](const ResumePoint& a, const ResumePoint& b) { return a.updatedAt > b.updatedAt; });
    return out;
}

void UserDataRepository::noteChannelWatched(const QString& channelId)
{
    // Both spellings end up as one entry: "live:12" and "12" are stored as "12".
    const QString id = channelId.startsWith(kLivePrefix) ? channelId.mid(kLivePrefix.size()) : channelId;
    // Removing first moves a known channel to the front instead of duplicating it, and a full list
    // of 40 stays at 40. A new channel makes it 41 and the oldest one drops off the end.
    _recent.removeAll(id);
    _recent.prepend(id);
    if (_recent.size() > maxRecentChannels)
        _recent.resize(maxRecentChannels);
    _touch();
}

std::optional<ResumePoint> UserDataRepository::resumeFor(const QString& key) const
{
    const auto it = _resumePoints.values.constFind(key);
    if (it == _resumePoints.values.constEnd())
        return std::nullopt;
    return *it;
}

void UserDataRepository::saveResume(const QString& key, const std::optional<QString>& label,
                                    std::chrono::milliseconds position, std::chrono::milliseconds duration)
{
    // Without a positive duration there is no share watched to judge, so an existing point is left
    // untouched.
    if (duration.count() <= 0)
        return;
    ResumePoint point;
    point.id = key;
    point.position = position;
    point.duration = duration;
    point.updatedAt = LocalDateTime::now(_clock());
    point.label = label;
    // Asked only after position and duration are set. Nothing in this class takes a key out of
    // _finished again, apart from load() replacing the set, so an episode started anew can have a
    // resume point and still count as finished.
    if (point.isFinished()) {
        _resumePoints.erase(key);
        // The point of a finished item goes, so episodes keep their own record of it.
        if (key.startsWith(QLatin1String("episode:")))
            _finished.insert(key);
    } else
        _resumePoints.put(key, point);
    _touch();
}

bool UserDataRepository::isFinished(const QString& key) const { return _finished.contains(key); }

bool UserDataRepository::isFavourite(MediaKind kind, const QString& id) const { return _favouritesOf(kind).contains(id); }

void UserDataRepository::toggleFavourite(MediaKind kind, const QString& id)
{
    OrderedSet& set = _favouritesOf(kind);
    // The result of remove() tells whether the id was present, which saves a separate lookup. A
    // favourite added again goes to the end of the order.
    if (!set.remove(id))
        set.insert(id);
    _touch();
}

QStringList UserDataRepository::favourites(MediaKind kind) const { return _favouritesOf(kind).order; }

// Refers to the live member: it changes with the next toggle and must not be kept beyond the
// repository.
const QSet<QString>& UserDataRepository::favouriteSet(MediaKind kind) const { return _favouritesOf(kind).members; }

bool UserDataRepository::isCategoryLocked(MediaKind kind, const QString& categoryId) const
{
    return _lockedCategories.contains(_lockKey(kind, categoryId));
}

void UserDataRepository::setCategoryLocked(MediaKind kind, const QString& categoryId, bool locked)
{
    const QString key = _lockKey(kind, categoryId);
    bool changedSet = false;
    if (locked)
        changedSet = _lockedCategories.insert(key);
    else
        changedSet = _lockedCategories.remove(key);
    // Setting the state a category already has must not raise the revision, or everything bound to
    // it would refresh for nothing.
    if (!changedSet)
        return;
    // Raised before the signal so that slots read the new number. Unlike changed(), this signal is
    // sent immediately.
    ++_revision;
    if (!_disposed)
        Q_EMIT revisionChanged();
    _touch();
}

void UserDataRepository::clearCategoryLocks()
{
    if (_lockedCategories.isEmpty())
        return;
    _lockedCategories.clear();
    // One step for the whole clearing: removing five locks raises the revision by one, not by
    // five.
    ++_revision;
    if (!_disposed)
        Q_EMIT revisionChanged();
    _touch();
}

} // namespace tavrin
