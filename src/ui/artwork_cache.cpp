/*
 * Answers picture requests from a request already under way, then from files on disk, then from
 * the network. load() joins callers of one address in a shared Fetch; _fetch() downloads, writes
 * the file on a worker and hands it to _store(), which records it in the SQLite index and evicts
 * the pictures longest unused. After construction the database is used by tasks of the one-thread
 * pool _index, so they run in the order they were queued. The maps _inFlight, _touches and
 * _storing belong to the object's own thread. Coroutines check a QPointer after each wait, since
 * the cache may be gone by then.
 */
#include "ui/artwork_cache.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/redact.h"
#include "core/work_pools.h"
#include "data/http_client.h"
#include "ui/artwork_rules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <future>
#include <sqlite3.h>

namespace tavrin {
namespace {

const QString kTag = QStringLiteral("artwork");

// The SHA-1 in hex gives 40 characters without separators, whatever the address contains, and the
// same address maps to the same file each time.
QString fileNameFor(const QString& url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// One prepared statement, finalised on every way out.
class Statement {
public:
    // Without a database, or if the SQL does not prepare, _s stays null, and row() and run() then
    // return false.
    Statement(sqlite3* db, const char* sql)
    {
        if (db)
            sqlite3_prepare_v2(db, sql, -1, &_s, nullptr);
    }
    ~Statement() { sqlite3_finalize(_s); }
    explicit operator bool() const { return _s != nullptr; }
    void bind(int i, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is gone when this returns.
        // Parameters count from 1, the columns of text() and integer() from 0.
        sqlite3_bind_text(_s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 n) { sqlite3_bind_int64(_s, i, n); }
    bool row() { return _s && sqlite3_step(_s) == SQLITE_ROW; }
    bool run() { return _s && sqlite3_step(_s) == SQLITE_DONE; }
    void reset() { sqlite3_reset(_s); }
    QString text(int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(_s, i))); }
    qint64 integer(int i) { return sqlite3_column_int64(_s, i); }

private:
    sqlite3_stmt* _s = nullptr;
};

} // namespace

ArtworkCache::ArtworkCache(QString folder, Clock& clock, qint64 maxBytes, QObject* parent)
    : QObject(parent)
    , _folder(std::move(folder))
    , _clock(clock)
    , _maxBytes(maxBytes)
    , _http(new HttpClient(clock, this))
{
    // One thread is what orders the index: a read queued after a store sees it, and the connection
    // needs no lock of its own.
    _index.setMaxThreadCount(1);
    _touchTimer.setSingleShot(true);
    _touchTimer.setInterval(touchBatchMs);
    connect(&_touchTimer, &QTimer::timeout, this, &ArtworkCache::_commitTouches);
    // SQLite creates the file but not its folder.
    QDir().mkpath(_folder);
    const QByteArray path = QDir(_folder).filePath(QStringLiteral("index.sqlite")).toUtf8();
    if (sqlite3_open(path.constData(), &_db) != SQLITE_OK) {
        log().warn(kTag, QStringLiteral("the picture index could not be opened; pictures are fetched every time"));
        // sqlite3_open() usually leaves a handle even when it fails, and that must be closed. The
        // null _db then tells the other methods to do without an index.
        sqlite3_close(_db);
        _db = nullptr;
        return;
    }
    _exec("PRAGMA journal_mode=WAL");
    // The index stays consistent without a flush of the log per commit; a power cut may only
    // forget the last uses and pictures, which are fetched again.
    _exec("PRAGMA synchronous=NORMAL");
    _exec("CREATE TABLE IF NOT EXISTS pictures (url TEXT PRIMARY KEY, file TEXT NOT NULL, "
          "bytes INTEGER NOT NULL, used INTEGER NOT NULL)");
}

ArtworkCache::~ArtworkCache()
{
    // The order matters: queue the last uses, let all queued tasks finish, and only then close the
    // database they work on.
    _commitTouches();
    _index.waitForDone();
    sqlite3_close(_db);
}

// In its turn after what was asked before (a QFuture's result would run a queued task at once,
// on the waiting thread).
template <class F> auto ArtworkCache::_waitOnIndexThread(F f) const
{
    // Blocks the caller until the task has run, which is why the task can borrow these locals by
    // reference. Calling it from the index thread would deadlock, as the task would queue behind
    // its own caller; code already there uses _storedBytes() directly.
    std::promise<std::invoke_result_t<F>> answer;
    std::future<std::invoke_result_t<F>> answered = answer.get_future();
    _index.start([&answer, &f] { answer.set_value(f()); });
    return answered.get();
}

bool ArtworkCache::_exec(const char* sql)
{
    return _db && sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void ArtworkCancel::cancel()
{
    if (_cancelled)
        return;
    _cancelled = true;
    // The callback is moved out before it runs, so it runs at most once and stays alive in the
    // local variable even if the token lets go of it.
    if (auto onCancel = std::exchange(_onCancel, nullptr))
        onCancel();
}

// One request shared by every caller of an address, with the callers still waiting for it.
struct ArtworkCache::Fetch {
    SharedResult<Result<QByteArray>> result;
    // Shared with the running _fetch(), through which load() can cut the request.
    std::shared_ptr<HttpAbort> abort = std::make_shared<HttpAbort>();
    // Counts callers that have not cancelled. A caller without a token is never subtracted, so its
    // request is not cut.
    int waiting = 0;
};

QCoro::Task<Result<QByteArray>> ArtworkCache::load(QString url, std::shared_ptr<ArtworkCancel> cancel)
{
    // The trimmed address is the key everywhere, so "x" and " x " share one request and one file.
    url = url.trimmed();
    if (!artwork::fetchable(url))
        co_return Result<QByteArray>::err(Failures::notFound(QStringLiteral("picture")));
    if (cancel && cancel->isCancelled())
        co_return Result<QByteArray>::err(Failures::unknown(QStringLiteral("cancelled")));
    QPointer<ArtworkCache> self(this);
    // A request on its way is joined at once (a caller that cancelled and asks again keeps it);
    // otherwise the disk is asked first.
    std::shared_ptr<Fetch> fetch = _inFlight.value(url);
    if (!fetch) {
        std::optional<QByteArray> stored = co_await _readIndexed(url);
        if (!self)
            co_return Result<QByteArray>::err(Failures::unknown(QStringLiteral("closed")));
        if (stored)
            co_return Ok{std::move(*stored)};
        if (cancel && cancel->isCancelled())
            co_return Result<QByteArray>::err(Failures::unknown(QStringLiteral("cancelled")));
        // Asked again, because another caller may have started the request while this one waited
        // for the disk.
        fetch = _inFlight.value(url);
    }
    if (!fetch) {
        fetch = std::make_shared<Fetch>();
        fetch->result = SharedResult<Result<QByteArray>>::start(_fetch(url, fetch->abort));
        _inFlight.insert(url, fetch);
    }
    ++fetch->waiting;
    // This caller's own end: the fetch ends, or the caller cancels.
    auto mine = std::make_shared<OneShot>();
    // Stays empty if the caller cancels first; that is how the end of load() tells the two cases
    // apart.
    auto outcome = std::make_shared<std::optional<Result<QByteArray>>>();
    // Everything is passed as a parameter, not captured: the lambda object is a temporary, while
    // parameters are copied into the coroutine's frame and live as long as it does.
    [](SharedResult<Result<QByteArray>> shared, std::shared_ptr<OneShot> mine,
       std::shared_ptr<std::optional<Result<QByteArray>>> outcome) -> QCoro::Task<void> {
        Result<QByteArray> r = co_await shared.result();
        // Stored before complete(), which may resume load() and let it look at the outcome.
        outcome->emplace(std::move(r));
        mine->complete();
    }(fetch->result, mine, outcome);
    if (cancel) {
        // Weak, so that a token kept by its caller does not hold on to the request and its bytes.
        std::weak_ptr<Fetch> weakFetch = fetch;
        // A token has room for one callback: using it for a second load() replaces the first
        // one's.
        cancel->_onCancel = [self, url, weakFetch, mine] {
            auto f = weakFetch.lock();
            if (!self || !f || mine->isDone())
                return;
            mine->complete();
            if (--f->waiting == 0 && !f->result.isDone()) {
                // Nobody waits: cut the request, and let the next caller start afresh. Cut a turn
                // later, so that a caller asking again at once (the picture at its laid-out size)
                // shares the request instead of sending it twice.
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, url, weakFetch] {
                        auto f = weakFetch.lock();
                        if (!self || !f || f->waiting > 0 || f->result.isDone())
                            return;
                        // Removed only if the entry is still this request; a newer one for the
                        // same address must stay.
                        if (self->_inFlight.value(url) == f)
                            self->_inFlight.remove(url);
                        f->abort->abort();
                    },
                    Qt::QueuedConnection);
            }
        };
    }
    co_await *mine;
    if (!outcome->has_value())
        co_return Result<QByteArray>::err(Failures::unknown(QStringLiteral("cancelled")));
    // The first caller to resume removes the entry; for the others the comparison no longer
    // matches.
    if (self && _inFlight.value(url) == fetch)
        _inFlight.remove(url);
    co_return std::move(**outcome);
}

