/*
 * Keeps one profile's list of offline films and episodes and fetches them over HTTP one at a time,
 * oldest first, passing over those that wait for a retry. load reads the saved list and start
 * allows transfers; _pump picks the next queued entry, _run sees it through to its new state, and
 * _transfer does the request and the partial file. Pausing or holding the running entry marks its
 * Transfer with a stop reason, and _run settles the state. Saves go through a chain of writes.
 * Coroutines that use the manager after a wait hold a QPointer, since it can be destroyed
 * meanwhile.
 */
#include "data/downloads/download_manager.h"

#include "core/async.h"
#include "core/json.h"
#include "core/log.h"
#include "core/redact.h"
#include "data/downloads/part_file_writer.h"
#include "data/store/local_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tavrin {

namespace {

const QString kTag = QStringLiteral("downloads");

// One folder name under "downloads": never empty, "." or "..", so that it is always a child of
// that folder and never the folder itself or its parent.
QString folderNameFor(const QString& profileId)
{
    // An empty stem becomes "_" and ".." becomes "__": the name keeps its length but loses its
    // special meaning to the file system.
    QString name = LocalStore::fileStem(profileId);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QString(qMax<qsizetype>(1, name.size()), QLatin1Char('_'));
    return name;
}

// The bytes of the first and last position and the whole size of "bytes 100-199/1000".
struct ContentRange {
    std::optional<qint64> start;
    std::optional<qint64> size;
};

ContentRange parseContentRange(const QByteArray& header)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*bytes\s+(?:(\d+)-(\d+)|\*)\s*/\s*(\d+|\*)\s*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    ContentRange out;
    const auto m = re.match(QString::fromLatin1(header));
    if (!m.hasMatch())
        return out;
    bool ok = false;
    if (m.capturedLength(1) > 0) {
        const qint64 start = m.captured(1).toLongLong(&ok);
        // A number too large for qint64 leaves the field unset, so callers treat it like one the
        // server did not give.
        if (ok)
            out.start = start;
    }
    const qint64 size = m.captured(3).toLongLong(&ok);
    if (ok && size > 0)
        out.size = size;
    return out;
}

// An error page or an API answer in place of the media file.
bool isNotMedia(const QByteArray& contentType)
{
    // Parameters are cut off before comparing: "text/html; charset=utf-8" is judged as
    // "text/html". A missing type counts as media, so a server that names none can still deliver.
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    return type.startsWith("text/") || type == "application/json" || type == "application/xml";
}

// Removes a file or a link; a missing one is no error. errno on failure, else 0.
int unlinkFile(const QString& path)
{
    // unlink acts on a link itself and leaves its target alone.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

QString osText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// How one answer was judged, and what of it went to the partial file.
struct BodyFile {
    // none means no response head was judged; writing means the body goes to the partial file. The
    // other three end the exchange on purpose, and _transfer decides afterwards what each leads
    // to.
    enum class Verdict { none, writing, refused, restart, rangeAnswer };

    Verdict verdict = Verdict::none;
    int status = 0;
    qint64 start = 0;    // where this answer's bytes begin in the file
    qint64 received = 0; // bytes of the file so far, this answer's handed to the writer
    std::optional<qint64> total;
};

// Returned by the handlers to break off an exchange. The real reason stands in the verdict, the
// stop reason or the writer's error, and _transfer looks at those before it looks at this failure.
Failure abortedHere() { return Failures::network(QStringLiteral("transfer ended by the downloads manager")); }

} // namespace

// State of one running transfer, shared by _run, _transfer and whoever stops it. A caller that
// waits for the end keeps its own shared_ptr, because _run resets _current before it completes
// done.
struct DownloadManager::Transfer {
    QString id;
    std::unique_ptr<HttpClient> client;
    std::optional<Stop> stop; // the first reason sticks
    OneShot done;

    void cancel(Stop reason)
    {
        if (!stop)
            stop = reason;
        // There is no client yet while the partial file is being prepared. _transfer therefore
        // checks stop again once it has made one.
        if (client)
            client->close();
    }
    void finish() { done.complete(); }
};

struct DownloadManager::Error {
    enum class Kind {
        refused,    // the answer cannot be the media file
        file,       // the disk refused
        timeout,    // nothing arrived for too long
        connection, // the connection failed or broke
        network,    // the transfer came out wrong: try again
        other,      // anything unexpected
    };
    Kind kind = Kind::other;
    int status = 0;
    std::optional<int> osCode;
    QString text;
};

