#pragma once
// Remembered items (favourites, recently watched, resume points) carry no category, so a locked
// category would not hide them by itself. This looks each one up by identity in the loaded list of
// its kind and asks the session whether that category is hidden. A list is loaded only while a
// lock could hide something of its kind for the viewer; until it is in, the items of that kind
// are held back rather than shown and taken away again.

#include "data/models/catalog_models.h"
#include "data/models/media_kind.h"
#include "data/models/media_snapshot.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

class CatalogRepository;
class Session;

class RememberedLocks : public QObject {
    Q_OBJECT
public:
    enum class Verdict { shown, hidden, held };

    // Identity to category of one list, interned: a list may hold 200,000 items.
    struct Categories {
        QHash<QString, int> slotOf; // item identity -> index into names, -1: no category
        QStringList names;
        std::optional<QString> of(const QString& id, bool* found = nullptr) const;
    };

    explicit RememberedLocks(Session* session, QObject* parent = nullptr);
    ~RememberedLocks() override;

    // Shown, hidden by a lock, or held back while the list that decides it loads (the load is
    // started here).
    Verdict verdict(const MediaSnapshot& snapshot);
    Verdict verdict(MediaKind kind, const QString& id);
    // The same for a resume point's key ("movie:<id>", "live:<id>", "catchup:<id>:<start>", ...)
    // when no snapshot was remembered for it.
    Verdict verdictForKey(const QString& key);
    // Waits for the list that decides, then answers whether the item may be opened.
    QCoro::Task<bool> mayOpen(MediaSnapshot snapshot);

    // Lists the owner has loaded anyway serve instead of a load of their own.
    void offer(const std::vector<Channel>& channels);
    void offer(const std::vector<Movie>& movies);
    void offer(const std::vector<Series>& series);

    // Whether a lock could hide anything of this kind from the viewer now.
    bool mayHide(MediaKind kind) const;
    // The identity a remembered item is listed under: "movie:" before a film's identity and
    // "live:" before a channel's are not part of it.
    static QString listedId(MediaKind kind, const QString& id);

    // How many list loads were started (for tests).
    int loadsStarted() const { return _loadsStarted; }

Q_SIGNALS:
    // A list came in (or could not be loaded): items held back may be decided now. What the
    // session changes (locks, the PIN, the viewer) its owner hears from the session itself.
    void changed();

private:
    struct Index {
        std::shared_ptr<const Categories> categories;
        bool loading = false;
        bool failed = false;
        quint64 generation = 0;
    };

    void _follow();
    void _load(MediaKind kind);
    QCoro::Task<void> _loadTask(MediaKind kind, quint64 generation);
    void _take(MediaKind kind, std::shared_ptr<const Categories> categories);
    void _announce();
    Index& _index(MediaKind kind) { return _indexes[size_t(kind)]; }

    QPointer<Session> _session;
    QPointer<CatalogRepository> _catalog;
    std::array<Index, 3> _indexes;
    int _loadsStarted = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace tavrin
