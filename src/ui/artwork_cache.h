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

struct sqlite3;

namespace tavrin {

class Clock;
class HttpClient;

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
    QCoro::Task<Result<QByteArray>> load(QString url);

    int indexedCount() const;
    qint64 storedBytes() const;

private:
    QCoro::Task<Result<QByteArray>> _fetch(QString url);
    std::optional<QByteArray> _readIndexed(const QString& url);
    void _store(const QString& url, const QByteArray& bytes);
    void _evict();
    bool _exec(const char* sql);

    QString _folder;
    Clock& _clock;
    qint64 _maxBytes;
    sqlite3* _db = nullptr;
    HttpClient* _http;
    QHash<QString, SharedResult<Result<QByteArray>>> _inFlight;
};

} // namespace tavrin
