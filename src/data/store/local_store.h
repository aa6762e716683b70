#pragma once
// The document store: one gzip-compressed JSON file per key in the "data" folder of the
// application-support folder, always written through a scratch file that then replaces the old
// one, serialised per key. Reading never fails: missing or corrupt documents read as nothing.

#include "core/async.h"
#include "core/clock.h"
#include "core/result.h"

#include <QHash>
#include <QString>
#include <QCoro/QCoroTask>
#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

class LocalStore : public std::enable_shared_from_this<LocalStore> {
public:
    // appSupportFolder: the application-support folder; empty means the platform's
    // (QStandardPaths::AppDataLocation). The store lives in its "data" subfolder.
    static QCoro::Task<Result<std::shared_ptr<LocalStore>>> open(Clock& clock = systemClock(),
                                                                 QString appSupportFolder = QString());

    QCoro::Task<std::optional<boost::json::value>> read(QString key);
    QCoro::Task<VoidResult> write(QString key, boost::json::value data, bool keepBackup = false);
    // Removes the document and its backup, after the writes of the key queued before it; writes
    // queued while it runs wait for it.
    QCoro::Task<void> remove(QString key);
    // Removes every document, backup, list cache and search index whose key passes the test (the
    // test sees file stems). Document writes of such keys queued before it finish first and are
    // removed too; those queued while it runs wait for it, so nothing it removed comes back.
    // Fails when an entry of such a key could not be removed (the others are removed all the same).
    QCoro::Task<VoidResult> deleteWhere(std::function<bool(const QString& key)> test);

    QString scratchFileFor(const QString& file);
    QString documentFile(const QString& key) const;
    QString backupFile(const QString& key) const;
    QString cacheFile(const QString& key) const;
    QString cacheTempFile(const QString& key) const;
    QString indexFile(const QString& key) const;
    QCoro::Task<VoidResult> commitCache(QString key);
    QCoro::Task<void> discardCacheTemp(QString key);
    // The same for a scratch file of the caller's own (scratchFileFor(cacheFile(key))), so that two
    // downloads of one key can never commit or delete each other's file.
    QCoro::Task<VoidResult> commitCacheFrom(QString key, QString scratchPath);
    QCoro::Task<void> discardScratch(QString key, QString scratchPath);
    std::optional<LocalDateTime> cacheWrittenAt(const QString& key) const;
    std::optional<LocalDateTime> indexWrittenAt(const QString& key) const;

    const QString& folder() const { return _folder; }
    Clock& clock() const { return _clock.get(); }
    // The key with every character but ASCII letters, digits, ".", "_" and "-" replaced by "_".
    static QString fileStem(const QString& key);

    LocalStore(Clock& clock, QString folder);

private:
    struct FileRead;
    QCoro::Task<std::optional<boost::json::value>> _readFile(QString path, QString label);

    struct Deletion {
        std::function<bool(const QString&)> test;
        OneShot done;
    };
    struct DeletionStart {
        std::shared_ptr<Deletion> entry;
        std::vector<OneShot> before; // the writes queued before it, to wait for
    };
    DeletionStart _beginDeletion(std::function<bool(const QString&)> test);
    void _endDeletion(const std::shared_ptr<Deletion>& deletion);

    ClockRef _clock; // queued writes may end after a test's clock is gone
    QString _folder;
    QHash<QString, OneShot> _pending;                // the last write queued per key
    std::vector<std::shared_ptr<Deletion>> _deletions; // deleteWhere calls not yet finished
};

// A list fetched from the provider with the time it was fetched.
template <class T> struct Cached {
    T value;
    LocalDateTime fetchedAt;

    qint64 ageMs(const Clock& clock) const { return fetchedAt.msTo(LocalDateTime::now(clock)); }
    // A stamp in the future (the clock was set back, or a move west across time zones) is stale,
    // never fresh for ever.
    bool isFresherThan(qint64 maxAgeMs, const Clock& clock) const
    {
        const qint64 age = ageMs(clock);
        return age >= 0 && age < maxAgeMs;
    }
};

class DocumentCache {
public:
    explicit DocumentCache(std::shared_ptr<LocalStore> store) : _store(std::move(store)) {}

    static QString key(const QString& scope, const QString& name) { return QStringLiteral("p_") + scope + QLatin1Char('_') + name; }

    // Writes the envelope {"_fetchedAt": now, "items": items}; a failure is logged, never returned.
    QCoro::Task<void> writeList(QString key, boost::json::array items);
    // Nothing unless the document is an object whose "_fetchedAt" reads as a local time.
    QCoro::Task<std::optional<Cached<boost::json::array>>> readList(QString key);
    // Removes every stored document of the profile, for every viewer.
    QCoro::Task<void> invalidateProfile(QString profileId);

    const std::shared_ptr<LocalStore>& store() const { return _store; }

private:
    std::shared_ptr<LocalStore> _store;
};

} // namespace tavrin