// Neither completed nor an error means that the transfer was stopped or the manager is gone. _run
// turns that pair into an error when no stop reason is set.
struct DownloadManager::Outcome {
    bool completed = false;
    std::optional<Error> error;
};

// The index key is made from the member _profileId, since the parameter has been moved from by
// then; this needs _profileId to be declared before _indexKey.
DownloadManager::DownloadManager(QString profileId, QString root, DownloadSource source,
                                 std::shared_ptr<LocalStore> store, Clock& clock, QObject* parent)
    : QObject(parent), _profileId(std::move(profileId)), _root(std::move(root)), _indexKey(indexKey(_profileId)),
      _source(std::move(source)), _store(std::move(store)), _clock(clock)
{
    // The chain starts out completed, otherwise the first save would wait forever for a write
    // before it.
    _saveChain.complete();
}

DownloadManager::~DownloadManager() { dispose(); }

QString DownloadManager::rootIn(const QString& appSupportFolder, const QString& profileId)
{
    // absolutePath makes the root independent of later changes to the working directory.
    return QDir(appSupportFolder).absolutePath() + QStringLiteral("/downloads/") + folderNameFor(profileId);
}

QCoro::Task<QString> DownloadManager::rootFor(QString profileId)
{
    co_return rootIn(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), profileId);
}

// Static, so it works for a profile without a manager. Failures on the disk are logged and do not
// keep the saved list from being removed. A running manager of the same profile has to be stopped
// first, or it would write its files and list again.
QCoro::Task<void> DownloadManager::deleteAll(std::shared_ptr<LocalStore> store, QString profileId)
{
    // The store lives in the "data" folder of the application-support folder.
    const QString appSupport = QFileInfo(store->folder()).absolutePath();
    // Both sides of the later comparison go through cleanPath, so that a doubled slash or a "."
    // does not make equal folders look different.
    const QString downloads = QDir::cleanPath(appSupport + QStringLiteral("/downloads"));
    const QString root = rootIn(appSupport, profileId);
    const QFileInfo info(root);
    // Only ever a direct child of the downloads folder; a link is removed, never followed.
    const bool child = QDir::cleanPath(info.absolutePath()) == downloads && info.fileName() != QLatin1String(".")
        && info.fileName() != QLatin1String("..") && !info.fileName().isEmpty();
    if (!child) {
        log().error(QStringLiteral("downloads.deleteAll"), QStringLiteral("refused to delete ") + root);
    } else if (info.isSymLink()) {
        // The link test stands before isDir because isDir follows links: a link to a folder would
        // otherwise be taken for the folder itself.
        if (const int code = unlinkFile(root))
            log().error(QStringLiteral("downloads.deleteAll"), QStringLiteral("could not delete %1: %2").arg(root, osText(code)));
    } else if (info.isDir()) {
        if (!QDir(root).removeRecursively())
            log().error(QStringLiteral("downloads.deleteAll"), QStringLiteral("could not delete ") + root);
    }
    auto removal = store->remove(indexKey(profileId));
    co_await std::move(removal);
}

// ---- list and listeners ----

int DownloadManager::_indexOf(const QString& id) const
{
    for (int i = 0; i < _entries.size(); ++i)
        if (_entries[i].id() == id)
            return i;
    return -1;
}

// Swaps in a changed copy at the same position, so the order of the queue stays. An id no longer
// in the list is ignored, which lets late progress reports arrive after a removal. Callers
// announce and save the change themselves.
void DownloadManager::_replace(const QString& id, const DownloadEntry::Change& change)
{
    const int i = _indexOf(id);
    if (i >= 0)
        _entries[i] = _entries[i].copyWith(change);
}

void DownloadManager::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

void DownloadManager::_changed()
{
    _notify();
    _save();
}

namespace {

// Takes the store, key and document by value and uses nothing of the manager, so a write under way
// can finish after the manager is destroyed.
QCoro::Task<void> writeIndexAfter(std::shared_ptr<LocalStore> store, QString key, boost::json::value doc, OneShot previous,
                                  OneShot mine)
{
    auto waitPrevious = previous.operator co_await();
    co_await waitPrevious;
    auto write = store->write(key, std::move(doc));
    const VoidResult result = co_await std::move(write);
    if (result.isErr())
        log().warn(QStringLiteral("downloads"), QStringLiteral("could not save the list of downloads"));
    // Completed after a failed write too; otherwise each later save would wait on this one without
    // end.
    mine.complete();
}

} // namespace

