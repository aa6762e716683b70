/*
 * Stores JSON documents as gzip files, one per key, and keeps writes and deletions that touch the
 * same key in call order. The free functions up front do the blocking file work on QtConcurrent
 * workers and report back by value; the LocalStore coroutines decide when each job may start, then
 * log or return its outcome. A write announces itself in _pending and a deletion in _deletions,
 * and each waits for what it finds there. Both are used without a lock, so calls to one store
 * belong on one thread. DocumentCache adds a time stamp to lists on top of this.
 */
#include "data/store/local_store.h"

#include "core/durable_file.h"
#include "core/gzip.h"
#include "core/json.h"
#include "core/log.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <string_view>

namespace tavrin {
namespace {

// Shared by every store in the process, so two scratch names for one file differ even when the
// clock reads the same microsecond twice.
std::atomic<quint64> scratchCounter{0};

// Everything runWrite needs, held by value, so that the worker never reaches into the store or the
// caller's frame.
struct WriteJob {
    QString scratch, file, backup;
    boost::json::value data;
    bool keepBackup = false;
};

// Returns the error text, empty for success. The new bytes are complete in the scratch file before
// the old document is touched, so a failure to serialise, compress or write leaves the old
// document and its backup as they were.
QString runWrite(WriteJob job)
{
    QString error;
    try {
        const std::string text = serializeJson(job.data);
        const QByteArray bytes = gzipCompress(QByteArrayView(text.data(), qsizetype(text.size())));
        error = writeFileSynced(job.scratch, bytes);
        // The backup is made by renaming the current document, so between this rename and the next
        // no main file exists. If the run ends there, read() still finds the old document under
        // the backup name.
        if (error.isEmpty() && job.keepBackup && QFileInfo::exists(job.file))
            error = renameOver(job.file, job.backup);
        if (error.isEmpty()) {
            error = renameOver(job.scratch, job.file);
            // A power cut may otherwise undo the rename although the bytes are on disk.
            if (error.isEmpty())
                syncFolder(QFileInfo(job.file).absolutePath());
        }
    } catch (const std::exception& e) {
        // Serialising and compressing may throw, for lack of memory for instance; as text the
        // problem takes the same way back to write() as a file error.
        error = QString::fromUtf8(e.what());
    }
    // Never leave a scratch file behind, whatever happened.
    if (QFileInfo::exists(job.scratch))
        QFile::remove(job.scratch);
    return error;
}

// The kinds differ in what happens to the file: corrupt is the one for which runRead deletes it,
// while refused and error leave it in place. Missing and empty are ordinary and are not logged.
enum class ReadKind { missing, empty, value, corrupt, refused, error };
struct ReadOutcome {
    ReadKind kind = ReadKind::missing;
    std::optional<boost::json::value> value;
    QString error;       // for ReadKind::error
    QString deleteError; // a corrupt file that could not be deleted
    qint64 bound = 0;    // for ReadKind::refused
};

// What a stored document may inflate to. JSON compresses a few times to a few tens of times, so
// a file that inflates to more than a hundred times its size is damage (or a bomb), and reading
// it whole would take minutes and gigabytes; a small file may be far more regular than that.
constexpr qint64 kMaxInflationRatio = 100;
constexpr qint64 kAlwaysInflatableBytes = qint64(16) << 20;

// A file of 100,000 bytes would get 10,000,000 by the ratio, so the floor of 16,777,216 applies;
// one of 1,000,000 bytes gets 100,000,000, or kMaxInflatedDocumentBytes if that is smaller.
qint64 inflationBound(qint64 fileBytes)
{
    return std::min(kMaxInflatedDocumentBytes, std::max(kAlwaysInflatableBytes, fileBytes * kMaxInflationRatio));
}

// The length the gzip trailer announces (of the last member, modulo 4 GiB): a first guess only,
// since a damaged file may say anything.
qint64 announcedLength(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    // A gzip member has at least 10 bytes of header and 8 of trailer. With -1 the caller has no
    // guess and falls back on the file's size.
    if (n < 18)
        return -1;
    // The last four bytes are little-endian: 00 00 01 00 gives 1 << 16, or 65536. Without the cast
    // to quint8, a byte above 127 would be negative where char is signed and would spoil the sum.
    const auto b = [&](qsizetype i) { return qint64(quint8(bytes[n - 4 + i])); };
    return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

// Reads, inflates and parses one file on a worker. A file is deleted only after its bytes were
// read in full and proved to be no document; trouble with opening or reading says nothing about
// the content, so the file stays.
ReadOutcome runRead(const QString& path)
{
    ReadOutcome out;
    QFile f(path);
    if (!f.exists())
        return out;
    if (!f.open(QIODevice::ReadOnly)) {
        out.kind = ReadKind::error;
        out.error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return out;
    }
    // Checked before readAll, so that an oversized file is never loaded into memory.
    if (f.size() > kMaxInflatedDocumentBytes) {
        out.kind = ReadKind::refused;
        out.bound = kMaxInflatedDocumentBytes;
        return out;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        out.kind = ReadKind::error;
        out.error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return out;
    }
    f.close();
    if (bytes.isEmpty()) {
        out.kind = ReadKind::empty;
        return out;
    }
    bool corrupt = false;
    // Bytes without the gzip signature go to the JSON parser as they are, so an uncompressed
    // document reads just as well.
    if (bytes.size() > 2 && looksGzip(bytes)) {
        const qint64 bound = inflationBound(bytes.size());
        const qint64 announced = announcedLength(bytes);
        // A quick way out that saves the inflating. The inflater gets the same bound all the same,
        // because the trailer may announce too little.
        if (announced > bound) {
            out.kind = ReadKind::refused;
            out.bound = bound;
            return out;
        }
        GzipInflater inflater(bound);
        QByteArray plain;
        // The announced length is at most the bound here, so a false trailer cannot make this
        // reserve more than that. Without a usable one the guess is four times the file: 1,000
        // bytes reserve 4,000.
        plain.reserve(qsizetype(announced > 0 ? announced : std::min(bound, qint64(bytes.size()) * 4)));
        // Only going over the bound is a refusal. A feed that fails for another reason falls
        // through, and finished() below decides whether the stream was whole.
        if (!inflater.feed(bytes, plain) && inflater.exceededBound()) {
            out.kind = ReadKind::refused;
            out.bound = bound;
            return out;
        }
        if (!inflater.finished())
            corrupt = true;
        bytes = std::move(plain);
    }
    if (!corrupt) {
        // Read as UTF-8 where it is; malformed sequences are replaced, never an error.
        out.value = tryDecodeJson(std::string_view(bytes.constData(), size_t(bytes.size())));
        corrupt = !out.value.has_value();
    }
    if (corrupt) {
        out.kind = ReadKind::corrupt;
        out.value.reset();
        // A failed removal counts only while the file is still there. Once it is gone, later reads
        // find the document missing and go straight to the backup.
        if (!QFile::remove(path) && QFileInfo::exists(path))
            out.deleteError = QStringLiteral("cannot delete %1").arg(path);
        return out;
    }
    out.kind = ReadKind::value;
    return out;
}

// The key a file of the store belongs to, or nothing for files that are no document of it.
std::optional<QString> keyOfFileName(QString name)
{
    // A backup belongs to the key of its document, so only ".bak" is cut here and the ".json" test
    // below does the rest: "a.json.bak" becomes "a.json", then "a". The result is the file stem,
    // from which the original key cannot be recovered.
    if (name.endsWith(QLatin1String(".json.bak")))
        name.chop(4);
    if (name.endsWith(QLatin1String(".jsonz"))) {
        name.chop(6);
        return name;
    }
    if (name.endsWith(QLatin1String(".qlx"))) {
        name.chop(4);
        return name;
    }
    if (name.endsWith(QLatin1String(".json"))) {
        name.chop(5);
        return name;
    }
    // Scratch files end in ".writing" and land here, so a deletion passes them over and leaves
    // them to whoever is writing them.
    return std::nullopt;
}

// Every entry of a passing key is removed, whatever else fails; the first that stays is named.
// Folders and special files are listed too: one standing where a document belongs stays, and
// that is a failure, not a cleared key.
QString runDeleteWhere(const QString& folder, const std::function<bool(const QString&)>& test)
{
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    QString error;
    for (const QFileInfo& fi : entries) {
        const auto key = keyOfFileName(fi.fileName());
        if (!key || !test(*key))
            continue;
        if (!QFile::remove(fi.absoluteFilePath()) && QFileInfo::exists(fi.absoluteFilePath()) && error.isEmpty())
            error = QStringLiteral("cannot delete %1").arg(fi.absoluteFilePath());
    }
    return error;
}

// Clears what writes and downloads of an earlier run left unfinished. A live scratch file looks
// the same as a dead one, so this has to run before the store hands out any names; openIn does it
// before it creates the store.
void sweepScratchFiles(const QString& folder)
{
    QDir dir(folder);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (fi.fileName().endsWith(QLatin1String(".writing")))
            if (!QFile::remove(fi.absoluteFilePath()))
                return;
}

// Hidden and system entries count as content, so a folder holding nothing but a hidden file is not
// taken for empty and replaced.
bool isMissingOrEmpty(const QString& path)
{
    QDir d(path);
    return !d.exists() || d.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Adopts the data folder of the previous application name; returns the log lines to write.
struct MigrateOutcome {
    QString info;
    QString error;
};

// Acts only while the data folder is missing or empty, so existing documents are never
// overwritten. Moving the whole folder is tried first; where that fails, as it may across file
// systems, the files are copied and the previous folder stays.
MigrateOutcome adoptPreviousData(const QString& appSupport, const QString& dataFolder)
{
    MigrateOutcome out;
    if (!isMissingOrEmpty(dataFolder))
        return out;
    // The previous folder is a sibling of this one: for "/x/share/App" and "/x/share/App/data" it
    // is "/x/share/Tavrin/data".
    const QString previous = QFileInfo(appSupport).absoluteDir().absolutePath() + QStringLiteral("/Tavrin/")
        + QFileInfo(dataFolder).fileName();
    if (!QDir(previous).exists() || isMissingOrEmpty(previous))
        return out;
    // The rename below needs a free target name. rmdir removes only an empty folder, so nothing
    // can be lost here.
    if (QDir(dataFolder).exists())
        QDir().rmdir(dataFolder);
    // Renaming does not create parent folders, and on a first start the application-support folder
    // may not exist yet.
    QDir().mkpath(QFileInfo(dataFolder).absolutePath());
    if (QDir().rename(previous, dataFolder)) {
        out.info = QStringLiteral("moved data from the previous app name");
        return out;
    }
    // The empty folder may have been removed above for the rename, so it has to be made again
    // before files are copied into it.
    if (!QDir().mkpath(dataFolder)) {
        out.error = QStringLiteral("cannot create %1").arg(dataFolder);
        return out;
    }
    for (const QFileInfo& fi : QDir(previous).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = dataFolder + QLatin1Char('/') + fi.fileName();
        // QFile::copy refuses to overwrite, so a file of that name has to go first.
        QFile::remove(target);
        if (!QFile::copy(fi.absoluteFilePath(), target)) {
            out.error = QStringLiteral("cannot copy %1 to %2").arg(fi.absoluteFilePath(), target);
            return out;
        }
    }
    out.info = QStringLiteral("copied data from the previous app name");
    return out;
}

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

} // namespace

// Touches no file; open() is what prepares the folder. The object must be owned by a shared_ptr,
// because the methods call shared_from_this(), which throws without one.
LocalStore::LocalStore(Clock& clock, QString folder) : _clock(clock), _folder(std::move(folder)) {}

// A named coroutine rather than a capturing lambda: a lambda coroutine's captures die with the
// closure, which may be gone before the coroutine's first resumption.
static QCoro::Task<std::shared_ptr<LocalStore>> openIn(Clock* clock, QString appSupport)
{
    if (appSupport.isEmpty())
        appSupport = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (appSupport.isEmpty())
        throw std::runtime_error("no application-support folder");
    QString folder = QDir(appSupport).absolutePath() + QStringLiteral("/data");
    // Runs before the sweep, so that scratch files which came along with the previous data are
    // cleared too. A failed adoption is only logged, and the store opens with what the folder then
    // holds.
    auto job1 = QtConcurrent::run(adoptPreviousData, appSupport, folder);
    MigrateOutcome migrated = co_await job1;
    if (!migrated.info.isEmpty())
        log().info(QStringLiteral("store"), migrated.info);
    if (!migrated.error.isEmpty())
        log().error(QStringLiteral("store.migrate"), migrated.error);
    // mkpath also succeeds when the folder is already there, as it is after an adoption.
    auto making = QtConcurrent::run([folder] { return QDir().mkpath(folder); });
    bool made = co_await making;
    if (!made)
        throw std::runtime_error(("cannot create " + folder).toStdString());
    auto job2 = QtConcurrent::run(sweepScratchFiles, folder);
    co_await job2;
    co_return std::make_shared<LocalStore>(*clock, folder);
}

QCoro::Task<Result<std::shared_ptr<LocalStore>>> LocalStore::open(Clock& clock, QString appSupportFolder)
{
    Clock* c = &clock;
    // openIn reports trouble by throwing; it runs under guard, with storageFailureOf as the
    // mapping to the failure that callers get.
    auto task = Result<std::shared_ptr<LocalStore>>::guard([c, appSupportFolder] { return openIn(c, appSupportFolder); },
                                                           QStringLiteral("LocalStore.open"), storageFailureOf);
    auto result = co_await std::move(task);
    co_return result;
}

// Works on UTF-16 units, so a character outside the basic plane becomes two underscores. Different
// keys can share a stem, and with it their files: "a/b" and "a b" both become "a_b".
QString LocalStore::fileStem(const QString& key)
{
    QString out = key;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
            || u == u'_' || u == u'-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

// The suffix tells the kinds of file of one key apart. keyOfFileName has to know each suffix used
// here, or deleteWhere would leave files of that kind behind.
QString LocalStore::documentFile(const QString& key) const { return _folder + QLatin1Char('/') + fileStem(key) + QStringLiteral(".json"); }
QString LocalStore::backupFile(const QString& key) const { return documentFile(key) + QStringLiteral(".bak"); }
QString LocalStore::cacheFile(const QString& key) const { return _folder + QLatin1Char('/') + fileStem(key) + QStringLiteral(".jsonz"); }
QString LocalStore::cacheTempFile(const QString& key) const { return cacheFile(key) + QStringLiteral(".writing"); }
QString LocalStore::indexFile(const QString& key) const { return _folder + QLatin1Char('/') + fileStem(key) + QStringLiteral(".qlx"); }

// For "/d/k.json" at 1700 microseconds and a count of 3 this gives "/d/k.json.1700.3.writing". The
// scratch file lies beside its target, so the final rename stays in one folder, and the ending is
// the one sweepScratchFiles looks for.
QString LocalStore::scratchFileFor(const QString& file)
{
    const quint64 n = ++scratchCounter;
    return file + QLatin1Char('.') + QString::number(clock().nowUs()) + QLatin1Char('.') + QString::number(n)
        + QStringLiteral(".writing");
}

QCoro::Task<VoidResult> LocalStore::write(QString key, boost::json::value data, bool keepBackup)
{
    // Keeps the store alive through the waits below, since the caller may drop its last reference
    // while the write is still queued.
    auto self = shared_from_this();
    OneShot mine;
    std::vector<OneShot> before;
    if (auto it = _pending.find(key); it != _pending.end())
        before.push_back(it.value());
    // A deletion that covers this key runs first: the new document is meant to outlive it.
    const QString stem = fileStem(key);
    // Deletions test file stems, not keys, so the stem is what has to be shown to them.
    for (const auto& deletion : _deletions)
        if (deletion->test(stem))
            before.push_back(deletion->done);
    // There is no wait between the lookups above and this line, so calls take their places in the
    // order they were made. The insert replaces the earlier entry, which makes a chain: of three
    // writes A, B and C, B waits for A and C for B.
    _pending.insert(key, mine);
    for (const OneShot& earlier : before)
        co_await earlier;

    WriteJob job;
    job.file = documentFile(key);
    job.backup = backupFile(key);
    job.scratch = scratchFileFor(job.file);
    job.data = std::move(data);
    job.keepBackup = keepBackup;
    auto job3 = QtConcurrent::run(runWrite, std::move(job));
    QString error = co_await job3;

    // A later write of the key may have put its own entry here by now. Removing that one would
    // hide it from the next write or deletion, which would then not wait for it.
    if (auto it = self->_pending.find(key); it != self->_pending.end() && it.value() == mine)
        self->_pending.erase(it);
    // Completed before the error is looked at, so a failed write still lets those behind it go on.
    mine.complete();
    if (!error.isEmpty()) {
        log().error(QStringLiteral("store.write:") + key, error);
        co_return Err{Failures::storage(error)};
    }
    co_return ok();
}

// Turns every outcome into a value or nothing and writes the log lines; the label serves only
// these.
QCoro::Task<std::optional<boost::json::value>> LocalStore::_readFile(QString path, QString label)
{
    auto job4 = QtConcurrent::run(runRead, path);
    ReadOutcome r = co_await job4;
    switch (r.kind) {
    case ReadKind::value: co_return r.value;
    case ReadKind::missing:
    case ReadKind::empty: co_return std::nullopt;
    case ReadKind::refused:
        // Kept: the backup may stand in, and the next write replaces it.
        log().warn(QStringLiteral("store"), QStringLiteral("not reading ") + quoted(label) + QStringLiteral(": it inflates to more than ")
                       + QString::number(r.bound) + QStringLiteral(" bytes"));
        co_return std::nullopt;
    case ReadKind::corrupt:
        log().warn(QStringLiteral("store"), QStringLiteral("discarding corrupt document ") + quoted(label));
        if (!r.deleteError.isEmpty())
            log().error(QStringLiteral("store.read:") + label, r.deleteError);
        co_return std::nullopt;
    case ReadKind::error:
        // The file was not judged, only not readable this time, so it stays and a later read may
        // succeed.
        log().error(QStringLiteral("store.read:") + label, r.error);
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

// Does not wait for queued writes, so it may return the document as it was before them. Since
// files are replaced by rename, it sees a whole old or a whole new one; between the two renames of
// a write with backup, the backup supplies the old one.
QCoro::Task<std::optional<boost::json::value>> LocalStore::read(QString key)
{
    auto self = shared_from_this();
    auto readMain = _readFile(documentFile(key), key);
    if (auto v = co_await std::move(readMain))
        co_return v;
    const QString backup = backupFile(key);
    if (!QFileInfo::exists(backup))
        co_return std::nullopt;
    auto readBackup = _readFile(backup, key + QStringLiteral(" (backup)"));
    auto v = co_await std::move(readBackup);
    if (v)
        log().warn(QStringLiteral("store"), QStringLiteral("restored ") + quoted(key) + QStringLiteral(" from its backup"));
    co_return v;
}

// Covers the document and its backup only; the list cache and index of the key stay. A failure is
// logged and not returned.
QCoro::Task<void> LocalStore::remove(QString key)
{
    auto self = shared_from_this();
    const QString stem = fileStem(key);
    auto deletion = _beginDeletion([stem](const QString& k) { return k == stem; });
    for (const OneShot& earlier : deletion.before)
        co_await earlier;
    const QString doc = documentFile(key), bak = backupFile(key);
    auto job5 = QtConcurrent::run([doc, bak]() -> QString {
        for (const QString& p : {doc, bak})
            if (QFileInfo::exists(p) && !QFile::remove(p))
                return QStringLiteral("cannot delete %1").arg(p);
        return {};
    });
    QString error = co_await job5;
    // Has to happen on failure too, because writes of this key queued meanwhile wait for it.
    self->_endDeletion(deletion.entry);
    if (!error.isEmpty())
        log().error(QStringLiteral("store.delete:") + key, error);
}

// A deletion waits for the writes of its keys queued before it (a write still in flight would
// otherwise put a removed document back), and writes queued while it runs wait for it.
LocalStore::DeletionStart LocalStore::_beginDeletion(std::function<bool(const QString&)> test)
{
    // Collecting the writes and registering the deletion happen without a wait in between, so a
    // write is either in this list or finds the deletion registered. Each side waits only for what
    // came earlier, so the two can never wait for each other in a circle.
    std::vector<OneShot> before;
    for (auto it = _pending.cbegin(); it != _pending.cend(); ++it)
        if (test(fileStem(it.key())))
            before.push_back(it.value());
    auto deletion = std::make_shared<Deletion>(Deletion{std::move(test), OneShot()});
    _deletions.push_back(deletion);
    return DeletionStart{deletion, std::move(before)};
}

void LocalStore::_endDeletion(const std::shared_ptr<Deletion>& deletion)
{
    // Taken off the list first, so that writes called from now on do not wait for a deletion that
    // is over.
    std::erase(_deletions, deletion);
    deletion->done.complete();
}

QCoro::Task<VoidResult> LocalStore::deleteWhere(std::function<bool(const QString&)> test)
{
    auto self = shared_from_this();
    // The test is copied: one copy stays registered for write() to ask, the other goes to the
    // worker. It may therefore run on two threads at once and must not rely on unguarded shared
    // state.
    auto deletion = _beginDeletion(test);
    for (const OneShot& earlier : deletion.before)
        co_await earlier;
    auto job6 = QtConcurrent::run(runDeleteWhere, _folder, std::move(test));
    QString error = co_await job6;
    self->_endDeletion(deletion.entry);
    if (!error.isEmpty()) {
        log().error(QStringLiteral("store.deleteWhere"), error);
        co_return Err{Failures::storage(error)};
    }
    co_return ok();
}

QCoro::Task<VoidResult> LocalStore::commitCache(QString key)
{
    auto committing = commitCacheFrom(key, cacheTempFile(key));
    VoidResult result = co_await std::move(committing);
    co_return result;
}

// Takes no part in the queues of write() and deleteWhere(), so a commit is not ordered against
// either of them.
QCoro::Task<VoidResult> LocalStore::commitCacheFrom(QString key, QString scratchPath)
{
    auto self = shared_from_this();
    const QString from = scratchPath, to = cacheFile(key);
    struct Outcome { bool missing = false; QString error; };
    auto job7 = QtConcurrent::run([from, to]() -> Outcome {
        // A missing scratch file gives a failure without a cause and without a log line; an error
        // of the commit itself is logged and passed on with its text.
        if (!QFileInfo::exists(from))
            return {true, {}};
        return {false, durableCommit(from, to)};
    });
    Outcome o = co_await job7;
    if (o.missing)
        co_return Err{Failures::storage()};
    if (!o.error.isEmpty()) {
        log().error(QStringLiteral("store.commitCache:") + key, o.error);
        co_return Err{Failures::storage(o.error)};
    }
    co_return ok();
}

QCoro::Task<void> LocalStore::discardCacheTemp(QString key)
{
    auto discarding = discardScratch(key, cacheTempFile(key));
    co_await std::move(discarding);
}

// A scratch file that does not exist is no error, so this may be called after a commit or twice.
QCoro::Task<void> LocalStore::discardScratch(QString key, QString scratchPath)
{
    auto self = shared_from_this();
    const QString path = scratchPath;
    auto job8 = QtConcurrent::run([path]() -> QString {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return QStringLiteral("cannot delete %1").arg(path);
        return {};
    });
    QString error = co_await job8;
    if (!error.isEmpty())
        log().error(QStringLiteral("store.discardCacheTemp:") + key, error);
}

// Asks the file system directly on the calling thread, and gives nothing for a missing file or an
// unusable time.
static std::optional<LocalDateTime> modifiedAt(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.exists())
        return std::nullopt;
    const QDateTime t = fi.lastModified();
    if (!t.isValid())
        return std::nullopt;
    return LocalDateTime::fromQDateTime(t);
}

std::optional<LocalDateTime> LocalStore::cacheWrittenAt(const QString& key) const { return modifiedAt(cacheFile(key)); }
std::optional<LocalDateTime> LocalStore::indexWrittenAt(const QString& key) const { return modifiedAt(indexFile(key)); }

QCoro::Task<void> DocumentCache::writeList(QString key, boost::json::array items)
{
    boost::json::object envelope;
    // The stamp is taken when the call is made, before any wait in the write queue, so a slow disk
    // does not make the list look younger.
    envelope["_fetchedAt"] = jsonString(LocalDateTime::now(_store->clock()).toIsoText());
    envelope["items"] = std::move(items);
    auto writing = _store->write(key, std::move(envelope));
    const auto written = co_await std::move(writing);
    if (written.isErr())
        log().warn(QStringLiteral("cache"),
                   QStringLiteral("could not persist ") + quoted(key) + QStringLiteral(": ") + written.failure().message);
}

QCoro::Task<std::optional<Cached<boost::json::array>>> DocumentCache::readList(QString key)
{
    auto reading = _store->read(key);
    const auto doc = co_await std::move(reading);
    // Without a readable stamp the age of the list cannot be judged, so such a document counts as
    // not stored.
    if (!doc || !doc->is_object())
        co_return std::nullopt;
    const Json j(*doc);
    const auto stamp = j.str("_fetchedAt");
    if (!stamp)
        co_return std::nullopt;
    const auto at = LocalDateTime::parseLocal(*stamp);
    if (!at)
        co_return std::nullopt;
    boost::json::array items;
    for (const Json& item : j.objects("items"))
        items.push_back(item.raw());
    co_return Cached<boost::json::array>{std::move(items), *at};
}

QCoro::Task<void> DocumentCache::invalidateProfile(QString profileId)
{
    // The closing underscore keeps profile "7" from matching "p_71_live". The test is shown file
    // stems, so the id must consist of characters that fileStem keeps.
    const QString prefix = QStringLiteral("p_") + profileId + QLatin1Char('_');
    std::function<bool(const QString&)> test = [prefix](const QString& key) { return key.startsWith(prefix); };
    auto deleting = _store->deleteWhere(std::move(test));
    const VoidResult deleted = co_await std::move(deleting);
    Q_UNUSED(deleted); // logged by the store; the profile goes all the same
}

} // namespace tavrin
