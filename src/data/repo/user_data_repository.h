#pragma once
// What one viewer did within one profile: favourites, recently watched channels, resume points,
// locked categories and the remembered pictures of items shown in the rails. Changes are
// announced at most once per 300 ms and the document is written 600 ms after the last change of
// a burst, keeping the previous version as its backup.

#include "core/clock.h"
#include "data/models/media_kind.h"
#include "data/models/media_snapshot.h"
#include "data/models/resume_point.h"
#include "data/store/local_store.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <optional>

namespace tavrin {

class UserDataRepository : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
public:
    static constexpr int maxRecentChannels = 40;
    static constexpr qint64 notifyDelayMs = 300;
    static constexpr qint64 saveDelayMs = 600;

    // scope: Viewer::storageIdFor(profile id).
    UserDataRepository(std::shared_ptr<LocalStore> store, QString scope, QObject* parent = nullptr);
    ~UserDataRepository() override;

    QCoro::Task<void> load();
    // Cancels the pending save and writes now.
    QCoro::Task<void> flushNow();
    // Cancels both timers, starts a final write without waiting, and announces nothing more.
    void dispose();

    bool loaded() const { return _loaded; }
    // Increased by one on every change of the locked categories.
    int revision() const { return _revision; }

    // Stores the snapshot under key (by default MediaSnapshot::keyFor(kind, id)).
    void remember(const MediaSnapshot& snapshot, const std::optional<QString>& key = std::nullopt);
    std::optional<MediaSnapshot> snapshotFor(const QString& key) const;
    QList<MediaSnapshot> recentChannelSnapshots() const;
    QList<MediaSnapshot> favouriteSnapshots(MediaKind kind) const;

    // The resumable points, newest update first.
    QList<ResumePoint> continueWatching() const;
    QStringList recentChannelIds() const { return _recent; }
    void noteChannelWatched(const QString& channelId);
    std::optional<ResumePoint> resumeFor(const QString& key) const;
    void saveResume(const QString& key, const std::optional<QString>& label, std::chrono::milliseconds position,
                    std::chrono::milliseconds duration);

    // Whether the episode under key ("episode:<id>") was ever watched to 95 % or more.
    bool isFinished(const QString& key) const;

    bool isFavourite(MediaKind kind, const QString& id) const;
    void toggleFavourite(MediaKind kind, const QString& id);
    QStringList favourites(MediaKind kind) const;
    // The same as a set, for looking up many items.
    const QSet<QString>& favouriteSet(MediaKind kind) const;
    // Every resume point by its key, for looking up many items.
    const QHash<QString, ResumePoint>& resumePointsByKey() const { return _resumePoints.values; }

    bool isCategoryLocked(MediaKind kind, const QString& categoryId) const;
    void setCategoryLocked(MediaKind kind, const QString& categoryId, bool locked);
    void clearCategoryLocks();
    int lockedCategoryCount() const { return int(_lockedCategories.size()); }
    QStringList lockedCategories() const { return _lockedCategories.order; }

    const QString& scope() const { return _scope; }

Q_SIGNALS:
    // Coalesced: one per 300 ms at most, and once when load() finishes.
    void changed();
    void revisionChanged();

private:
    // Keys in insertion order; replacing a value keeps its place.
    template <class V> struct Ordered {
        QStringList keys;
        QHash<QString, V> values;
        void put(const QString& k, V v)
        {
            if (!values.contains(k))
                keys.append(k);
            values.insert(k, std::move(v));
        }
        void erase(const QString& k)
        {
            if (values.remove(k))
                keys.removeOne(k);
        }
        void clear()
        {
            keys.clear();
            values.clear();
        }
    };

    // Texts in insertion order, looked up through a hash.
    struct OrderedSet {
        QStringList order;
        QSet<QString> members;
        void assign(const QStringList& list)
        {
            order.clear();
            members.clear();
            for (const QString& s : list)
                insert(s);
        }
        bool contains(const QString& s) const { return members.contains(s); }
        bool insert(const QString& s)
        {
            if (members.contains(s))
                return false;
            members.insert(s);
            order.append(s);
            return true;
        }
        bool remove(const QString& s)
        {
            if (!members.remove(s))
                return false;
            order.removeOne(s);
            return true;
        }
        void clear()
        {
            order.clear();
            members.clear();
        }
        bool isEmpty() const { return order.isEmpty(); }
        qsizetype size() const { return order.size(); }
    };

    QString _key() const;
    static QString _lockKey(MediaKind kind, const QString& categoryId);
    OrderedSet& _favouritesOf(MediaKind kind);
    const OrderedSet& _favouritesOf(MediaKind kind) const;
    void _touch();
    void _scheduleNotify();
    boost::json::value _document() const;
    QCoro::Task<void> _flush();
    Clock& _clock() const { return _store->clock(); }

    std::shared_ptr<LocalStore> _store;
    QString _scope;
    OrderedSet _favChannels;
    OrderedSet _favMovies;
    OrderedSet _favSeries;
    QStringList _recent;
    OrderedSet _lockedCategories;
    OrderedSet _finished;
    Ordered<MediaSnapshot> _snapshots;
    Ordered<ResumePoint> _resumePoints;
    ScopedTimer _saveTimer;
    ScopedTimer _notifyTimer;
    bool _notifyPending = false;
    bool _loaded = false;
    bool _disposed = false;
    int _revision = 0;
};

} // namespace tavrin
