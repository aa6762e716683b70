#pragma once
// Downloads films and episodes of one profile for offline playback: one file at a time in the
// background, resuming partial files with range requests, retrying network failures after
// growing delays, and giving way while something plays from a single-connection account.

#include "core/async.h"
#include "core/clock.h"
#include "data/downloads/download_entry.h"
#include "data/http_client.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavrin {

class LocalStore;

// What the session's source gives for an entry: the request headers and the file's address.
struct DownloadRequest {
    HttpHeaders headers;
    QUrl url;
};
using DownloadSource = std::function<DownloadRequest(const DownloadEntry& entry)>;

class DownloadManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 bytesOnDisk READ bytesOnDisk NOTIFY changed)
    Q_PROPERTY(bool held READ isHeld NOTIFY changed)
public:
    using HoldToken = quint64;

    static constexpr qint64 retryDelaysMs[] = {5'000, 20'000, 60'000};
    static constexpr qint64 connectTimeoutMs = 20'000; // until a connection is made and the request sent
    static constexpr qint64 headerWaitMs = 120'000;    // until the answer's headers are in
    static constexpr qint64 gapTimeoutMs = 60'000;     // longest silence inside the body
    static constexpr qint64 progressNotifyMs = 400;
    static constexpr qint64 progressSaveMs = 5'000;

    DownloadManager(QString profileId, QString root, DownloadSource source, std::shared_ptr<LocalStore> store,
                    Clock& clock = systemClock(), QObject* parent = nullptr);
    ~DownloadManager() override;

    // The application-support folder's "downloads/<profile>" (not created).
    static QCoro::Task<QString> rootFor(QString profileId);
    // The same under a given application-support folder.
    static QString rootIn(const QString& appSupportFolder, const QString& profileId);
    static QString indexKey(const QString& profileId) { return QStringLiteral("downloads_") + profileId; }
    // Deletes the profile's downloads folder (the one beside the store's folder) and its index.
    static QCoro::Task<void> deleteAll(std::shared_ptr<LocalStore> store, QString profileId);

    QCoro::Task<void> load();
    void start();
    QCoro::Task<void> stop();
    void dispose();

    // Newest first.
    QList<DownloadEntry> entries() const;
    std::optional<DownloadEntry> entryFor(const QString& id) const;
    QCoro::Task<void> add(DownloadEntry entry);
    QCoro::Task<void> pause(QString id);
    QCoro::Task<void> resume(QString id);
    QCoro::Task<void> remove(QString id);
    qint64 bytesOnDisk() const;
    std::optional<QString> playableFile(const QString& id) const;
    QString fileFor(const DownloadEntry& entry) const;

    HoldToken hold();
    void release(HoldToken token);

    bool isLoaded() const { return _loaded; }
    bool isRunning() const { return _running; }
    bool isDisposed() const { return _disposed; }
    bool isHeld() const { return !_holds.isEmpty(); }
    // Done once the last write of the index asked for (and every one before it) has ended.
    OneShot lastSave() const { return _saveChain; }
    const QString& root() const { return _root; }

Q_SIGNALS:
    void changed();

private:
    enum class Stop { paused, held, shutdown, removed };
    struct Transfer;
    struct Error;
    struct Outcome;

    QString _partFor(const DownloadEntry& entry) const { return fileFor(entry) + QStringLiteral(".part"); }
    int _indexOf(const QString& id) const;
    void _replace(const QString& id, const DownloadEntry::Change& change);
    void _notify();
    void _changed();
    void _save();
    QCoro::Task<void> _saveAndWait();
    DownloadEntry _reconcile(const DownloadEntry& entry) const;
    void _pump();
    QCoro::Task<void> _run(DownloadEntry entry);
    QCoro::Task<Outcome> _transfer(DownloadEntry entry, std::shared_ptr<Transfer> transfer);
    void _progress(const QString& id, qint64 received);
    void _onError(const QString& id, const Error& error);
    void _cancelRetryTimer(const QString& id);
    void _cancelAllRetryTimers();
    static QString _describe(const Error& error);

    QString _profileId;
    QString _root;
    QString _indexKey;
    DownloadSource _source;
    std::shared_ptr<LocalStore> _store;
    ClockRef _clock; // a transfer's client and the retry timers may end after a test's clock is gone

    QList<DownloadEntry> _entries; // oldest first
    std::shared_ptr<Transfer> _current;
    QSet<HoldToken> _holds;
    HoldToken _nextHold = 0;
    QHash<QString, int> _retryCounts;
    std::map<QString, ScopedTimer> _retryTimers;
    bool _loaded = false;
    bool _running = false;
    bool _disposed = false;
    qint64 _lastNotifyMs = 0;
    qint64 _lastSaveMs = 0;
    OneShot _saveChain; // the last index write
};

} // namespace tavrin
