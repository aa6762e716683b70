#pragma once
// The pictures of the provider on disk: one file per address in a folder, indexed in an SQLite
// database (address, file, size, last use) so that the oldest pictures go first when the folder
// grows past its bound. Only http and https addresses are ever fetched; several callers asking
// for one address share one request. The index and the files are read and written on a thread
// of the cache's own, never on the caller's; last uses are committed in batches.

#include "core/async.h"
#include "core/result.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

struct sqlite3;

namespace tavrin {

class Clock;
class HttpAbort;
class HttpClient;

// A caller's end of waiting for a picture (a tile scrolled away). Used on the cache's thread.
class ArtworkCancel {
public:
    void cancel();
    bool isCancelled() const { return _cancelled; }

private:
    friend class ArtworkCache;
    bool _cancelled = false;
    std::function<void()> _onCancel;
};

class ArtworkCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 defaultMaxBytes = 256ll * 1024 * 1024;
    static constexpr qint64 maxPictureBytes = 16ll * 1024 * 1024;

    // `folder` holds the pictures and the index "index.sqlite"; made when missing.
    explicit ArtworkCache(QString folder, Clock& clock, qint64 maxBytes = defaultMaxBytes, QObject* parent = nullptr);
    ~ArtworkCache() override;

    // The bytes of the picture at `url`: from disk when indexed, else fetched and stored.
    // An address that may not be fetched is refused without any request or file read.
    // A cancelled caller stops waiting at once; the shared request is aborted when no caller
    // waits for it any more.
    QCoro::Task<Result<QByteArray>> load(QString url, std::shared_ptr<ArtworkCancel> cancel = {});

    // Both wait for the index's thread (for tests and diagnostics).
    int indexedCount() const;
    qint64 storedBytes() const;

    // How long last uses wait to be committed together.
    static constexpr int touchBatchMs = 2000;

private:
    struct Fetch;
    QCoro::Task<Result<QByteArray>> _fetch(QString url, std::shared_ptr<HttpAbort> abort);
    // The stored picture of an address, read on the index's thread; none when not indexed.
    QCoro::Task<std::optional<QByteArray>> _readIndexed(QString url);
    // Indexes a picture file already written (on the index's thread).
    void _store(const QString& url, const QString& name, qint64 bytes);
    void _touch(const QString& url);
    void _commitTouches();
    // On the index's thread only.
    std::optional<QByteArray> _readOnIndexThread(const QString& url);
    void _applyTouches(const QHash<QString, qint64>& touches);
    void _evict();
    qint64 _storedBytes() const;
    bool _exec(const char* sql);
    template <class F> auto _waitOnIndexThread(F f) const;

    QString _folder;
    Clock& _clock;
    qint64 _maxBytes;
    sqlite3* _db = nullptr;
    HttpClient* _http;
    QHash<QString, std::shared_ptr<Fetch>> _inFlight;
    QHash<QString, qint64> _touches;   // last uses not yet committed
    QSet<QString> _storing;            // pictures whose index entry is on its way
    QTimer _touchTimer;
    // One thread: the index's statements run in the order they were asked for.
    mutable QThreadPool _index;
};

} // namespace tavrin