QCoro::Task<void> DownloadManager::_saveAndWait()
{
    // The list is copied into JSON here, at the time of the call, and not when the write's turn
    // comes. Later changes to _entries thus belong to a later save.
    boost::json::array items;
    for (const auto& e : _entries)
        items.push_back(e.toJson());
    boost::json::object doc;
    doc["items"] = std::move(items);
    // Writes go one after another, in call order.
    OneShot previous = _saveChain;
    OneShot mine;
    // The new link goes in before the write starts: with saves A, B and C, B waits for A and C for
    // B, so the newest list is written last.
    _saveChain = mine;
    return writeIndexAfter(_store, _indexKey, boost::json::value(std::move(doc)), previous, mine);
}

void DownloadManager::_save()
{
    // Once disposed, the owner's final writes may be over: nothing may write after them.
    if (_disposed)
        return;
    auto write = _saveAndWait();
    Q_UNUSED(write); // runs on by itself
}

// ---- index ----

QCoro::Task<void> DownloadManager::load()
{
    // The read can outlast the manager, so self is tested before any member is touched again.
    QPointer<DownloadManager> self(this);
    auto store = _store;
    auto read = store->read(_indexKey);
    const std::optional<boost::json::value> doc = co_await std::move(read);
    if (!self || _disposed)
        co_return;
    _entries.clear();
    if (doc) {
        for (const Json& item : Json(*doc).objects("items")) {
            auto entry = DownloadEntry::fromJson(item.raw(), _clock.get());
            // Unreadable items are skipped one by one and the first of two equal ids wins, because
            // lookups by id expect a single match.
            if (!entry || _indexOf(entry->id()) >= 0)
                continue;
            _entries.append(_reconcile(*entry));
        }
    }
    // _pump does nothing until this is set. Loading does not pump by itself, so start belongs
    // after load has finished.
    _loaded = true;
    _notify();
}

// The disk is believed over the saved numbers, which can lag behind because progress is saved only
// now and then.
DownloadEntry DownloadManager::_reconcile(const DownloadEntry& entry) const
{
    if (entry.state() == DownloadState::done) {
        const QFileInfo file(fileFor(entry));
        if (file.isFile())
            return entry.copyWith({.received = file.size(), .total = file.size()});
        // The finished file has gone. The entry becomes paused, not queued, so a large download
        // does not begin again unasked.
        return entry.copyWith({.state = DownloadState::paused, .received = 0});
    }
    const QFileInfo part(_partFor(entry));
    // With a saved count of 300 and a partial file of 500 bytes the entry shows 500. The known
    // total is kept, since _transfer compares it with the server's answer on resuming.
    DownloadEntry out = entry.copyWith({.received = part.isFile() ? part.size() : 0});
    if (entry.state() == DownloadState::downloading)
        out = out.copyWith({.state = DownloadState::queued});
    return out;
}

// ---- lifecycle ----

void DownloadManager::start()
{
    if (_disposed)
        return;
    _running = true;
    _pump();
}

QCoro::Task<void> DownloadManager::stop()
{
    QPointer<DownloadManager> self(this);
    // Cleared before the transfer is cancelled, so that the _pump at the end of _run does not
    // start the next entry.
    _running = false;
    _cancelAllRetryTimers();
    if (auto transfer = _current) {
        transfer->cancel(Stop::shutdown);
        auto ended = transfer->done.operator co_await();
        co_await ended;
        if (!self)
            co_return;
    }
    // Saved after the transfer has ended. This calls _saveAndWait directly, so the caller can wait
    // until the list has been written, along with the saves before it.
    auto save = _saveAndWait();
    co_await std::move(save);
}

// The variant of stop that does not wait, also used by the destructor. Calling it twice is
// harmless, and there is no way back: start and add do nothing afterwards.
void DownloadManager::dispose()
{
    if (_disposed)
        return;
    // Set before the transfer is cancelled, so that _run leaves the list alone and neither
    // notifies nor saves when it comes to its end.
    _disposed = true;
    _running = false;
    _cancelAllRetryTimers();
    if (_current)
        _current->cancel(Stop::shutdown);
    disconnect(this, &DownloadManager::changed, nullptr, nullptr);
}

// ---- queries ----

