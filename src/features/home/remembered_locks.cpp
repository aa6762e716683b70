/*
 * Decides whether a remembered item may be shown, by finding the category it has in the catalogue
 * and asking the session whether that category is hidden. Each media kind has its own index from
 * item to category, loaded on the first verdict that needs it or taken from a list handed to
 * offer(). Until an index is there, verdict() answers held; _announce() then tells the owner to
 * ask again, and mayOpen() waits for that same signal. A generation number per index keeps a late
 * load from replacing newer data.
 */
#include "features/home/remembered_locks.h"

#include "core/async.h"
#include "core/detached.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "state/session.h"

#include <QtConcurrent/QtConcurrent>
#include <QCoro/QCoroFuture>

namespace tavrin {

namespace {

const QString kTag = QStringLiteral("locks");

QString kindPrefix(MediaKind kind) { return enumName(kind) + QLatin1Char(':'); }

// Stores each category name once and gives items a slot number, which keeps the table small for
// long lists. Items with categories 7, 9, 7 and none give the names [7, 9] and the slots 0, 1, 0
// and -1. If an id occurs twice, the later item wins.
template <class T, class Id>
std::shared_ptr<const RememberedLocks::Categories> categoriesOf(const std::vector<T>& items, Id idOf)
{
    auto out = std::make_shared<RememberedLocks::Categories>();
    QHash<QString, int> named;
    out->slotOf.reserve(qsizetype(items.size()));
    for (const T& item : items) {
        int slot = -1;
        if (item.categoryId) {
            auto it = named.constFind(*item.categoryId);
            if (it == named.constEnd()) {
                it = named.insert(*item.categoryId, int(out->names.size()));
                out->names.append(*item.categoryId);
            }
            slot = *it;
        }
        out->slotOf.insert(idOf(item), slot);
    }
    return out;
}

const auto channelId = [](const Channel& c) { return c.streamId; };
const auto movieId = [](const Movie& m) { return m.streamId; };
const auto seriesId = [](const Series& s) { return s.seriesId; };

template <class T, class Id>
QCoro::Task<Result<std::shared_ptr<const RememberedLocks::Categories>>> loadCategories(
    QCoro::Task<Result<std::vector<T>>> loading, Id idOf)
{
    Result<std::vector<T>> list = co_await std::move(loading);
    if (list.isErr())
        co_return Err{list.failure()};
    // A list may hold 200,000 items: the table is made off the interface thread.
    auto items = std::make_shared<std::vector<T>>(std::move(list).value());
    auto building = QtConcurrent::run([items, idOf] { return categoriesOf(*items, idOf); });
    std::shared_ptr<const RememberedLocks::Categories> built = co_await building;
    co_return Ok{std::move(built)};
}

} // namespace

// An empty result has two meanings, an item without a category or an id not in the list; found
// tells them apart and may be null.
std::optional<QString> RememberedLocks::Categories::of(const QString& id, bool* found) const
{
    auto it = slotOf.constFind(id);
    if (found)
        *found = it != slotOf.constEnd();
    if (it == slotOf.constEnd() || *it < 0)
        return std::nullopt;
    return names.at(*it);
}

RememberedLocks::RememberedLocks(Session* session, QObject* parent) : QObject(parent), _session(session)
{
    if (_session) {
        _catalog = _session->catalogOrNull();
        connect(_session, &Session::changed, this, &RememberedLocks::_follow);
    }
}

RememberedLocks::~RememberedLocks() { *_alive = false; }

// An id without this kind's prefix is returned unchanged and looked up as it stands.
QString RememberedLocks::listedId(MediaKind kind, const QString& id)
{
    const QString prefix = kindPrefix(kind);
    return id.startsWith(prefix) ? id.mid(prefix.size()) : id;
}

// A check without the catalogue: with no PIN, no locked category, or none of this kind hidden at
// present, no item can be hidden and no list has to be loaded.
bool RememberedLocks::mayHide(MediaKind kind) const
{
    if (!_session || !_session->settings().parental.pin)
        return false;
    UserDataRepository* userData = _session->userDataOrNull();
    if (!userData || userData->lockedCategoryCount() == 0)
        return false;
    const QString prefix = kindPrefix(kind);
    for (const QString& key : userData->lockedCategories())
        if (key.startsWith(prefix) && _session->hidesCategory(kind, key.mid(prefix.size())))
            return true;
    return false;
}

RememberedLocks::Verdict RememberedLocks::verdict(const MediaSnapshot& snapshot)
{
    return verdict(snapshot.kind, snapshot.id);
}

RememberedLocks::Verdict RememberedLocks::verdict(MediaKind kind, const QString& id)
{
    if (!mayHide(kind))
        return Verdict::shown;
    Index& index = _index(kind);
    if (!index.categories) {
        // One load at a time for each kind, and none after a failure until _follow() clears the
        // mark. Rows asking for many items thus start a single load, and each gets held meanwhile.
        if (!index.loading && !index.failed)
            _load(kind);
        return Verdict::held;
    }
    bool found = false;
    const std::optional<QString> category = index.categories->of(listedId(kind, id), &found);
    // An item the list does not hold is in no category the viewer could have locked.
    if (!found)
        return Verdict::shown;
    return _session->hidesCategory(kind, category) ? Verdict::hidden : Verdict::shown;
}

RememberedLocks::Verdict RememberedLocks::verdictForKey(const QString& key)
{
    const QStringList parts = key.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return Verdict::shown;
    const QString& head = parts.first();
    if (head == QLatin1String("catchup"))
        return verdict(MediaKind::live, parts.at(1));
    for (MediaKind kind : {MediaKind::live, MediaKind::movie, MediaKind::series})
        if (head == enumName(kind))
            return verdict(kind, key.mid(head.size() + 1));
    // An episode's own identity does not name its series.
    return Verdict::shown;
}

// The snapshot is taken by value because the coroutine may outlive the caller's own.
QCoro::Task<bool> RememberedLocks::mayOpen(MediaSnapshot snapshot)
{
    const std::shared_ptr<bool> alive = _alive;
    Verdict v = verdict(snapshot);
    // One signal may not settle this item, since changed() is shared by all kinds: a finished film
    // list also wakes a wait for a series. Hence the loop.
    while (v == Verdict::held) {
        Index& index = _index(snapshot.kind);
        if (!index.loading)
            co_return false; // the list could not be loaded: the lock cannot be checked
        OneShot settled;
        auto waiter = std::make_shared<QMetaObject::Connection>();
        *waiter = connect(this, &RememberedLocks::changed, this, [settled, waiter]() mutable {
            // The connection serves one wake-up only; left in place, it would complete an already
            // finished wait at the next change.
            disconnect(*waiter);
            settled.complete();
        });
        co_await settled;
        if (!*alive)
            co_return false;
        v = verdict(snapshot);
    }
    co_return v == Verdict::shown;
}

// Spares a load when the owner already holds the list. The table is made here on the calling
// thread, and only if something of this kind may be hidden. A load still running is overtaken,
// because _take() raises the generation.
void RememberedLocks::offer(const std::vector<Channel>& channels)
{
    if (!_index(MediaKind::live).categories && mayHide(MediaKind::live))
        _take(MediaKind::live, categoriesOf(channels, channelId));
}

void RememberedLocks::offer(const std::vector<Movie>& movies)
{
    if (!_index(MediaKind::movie).categories && mayHide(MediaKind::movie))
        _take(MediaKind::movie, categoriesOf(movies, movieId));
}

void RememberedLocks::offer(const std::vector<Series>& series)
{
    if (!_index(MediaKind::series).categories && mayHide(MediaKind::series))
        _take(MediaKind::series, categoriesOf(series, seriesId));
}

void RememberedLocks::_follow()
{
    if (!_session)
        return;
    CatalogRepository* catalog = _session->catalogOrNull();
    for (Index& index : _indexes) {
        if (catalog != _catalog) {
            // Another profile's lists: nothing of the old ones applies.
            index.categories.reset();
            index.loading = false;
            // Makes the result of a load begun on the old catalogue fail the comparison in
            // _loadTask().
            ++index.generation;
        }
        // A failed load is tried again once something else changes.
        index.failed = false;
    }
    // Set after the loop, because each index compares against the previous catalogue; set earlier,
    // the later ones would keep their old tables.
    _catalog = catalog;
}

void RememberedLocks::_load(MediaKind kind)
{
    Index& index = _index(kind);
    if (!_catalog) {
        index.failed = true;
        return;
    }
    // Set before the task starts: it may run to its end at once and clear the mark, which would
    // then be set again for good.
    index.loading = true;
    ++_loadsStarted;
    letRun(_loadTask(kind, index.generation));
}

QCoro::Task<void> RememberedLocks::_loadTask(MediaKind kind, quint64 generation)
{
    const std::shared_ptr<bool> alive = _alive;
    QPointer<CatalogRepository> catalog = _catalog;
    // Starts as a failure, so a catalogue that has gone takes the same path as a list that did not
    // load.
    Result<std::shared_ptr<const Categories>> result = Err{Failures::unknown(QString::fromLatin1(Session::noActiveProfile))};
    if (catalog) {
        switch (kind) {
        case MediaKind::live:
            result = co_await loadCategories(catalog->channels(), channelId);
            break;
        case MediaKind::movie:
            result = co_await loadCategories(catalog->movies(), movieId);
            break;
        case MediaKind::series:
            result = co_await loadCategories(catalog->series(), seriesId);
            break;
        }
    }
    if (!*alive)
        co_return;
    Index& index = _index(kind);
    // A load begun at generation 4 is dropped, success or failure alike, if an offered list or a
    // new catalogue has raised it to 5.
    if (index.generation != generation)
        co_return;
    index.loading = false;
    if (result.isErr()) {
        index.failed = true;
        log().warn(kTag, QStringLiteral("could not load the %1 list; its remembered items stay hidden").arg(enumName(kind)));
        _announce();
        co_return;
    }
    _take(kind, result.value());
}

// The one place where a table is installed, for loaded and offered lists alike; clearing both
// marks ends any held state for this kind.
void RememberedLocks::_take(MediaKind kind, std::shared_ptr<const Categories> categories)
{
    Index& index = _index(kind);
    index.categories = std::move(categories);
    index.loading = false;
    index.failed = false;
    ++index.generation;
    _announce();
}

// With this object as the context, Qt drops the queued call if the object is destroyed first.
void RememberedLocks::_announce()
{
    // Told later, never from inside the owner's own rebuild (which is where offer() and the start
    // of a load happen).
    QMetaObject::invokeMethod(this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}

} // namespace tavrin