QCoro::Task<Result<QByteArray>> ArtworkCache::_fetch(QString url, std::shared_ptr<HttpAbort> abort)
{
    QPointer<ArtworkCache> self(this);
    HttpRequest request{.url = QUrl(url), .timeoutMs = 30'000, .headerTimeoutMs = 15'000, .maxBodyBytes = maxPictureBytes,
                        .abort = std::move(abort)};
    Result<HttpResponse> response = co_await _http->get(request);
    if (!self)
        co_return Result<QByteArray>::err(Failures::unknown(QStringLiteral("closed")));
    if (response.isErr())
        co_return Result<QByteArray>::err(response.failure());
    // Anything but 200 is a failure, other successful codes included, so only complete answers are
    // stored.
    if (response.value().status != 200)
        co_return Result<QByteArray>::err(Failures::server(response.value().status));
    const QByteArray body = response.value().body;
    // The file is written and flushed on a worker; the index takes it once it is complete.
    const QString name = fileNameFor(url);
    const QString path = QDir(_folder).filePath(name);
    // The task captures copies and not the cache, so it can finish after the cache is gone.
    // QSaveFile puts the file in place only on commit(), so a reader never meets a half-written
    // one.
    QFuture<QString> writing = QtConcurrent::run([path, body]() -> QString {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
            return file.errorString().isEmpty() ? QStringLiteral("not written") : file.errorString();
        return {};
    });
    const QString error = co_await writing;
    if (!self)
        co_return Ok{body};
    // A failed write costs only the stored copy; the caller still gets the picture.
    if (!error.isEmpty())
        log().warn(kTag, QStringLiteral("a picture could not be stored: ") + error);
    else
        _store(url, name, body.size());
    co_return Ok{body};
}