QList<DownloadEntry> DownloadManager::entries() const
{
    QList<DownloadEntry> out;
    out.reserve(_entries.size());
    // _entries runs from oldest to newest, which is the download order; the copy given out is
    // reversed, newest first.
    for (auto it = _entries.crbegin(); it != _entries.crend(); ++it)
        out.append(*it);
    return out;
}

std::optional<DownloadEntry> DownloadManager::entryFor(const QString& id) const
{
    const int i = _indexOf(id);
    return i >= 0 ? std::optional<DownloadEntry>(_entries[i]) : std::nullopt;
}

// Adds up the counts in the list without asking the disk, so it is as current as the last progress
// report.
qint64 DownloadManager::bytesOnDisk() const
{
    qint64 sum = 0;
    for (const auto& e : _entries)
        sum += e.received();
    return sum;
}

QString DownloadManager::fileFor(const DownloadEntry& entry) const
{
    // Separate folders keep a film and an episode with the same stream identity and extension from
    // sharing a file.
    return _root + (entry.isMovie() ? QStringLiteral("/movie/") : QStringLiteral("/episode/")) + entry.fileName();
}

std::optional<QString> DownloadManager::playableFile(const QString& id) const
{
    const auto entry = entryFor(id);
    if (!entry || entry->state() != DownloadState::done)
        return std::nullopt;
    const QString file = fileFor(*entry);
    // The state alone is not enough, as the file can have been deleted from outside since the list
    // was loaded.
    return QFileInfo(file).isFile() ? std::optional<QString>(file) : std::nullopt;
}

// ---- user actions ----

QCoro::Task<void> DownloadManager::add(DownloadEntry entry)
{
    // Adding an id that is already listed changes nothing, even if that entry is paused or failed;
    // resume is the way to restart it.
    if (_disposed || _indexOf(entry.id()) >= 0)
        co_return;
    _entries.append(entry.copyWith(
        {.state = DownloadState::queued, .received = 0, .clearTotal = true, .clearProblem = true}));
    log().info(kTag, QStringLiteral("queued ") + entry.id());
    _changed();
    _pump();
}

QCoro::Task<void> DownloadManager::pause(QString id)
{
    const auto entry = entryFor(id);
    if (!entry || (entry->state() != DownloadState::queued && entry->state() != DownloadState::downloading))
        co_return;
    // A queued entry may be waiting for a retry, and its timer must not outlive the pause.
    _cancelRetryTimer(id);
    if (_current && _current->id == id) {
        // The state is not set here: _run sees the stop reason and writes paused, or done if the
        // file was finished first. Waiting for done means that the writer has closed the partial
        // file when pause returns.
        auto transfer = _current;
        transfer->cancel(Stop::paused);
        auto ended = transfer->done.operator co_await();
        co_await ended;
        co_return;
    }
    _replace(id, {.state = DownloadState::paused});
    _changed();
}

QCoro::Task<void> DownloadManager::resume(QString id)
{
    const auto entry = entryFor(id);
    if (!entry || (entry->state() != DownloadState::paused && entry->state() != DownloadState::failed))
        co_return;
    // A resumed entry gets the full number of retries again. Its partial file and byte count stay,
    // so the transfer continues where it ended.
    _retryCounts.remove(id);
    _replace(id, {.state = DownloadState::queued, .clearProblem = true});
    _changed();
    _pump();
}

QCoro::Task<void> DownloadManager::remove(QString id)
{
    if (_indexOf(id) < 0)
        co_return;
    QPointer<DownloadManager> self(this);
    _cancelRetryTimer(id);
    _retryCounts.remove(id);
    if (_current && _current->id == id) {
        // The transfer has to end first, because until then its writer can still have the partial
        // file open or be renaming it.
        auto transfer = _current;
        transfer->cancel(Stop::removed);
        auto ended = transfer->done.operator co_await();
        co_await ended;
        if (!self)
            co_return;
    }
    // Looked up again, since the list can have changed during the wait, for instance through a
    // second remove of the same id.
    const int i = _indexOf(id);
    if (i < 0)
        co_return;
    const DownloadEntry entry = _entries.takeAt(i);
    // Either file may be missing, which unlinkFile accepts. A file that cannot be deleted is only
    // logged; the entry leaves the list all the same.
    for (const QString& path : {fileFor(entry), _partFor(entry)})
        if (const int code = unlinkFile(path))
            log().error(QStringLiteral("downloads.delete"), QStringLiteral("could not delete %1: %2").arg(path, osText(code)));
    log().info(kTag, QStringLiteral("removed ") + id);
    _changed();
    _pump();
}

