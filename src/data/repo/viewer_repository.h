#pragma once
// The viewers (members of the household), shared by all profiles, and which of them is active.
// One "viewers" document for the whole app. At most 8 viewers, the default one (empty identity,
// first in the list, never removed) included. Every change notifies before the document is
// written.

#include "data/models/viewer.h"
#include "data/store/local_store.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace tavrin {

class ViewerRepository : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString activeId READ activeId NOTIFY changed)
public:
    static constexpr int maxViewers = 8;

    explicit ViewerRepository(std::shared_ptr<LocalStore> store, QObject* parent = nullptr);

    // The active viewer, else the first one; meaningful after load().
    Viewer active() const;
    const QList<Viewer>& viewers() const { return _viewers; }
    QString activeId() const { return _activeId; }
    bool loaded() const { return _loaded; }

    QCoro::Task<void> load();
    // Ignored for the active identity and for one that names no viewer.
    QCoro::Task<void> setActive(QString id);
    // Nothing when 8 viewers exist already.
    QCoro::Task<std::optional<Viewer>> add(QString name, bool restricted);
    QCoro::Task<void> update(Viewer viewer);
    // The default viewer (empty identity) cannot be removed.
    QCoro::Task<void> remove(QString id);

    // No more notifications; running writes complete.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void _notify();
    QCoro::Task<void> _flush();

    std::shared_ptr<LocalStore> _store;
    QList<Viewer> _viewers;
    QString _activeId;
    bool _loaded = false;
    bool _disposed = false;
};

} // namespace tavrin
