/*
 * Holds the list of viewers and the active identity in memory and stores both as one JSON
 * document. load() repairs what it reads and replaces whatever is in memory, so it comes before
 * the other calls. Each change then follows the same path: alter the list or the identity, emit
 * changed(), build the document in _flush() and await the write.
 */
#include "data/repo/viewer_repository.h"

#include "core/json.h"

#include <QPointer>
#include <QSet>

namespace tavrin {

namespace {
const QString kViewersKey = QStringLiteral("viewers");

// Digits and lower-case letters give a short identity: 35 becomes "z" and 36 becomes "10".
QString _base36(qint64 value)
{
    return QString::number(quint64(value), 36);
}

QCoro::Task<void> _write(std::shared_ptr<LocalStore> store, boost::json::value document)
{
    QCoro::Task<VoidResult> writing = store->write(kViewersKey, std::move(document));
    const VoidResult written = co_await std::move(writing);
    // A failed write is not reported: the viewers stay as changed for this run.
    Q_UNUSED(written);
}
} // namespace

ViewerRepository::ViewerRepository(std::shared_ptr<LocalStore> store, QObject* parent)
    : QObject(parent), _store(std::move(store))
{
}

// An empty _activeId matches the default viewer, whose identity is empty. Before load() the list
// is empty and a default-constructed Viewer is returned.
Viewer ViewerRepository::active() const
{
    for (const Viewer& v : _viewers)
        if (v.id == _activeId)
            return v;
    return _viewers.isEmpty() ? Viewer{} : _viewers.first();
}

void ViewerRepository::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

void ViewerRepository::dispose() { _disposed = true; }

QCoro::Task<void> ViewerRepository::load()
{
    // Turns null if the repository is deleted during the read; it is tested first because
    // _disposed is a member.
    QPointer<ViewerRepository> self(this);
    QCoro::Task<std::optional<boost::json::value>> reading = _store->read(kViewersKey);
    const std::optional<boost::json::value> document = co_await std::move(reading);
    if (!self || _disposed)
        co_return;

    const Json json = document ? Json(*document) : Json();
    // A damaged document must not break the rules the rest of the app relies on: one default
    // viewer, one viewer per identity, at most maxViewers (the default one among them, wherever
    // it stands), colours inside the palette.
    QList<Viewer> viewers;
    QSet<QString> seen;
    // Counts the viewers other than the default one and stops at seven, which keeps a place free
    // for it. With ten others followed by the default one, the first seven are kept, three are
    // dropped and the default one still gets in, eight in all.
    int others = 0;
    for (const Json& entry : json.objects("viewers")) {
        auto viewer = Viewer::fromJson(entry);
        if (!viewer || seen.contains(viewer->id))
            continue;
        if (!viewer->isDefault()) {
            if (others == maxViewers - 1)
                continue;
            ++others;
        }
        seen.insert(viewer->id);
        // In C++ the remainder keeps the sign, hence the second step: -1 gives -1, then 7, and
        // stays 7; 10 gives 2, then 10, and ends at 2.
        viewer->colour = ((viewer->colour % maxViewers) + maxViewers) % maxViewers;
        viewers.append(std::move(*viewer));
    }
    // The default viewer is recognised by its empty identity. Adding it cannot exceed the limit,
    // as at most seven others were accepted.
    if (!seen.contains(QString()))
        viewers.prepend(Viewer{});
    _viewers = viewers;

    // A stored identity counts only if it names a viewer that survived the loop above; otherwise
    // the empty one stays and selects the default viewer.
    _activeId.clear();
    if (const auto stored = json.str("active")) {
        for (const Viewer& v : _viewers)
            if (v.id == *stored)
                _activeId = *stored;
    }
    _loaded = true;
    _notify();
}

QCoro::Task<void> ViewerRepository::setActive(QString id)
{
    if (id == _activeId)
        co_return;
    // Checked before anything changes, so an ignored call neither notifies nor writes.
    const bool known = std::any_of(_viewers.cbegin(), _viewers.cend(), [&id](const Viewer& v) { return v.id == id; });
    if (!known)
        co_return;
    _activeId = id;
    _notify();
    QCoro::Task<void> flushing = _flush();
    co_await std::move(flushing);
}

QCoro::Task<std::optional<Viewer>> ViewerRepository::add(QString name, bool restricted)
{
    if (_viewers.size() >= maxViewers)
        co_return std::nullopt;
    Viewer viewer;
    // The time in microseconds, made unique should two viewers be added within one microsecond.
    qint64 stamp = _store->clock().nowUs();
    auto taken = [this](const QString& id) {
        return std::any_of(_viewers.cbegin(), _viewers.cend(), [&id](const Viewer& v) { return v.id == id; });
    };
    // Ends after at most seven steps, since fewer than eight viewers exist here.
    while (taken(_base36(stamp)))
        ++stamp;
    viewer.id = _base36(stamp);
    viewer.name = name;
    // With three viewers the new one gets colour 3. After a removal a colour can occur twice.
    viewer.colour = _viewers.size() % maxViewers;
    viewer.restricted = restricted;

    QList<Viewer> viewers = _viewers;
    viewers.append(viewer);
    _viewers = viewers;
    _notify();
    QCoro::Task<void> flushing = _flush();
    co_await std::move(flushing);
    // Returned even if the write failed, since the viewer is in the list for this run.
    co_return viewer;
}

QCoro::Task<void> ViewerRepository::update(Viewer viewer)
{
    QList<Viewer> viewers = _viewers;
    // The identity is the match and so cannot be changed this way. An unknown one alters no
    // viewer, though the notification and the write still happen.
    for (Viewer& v : viewers)
        if (v.id == viewer.id)
            v = viewer;
    _viewers = viewers;
    _notify();
    QCoro::Task<void> flushing = _flush();
    co_await std::move(flushing);
}

QCoro::Task<void> ViewerRepository::remove(QString id)
{
    if (id.isEmpty())
        co_return;
    QList<Viewer> viewers = _viewers;
    viewers.removeIf([&id](const Viewer& v) { return v.id == id; });
    _viewers = viewers;
    // Falls back to the default viewer before the notification, so no slot sees an active identity
    // whose viewer is gone.
    if (_activeId == id)
        _activeId.clear();
    _notify();
    QCoro::Task<void> flushing = _flush();
    co_await std::move(flushing);
}

QCoro::Task<void> ViewerRepository::_flush()
{
    boost::json::array viewers;
    for (const Viewer& v : _viewers)
        viewers.push_back(v.toJson());
    boost::json::object document;
    document["active"] = jsonString(_activeId);
    document["viewers"] = std::move(viewers);
    // Built now; the write holds only the store, so it may outlive this repository.
    return _write(_store, boost::json::value(std::move(document)));
}

} // namespace tavrin