// Suspends transfers until each token handed out has been released. The running transfer goes back
// to queued and keeps its partial file, so it resumes from there.
DownloadManager::HoldToken DownloadManager::hold()
{
    const HoldToken token = ++_nextHold;
    _holds.insert(token);
    if (_current)
        _current->cancel(Stop::held);
    _notify();
    return token;
}

void DownloadManager::release(HoldToken token)
{
    // An unknown token, or one released twice, has no effect and cannot lift another caller's
    // hold. With two holds, the first release still pumps, but _pump returns because one is left.
    if (!_holds.remove(token))
        return;
    _notify();
    _pump();
}

// ---- transfers ----

void DownloadManager::_pump()
{
    // Safe to call after any change: it starts something only if all conditions hold, and a set
    // _current limits it to one transfer.
    if (_disposed || !_running || !_loaded || _current)
        return;
    if (!_holds.isEmpty())
        return;
    for (const auto& e : _entries) {
        // An entry with a retry timer is passed over, so a failing download does not block those
        // behind it.
        if (e.state() == DownloadState::queued && !_retryTimers.contains(e.id())) {
            // _run takes the entry by value because it replaces the list's copy at once. It sets
            // _current before its first wait, so a nested _pump starts nothing, and the return
            // leaves the loop over the changed list.
            auto run = _run(e);
            Q_UNUSED(run); // runs on by itself
            return;
        }
    }
}

QCoro::Task<void> DownloadManager::_run(DownloadEntry entry)
{
    QPointer<DownloadManager> self(this);
    const QString id = entry.id();
    auto transfer = std::make_shared<Transfer>();
    transfer->id = id;
    _current = transfer;
    _replace(id, {.state = DownloadState::downloading, .clearProblem = true});
    _changed();

    Outcome outcome;
    try {
        auto work = _transfer(entry, transfer);
        outcome = co_await std::move(work);
    } catch (const std::exception& e) {
        // An exception becomes an ordinary error, so that the steps below still run and nobody
        // waits on done forever.
        outcome = Outcome{false, Error{Error::Kind::other, 0, std::nullopt, QString::fromUtf8(e.what())}};
    } catch (...) {
        outcome = Outcome{false, Error{Error::Kind::other, 0, std::nullopt, QStringLiteral("unknown exception")}};
    }
    // Released before done is completed, so that whoever waits for the end finds no current
    // transfer. The comparison leaves a different transfer's slot alone.
    if (self && _current == transfer)
        _current.reset();
    transfer->finish();
    if (!self || _disposed)
        co_return; // the next load turns "downloading" into "queued"

    // Ensures that an unfinished transfer without a stop reason has an error, which the
    // dereference for _onError further down relies on.
    if (!outcome.completed && !outcome.error && !transfer->stop)
        outcome.error = Error{Error::Kind::network, 0, std::nullopt, QStringLiteral("the transfer ended early")};
    if (outcome.error && !transfer->stop) {
        const Error& e = *outcome.error;
        log().warn(kTag, id + QStringLiteral(" stopped: ") + _describe(e));
        // Timeouts and lost connections are everyday events and stay at the warning above. The
        // other kinds are logged with their full text, which passes through redact first.
        if (e.kind != Error::Kind::timeout && e.kind != Error::Kind::connection)
            log().error(QStringLiteral("downloads.transfer"), redact(e.text));
    }

    if (transfer->stop != Stop::removed && _indexOf(id) >= 0) {
        // Completion is tested before the stop reason: if a pause arrives while the finished file
        // is being renamed, the entry still becomes done.
        if (outcome.completed) {
            const QFileInfo file(fileFor(entry));
            // The size is read from the disk, because the server may never have named a total.
            const qint64 length = file.isFile() ? file.size() : 0;
            _retryCounts.remove(id);
            _replace(id, {.state = DownloadState::done, .received = length, .total = length, .clearProblem = true});
            log().info(kTag, QStringLiteral("finished %1 (%2)").arg(id, formatBytes(length)));
        } else if (transfer->stop == Stop::paused) {
            _replace(id, {.state = DownloadState::paused});
        } else if (transfer->stop == Stop::held || transfer->stop == Stop::shutdown) {
            _replace(id, {.state = DownloadState::queued});
        } else {
            _onError(id, *outcome.error);
        }
    }
    _changed();
    _pump();
}