QCoro::Task<std::optional<QByteArray>> ArtworkCache::_readIndexed(QString url)
{
    if (!_db)
        co_return std::nullopt;
    QPointer<ArtworkCache> self(this);
    // A second read is worth it only if a store was queued meanwhile; it then runs behind that
    // store.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto reading = runOn(_index, [this, url] { return _readOnIndexThread(url); });
        std::optional<QByteArray> bytes = co_await std::move(reading);
        if (!self || bytes) {
            if (self)
                _touch(url);
            co_return bytes;
        }
        // Fetched just now, its index entry asked for after this read: that read answers.
        if (!_storing.contains(url))
            break;
    }
    co_return std::nullopt;
}

std::optional<QByteArray> ArtworkCache::_readOnIndexThread(const QString& url)
{
    Statement find(_db, "SELECT file FROM pictures WHERE url = ?1");
    if (!find)
        return std::nullopt;
    find.bind(1, url);
    if (!find.row())
        return std::nullopt;
    QFile file(QDir(_folder).filePath(find.text(0)));
    if (!file.open(QIODevice::ReadOnly)) {
        // The entry outlived its file, so it is dropped; the miss makes load() fetch the picture
        // again.
        Statement forget(_db, "DELETE FROM pictures WHERE url = ?1");
        forget.bind(1, url);
        forget.run();
        return std::nullopt;
    }
    return file.readAll();
}

