#pragma once
// The pictures of the provider on disk: one file per address in a folder, indexed in an SQLite
// database (address, file, size, last use) so that the oldest pictures go first when the folder
// grows past its bound. Only http and https addresses are ever fetched; several callers asking
// for one address share one request.

#include "core/async.h"
#include "core/result.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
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

    int indexedCount() const;
    qint64 storedBytes() const;

private:
    struct Fetch;
    QCoro::Task<Result<QByteArray>> _fetch(QString url, std::shared_ptr<HttpAbort> abort);
    std::optional<QByteArray> _readIndexed(const QString& url);
    // Indexes a picture file already written.
    void _store(const QString& url, const QString& name, qint64 bytes);
    void _evict();
    bool _exec(const char* sql);

    QString _folder;
    Clock& _clock;
    qint64 _maxBytes;
    sqlite3* _db = nullptr;
    HttpClient* _http;
    QHash<QString, std::shared_ptr<Fetch>> _inFlight;
};

} // namespace tavrin