QCoro::Task<DownloadManager::Outcome> DownloadManager::_transfer(DownloadEntry entry, std::shared_ptr<Transfer> transfer)
{
    using Verdict = BodyFile::Verdict;
    QPointer<DownloadManager> self(this);
    const QString id = entry.id();
    const QString finalPath = fileFor(entry);
    const QString partPath = _partFor(entry);
    auto fileError = [](int code, const QString& text) {
        return Outcome{false, Error{Error::Kind::file, 0, code, text}};
    };
    auto networkError = [](const QString& text) { return Outcome{false, Error{Error::Kind::network, 0, std::nullopt, text}}; };

    // Files and folders are the writer's: its thread does every call on the disk.
    // Progress counts what is on disk: the writer tells how much of this answer it wrote.
    auto writeFailed = std::make_shared<bool>(false);
    // Bytes in the file before this answer. With a base of 1000 and 200 written, the reported
    // progress is 1200. It is shared because the head handler sets it later, once for each
    // request.
    auto writeBase = std::make_shared<qint64>(0);
    auto writer = std::make_unique<PartFileWriter>(
        [self, transfer, id, writeBase](qint64 written) {
            if (self && !transfer->stop)
                self->_progress(id, *writeBase + written);
        },
        [writeFailed](PartFileWriter::FileError) { *writeFailed = true; });
    auto preparing = writer->prepare(partPath);
    const PartFileWriter::Prepared prepared = co_await std::move(preparing);
    if (!self)
        co_return Outcome{};
    if (prepared.error)
        co_return fileError(prepared.error->code, prepared.error->text);
    // The size on disk decides where to continue, not the count in the entry.
    qint64 offset = prepared.existingSize;
    std::optional<qint64> knownTotal = entry.total();

    const DownloadRequest source = _source(entry);
    transfer->client = std::make_unique<HttpClient>(_clock.get());
    // Catches a cancel that came during the preparation, when there was no client to close.
    if (transfer->stop)
        co_return Outcome{};

    // A second request only when the partial file had to start again from zero.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each request gets its own record, so nothing judged about the first answer carries over
        // to the second.
        auto body = std::make_shared<BodyFile>();
        *writeFailed = false;
        HttpRequest request{source.url, source.headers};
        request.connectTimeoutMs = connectTimeoutMs;
        request.headerTimeoutMs = headerWaitMs;
        request.gapTimeoutMs = gapTimeoutMs;
        // Ranges, lengths and the partial file all count bytes of the plain file; a compressed
        // body would not line up with them.
        request.identityEncoding = true;
        // Positions count from zero: with 1000 bytes on disk the next one is number 1000, so
        // "bytes=1000-" asks for the rest.
        if (offset > 0)
            request.headers.emplaceBack("Range", "bytes=" + QByteArray::number(offset) + '-');

        // The handlers borrow the writer, which this coroutine owns until the exchange has ended
        // and the file is closed.
        PartFileWriter& writerRef = *writer;
        HttpClient::HeadHandler onHead = [self, transfer, body, offset, knownTotal, partPath, id, writeBase, &writerRef](const HttpResponse& head)
            -> std::optional<Failure> {
            if (transfer->stop)
                return abortedHere();
            body->status = head.status;
            const qint64 length = head.contentLength();
            if (head.status == 200) {
                // A plain 200 carries the whole file even if a range was asked for, so writing
                // begins at zero and replaces what was there.
                body->start = 0;
                if (length > 0)
                    body->total = length;
            } else if (head.status == 206) {
                // With offset 1000, "bytes 1000-4999/5000" continues the file with total 5000. If
                // the size is "*", a content length of 4000 gives the same total, 1000 + 4000. An
                // answer starting at 0 is accepted as the whole file from the beginning.
                const ContentRange range = parseContentRange(head.header("Content-Range"));
                // Bytes are only ever appended where they belong: an answer that starts
                // elsewhere (or does not say where) cannot continue the partial file.
                if (range.start == offset || (!range.start && offset == 0))
                    body->start = offset;
                else if (range.start == 0)
                    body->start = 0;
                else {
                    // Breaks off before the writer opens the file, so the handler itself changes
                    // nothing on the disk; the deletion follows after the exchange.
                    body->verdict = Verdict::restart;
                    return abortedHere();
                }
                if (range.size)
                    body->total = range.size;
                else if (length > 0)
                    body->total = body->start + length;
                // A size other than the one the partial file began with: the file changed.
                if (body->start > 0 && knownTotal && body->total && *body->total != *knownTotal) {
                    body->verdict = Verdict::restart;
                    return abortedHere();
                }
            } else if (head.status == 416) {
                // The asked range lies outside the file. That happens when the partial file is
                // already complete, or when the server's file has become shorter, so the judgement
                // waits until the sizes can be compared.
                body->verdict = Verdict::rangeAnswer;
                body->total = parseContentRange(head.header("Content-Range")).size;
                return abortedHere();
            } else {
                body->verdict = Verdict::refused;
                return abortedHere();
            }
            // Checked before the file is opened, so an error page sent with status 200 does not
            // overwrite a good partial file.
            if (isNotMedia(head.header("Content-Type"))) {
                body->verdict = Verdict::refused;
                return abortedHere();
            }
            // The flag is true only if the answer continues existing bytes.
            writerRef.open(partPath, body->start > 0);
            *writeBase = body->start;
            body->verdict = Verdict::writing;
            body->received = body->start;
            if (self) {
                // Published before the first data arrives, so the list shows the right starting
                // point. An answer without a total clears the old one, which would give a wrong
                // fraction.
                self->_replace(id, {.received = body->start, .total = body->total, .clearTotal = !body->total});
                self->_notify();
            }
            return std::nullopt;
        };
        HttpClient::DataHandler onData = [transfer, body, writeFailed, &writerRef](QByteArrayView piece) -> std::optional<Failure> {
            // After a disk error there is no use in fetching more; the writer's close reports the
            // error itself.
            if (transfer->stop || body->verdict != Verdict::writing || *writeFailed)
                return abortedHere();
            writerRef.write(piece);
            // Counts bytes handed over, which can run ahead of the disk. It serves the test for a
            // complete body, while the visible progress follows the writer.
            body->received += piece.size();
            return std::nullopt;
        };

        auto exchange = transfer->client->stream(std::move(request), std::move(onHead), std::move(onData));
        const Result<HttpResponse> result = co_await std::move(exchange);
        // Everything handed over reaches the file before anything else looks at it.
        auto closing = writer->close();
        const PartFileWriter::Closed closed = co_await std::move(closing);
        // Tested after the close, so a stopped transfer too has let go of its file before pause or
        // remove goes on.
        if (!self || transfer->stop)
            co_return Outcome{}; // the partial file stays for a later resume
        // The disk error comes before the exchange's result, which after a failed write is merely
        // the handler's own abort.
        if (closed.error && body->verdict == Verdict::writing) {
            // What the disk did not take is not on disk.
            self->_replace(id, {.received = body->start + closed.written});
            co_return fileError(closed.error->code, closed.error->text);
        }

        // The verdict is judged before the result, because a deliberate abort also makes the
        // result an error. In the other order a refused answer would pass for a lost connection
        // and be retried.
        switch (body->verdict) {
        case Verdict::refused:
            co_return Outcome{false, Error{Error::Kind::refused, body->status, std::nullopt,
                                           QStringLiteral("the server answered %1").arg(body->status)}};
        case Verdict::restart: {
            auto unlinking = writer->unlink(partPath);
            if (const int code = co_await std::move(unlinking))
                co_return fileError(code, QStringLiteral("cannot delete the partial file: ") + osText(code));
            // A request from zero has no partial data to give up, so asking again at once would
            // not help; the retry delay applies instead.
            if (offset == 0)
                co_return networkError(QStringLiteral("the server sent another part of the file"));
            log().info(kTag, id + QStringLiteral(" starts again: the server's answer does not continue the partial file"));
            offset = 0;
            // The old total belonged to the discarded data; the next answer may name another.
            knownTotal.reset();
            continue;
        }
        case Verdict::rangeAnswer: {
            // Complete only when the partial file has exactly the size the server still names.
            if (offset > 0 && knownTotal && offset == *knownTotal && (!body->total || *body->total == offset)) {
                auto renaming = writer->rename(partPath, finalPath);
                if (const int code = co_await std::move(renaming))
                    co_return fileError(code, QStringLiteral("cannot rename the partial file: ") + osText(code));
                co_return Outcome{true, std::nullopt};
            }
            auto unlinking = writer->unlink(partPath);
            if (const int code = co_await std::move(unlinking))
                co_return fileError(code, QStringLiteral("cannot delete the partial file: ") + osText(code));
            // A network error leads to a retry, which starts from zero now that the partial file
            // is gone.
            co_return networkError(QStringLiteral("range not satisfiable"));
        }
        case Verdict::none:
        case Verdict::writing:
            break;
        }
        // A broken connection keeps the partial file, and the retry asks for the remaining range.
        if (result.isErr()) {
            const Failure& f = result.failure();
            const auto kind = f.kind == FailureKind::timeout ? Error::Kind::timeout : Error::Kind::connection;
            co_return Outcome{false, Error{kind, 0, std::nullopt, f.cause.value_or(f.message)}};
        }
        if (body->verdict != Verdict::writing)
            co_return networkError(QStringLiteral("no answer"));
        // Without a total, a clean end of the body counts as the end of the file.
        if (body->total && body->received < *body->total)
            co_return networkError(QStringLiteral("connection closed before the end"));
        // The old final file, if any, is replaced in one step.
        auto renaming = writer->rename(partPath, finalPath);
        if (const int code = co_await std::move(renaming))
            co_return fileError(code, QStringLiteral("cannot rename the partial file: ") + osText(code));
        co_return Outcome{true, std::nullopt};
    }
    co_return networkError(QStringLiteral("the server sent another part of the file"));
}