void ArtworkCache::_touch(const QString& url)
{
    // Several uses of one picture within a batch collapse into the latest time.
    _touches.insert(url, _clock.nowMs());
    // A running timer is not restarted, so steady use cannot put off the batch.
    if (!_touchTimer.isActive())
        _touchTimer.start();
}

void ArtworkCache::_commitTouches()
{
    _touchTimer.stop();
    if (_touches.isEmpty() || !_db)
        return;
    _index.start([this, touches = std::exchange(_touches, {})] { _applyTouches(touches); });
}

void ArtworkCache::_applyTouches(const QHash<QString, qint64>& touches)
{
    if (touches.isEmpty())
        return;
    // One transaction for the batch, instead of a commit for each row.
    _exec("BEGIN");
    Statement touch(_db, "UPDATE pictures SET used = ?2 WHERE url = ?1");
    for (auto it = touches.cbegin(); it != touches.cend(); ++it) {
        touch.bind(1, it.key());
        touch.bind(2, it.value());
        touch.run();
        // A statement must be reset before it can be bound and run again.
        touch.reset();
    }
    _exec("COMMIT");
}

void ArtworkCache::_store(const QString& url, const QString& name, qint64 bytes)
{
    if (!_db)
        return;
    // Set before the task is queued, so that _readIndexed() knows a second read will find the
    // entry.
    _storing.insert(url);
    // The pending uses travel with this task, so their own batch is no longer needed.
    _touchTimer.stop();
    // The last uses so far go first, so that the eviction goes by them.
    _index.start([this, url, name, bytes, used = _clock.nowMs(), touches = std::exchange(_touches, {})] {
        _applyTouches(touches);
        Statement put(_db, "INSERT OR REPLACE INTO pictures (url, file, bytes, used) VALUES (?1, ?2, ?3, ?4)");
        put.bind(1, url);
        put.bind(2, name);
        put.bind(3, bytes);
        put.bind(4, used);
        put.run();
        _evict();
        // The cache outlives this task (its destructor waits for the thread).
        QMetaObject::invokeMethod(this, [this, url] { _storing.remove(url); }, Qt::QueuedConnection);
    });
}

// Runs after each store. With a limit of 100 and pictures of 60, 30 and 40 bytes from oldest to
// newest, the total of 130 drops to 70 once the first is gone, and the loop ends. A single picture
// above the limit is itself removed.
void ArtworkCache::_evict()
{
    qint64 total = _storedBytes();
    while (total > _maxBytes) {
        Statement oldest(_db, "SELECT url, file, bytes FROM pictures ORDER BY used ASC, rowid ASC LIMIT 1");
        if (!oldest.row())
            return;
        const QString url = oldest.text(0);
        // The file goes before its entry: should the deletion below fail, the entry left behind is
        // cleared by the next read of that address.
        QFile::remove(QDir(_folder).filePath(oldest.text(1)));
        total -= oldest.integer(2);
        Statement drop(_db, "DELETE FROM pictures WHERE url = ?1");
        drop.bind(1, url);
        // Stops here, since the same row would otherwise be chosen again.
        if (!drop.run())
            return;
    }
}

// Counts what is stored once all tasks queued so far have run, and blocks the caller until then.
int ArtworkCache::indexedCount() const
{
    return _waitOnIndexThread([this] {
        Statement count(_db, "SELECT COUNT(*) FROM pictures");
        return count.row() ? int(count.integer(0)) : 0;
    });
}

qint64 ArtworkCache::storedBytes() const
{
    return _waitOnIndexThread([this] { return _storedBytes(); });
}

// For the index thread only; storedBytes() is the way in from elsewhere. SUM over an empty table
// is NULL, which COALESCE turns into 0.
qint64 ArtworkCache::_storedBytes() const
{
    Statement sum(_db, "SELECT COALESCE(SUM(bytes), 0) FROM pictures");
    return sum.row() ? sum.integer(0) : 0;
}

} // namespace tavrin