// Updates the entry on each report, but limits announcements and saves with a separate clock for
// each. A skipped save costs little, because _reconcile takes the size from the partial file on
// the next load.
void DownloadManager::_progress(const QString& id, qint64 received)
{
    _replace(id, {.received = received});
    const qint64 now = _clock.get().nowMs();
    if (now - _lastNotifyMs >= progressNotifyMs) {
        _lastNotifyMs = now;
        _notify();
    }
    if (now - _lastSaveMs >= progressSaveMs) {
        _lastSaveMs = now;
        _save();
    }
}

// Decides between another try and a final failure. Timeouts, lost connections, wrong transfers and
// unexpected errors count as network and are retried; a refusal or a disk error fails at once.
void DownloadManager::_onError(const QString& id, const Error& error)
{
    DownloadProblem problem = DownloadProblem::network;
    if (error.kind == Error::Kind::refused)
        problem = DownloadProblem::refused;
    else if (error.kind == Error::Kind::file) {
        const int code = error.osCode.value_or(0);
        // An exhausted disk quota is reported like a full disk.
        problem = (code == ENOSPC || code == EDQUOT) ? DownloadProblem::noSpace : DownloadProblem::storage;
    }
    if (problem == DownloadProblem::network) {
        const int count = _retryCounts.value(id) + 1;
        _retryCounts.insert(id, count);
        // The first failure has count 1 and waits retryDelaysMs[0]. With a table of n delays,
        // failure n + 1 falls through to failed.
        if (count <= int(std::size(retryDelaysMs))) {
            // Stays queued for the user to see, while the timer entry keeps _pump from picking it
            // early.
            _replace(id, {.state = DownloadState::queued});
            QPointer<DownloadManager> self(this);
            _cancelRetryTimer(id);
            _retryTimers.insert_or_assign(id, ScopedTimer(_clock, retryDelaysMs[count - 1], [self, id] {
                if (!self)
                    return;
                // Erased before pumping, because _pump passes over ids that still have a timer.
                self->_retryTimers.erase(id);
                self->_pump();
            }));
            return;
        }
    }
    // A final failure forgets the count, so a later attempt starts with the first delay again.
    _retryCounts.remove(id);
    _replace(id, {.state = DownloadState::failed, .problem = problem});
}

// Leaves _retryCounts alone; resume and remove reset the count themselves.
void DownloadManager::_cancelRetryTimer(const QString& id)
{
    _retryTimers.erase(id);
}

void DownloadManager::_cancelAllRetryTimers()
{
    _retryTimers.clear();
}

// Wording for the warning log by kind of error. Network texts are fixed phrases from this file and
// are used as they are; texts from outside are left to the redacted log entry in _run.
QString DownloadManager::_describe(const Error& e)
{
    using Kind = Error::Kind;
    switch (e.kind) {
    case Kind::refused: return QStringLiteral("the server answered %1").arg(e.status);
    case Kind::file:
        return QStringLiteral("could not write (%1)").arg(e.osCode ? QString::number(*e.osCode) : QStringLiteral("no code"));
    case Kind::timeout: return QStringLiteral("no data for too long");
    case Kind::connection: return QStringLiteral("connection lost");
    case Kind::network: return e.text;
    case Kind::other: return QStringLiteral("unexpected error");
    }
    return e.text;
}

} // namespace tavrin
