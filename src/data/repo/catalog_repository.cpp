/*
 * Serves a profile's lists, categories and guides from local storage, with the playlist client
 * behind it. Lists are downloaded to a scratch file, committed to the cache and parsed in the
 * background, where a compact copy and a search index may be written too; categories and guides
 * are kept as whole documents. A stale list is served at once while a refresh runs. Writes into
 * the stored catalogue carry a generation number, so that a clearing can wait for running ones and
 * shut out late ones. Coroutines share the state and can outlive the repository.
 */
#include "data/repo/catalog_repository.h"

#include "core/async.h"
#include "core/detached.h"
#include "core/log.h"
#include "data/models/compact_record.h"
#include "data/repo/list_parser.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <algorithm>
#include <array>
#include <functional>

namespace tavrin {

namespace {

const QString kTag = QStringLiteral("catalog");
constexpr qint64 kCategoriesFreshMs = 259'200'000; // 3 days
constexpr qint64 kGuideFreshMs = 1'800'000;        // 30 minutes

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// The stream identity as it stands in a guide document's key: short plain identities (a panel's
// numbers) as they are; any other (a playlist channel's whole address, which may be longer than a
// file name allows, hold the user's credentials, or differ from another only in characters a file
// name cannot keep) as a digest behind "h-": plain identities hold no "-", so the forms never meet.
QString guideKeyOf(const QString& streamId)
{
    constexpr qsizetype kPlainMax = 64;
    const bool plain = !streamId.isEmpty() && streamId.size() <= kPlainMax
        && std::all_of(streamId.cbegin(), streamId.cend(), [](QChar c) {
               const char16_t u = c.unicode();
               return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.';
           });
    if (plain)
        return streamId;
    const QByteArray digest = QCryptographicHash::hash(streamId.toUtf8(), QCryptographicHash::Sha256);
    // Half of the 32 digest bytes give 32 hex digits, so such a key is 34 characters long however
    // long the identity was.
    return QStringLiteral("h-") + QString::fromLatin1(digest.first(16).toHex()); // 128 bits
}

// What the generic list code needs to know about one kind of item: the name it is stored under and
// plain functions to read, encode and title a record. The two text functions are optional
// shortcuts; when they are null, the parse job's matching fields are left unset.
template <class T> struct StoredList {
    MediaKind kind;
    QString name;
    std::optional<T> (*read)(const boost::json::object&);
    boost::json::object (*encode)(const T&);
    QString (*title)(const T&);
    // Reads the stored copies' records straight from their text, where the type has such a reader.
    std::optional<std::optional<T>> (*readText)(std::string_view) = nullptr;
    // Writes the record's text without building encode's object first, where the type can.
    void (*encodeText)(const T&, std::string&) = nullptr;
};

std::optional<Channel> readChannel(const boost::json::object& o) { return Channel::fromJson(Json(o)); }
std::optional<Movie> readMovie(const boost::json::object& o) { return Movie::fromJson(Json(o)); }
std::optional<Series> readSeries(const boost::json::object& o) { return Series::fromListJson(Json(o)); }
template <class T> boost::json::object encodeItem(const T& item) { return item.toJson(); }
template <class T> QString nameOf(const T& item) { return item.name; }
template <class T> void appendItemText(const T& item, std::string& out) { item.appendJsonText(out); }

const StoredList<Channel> kLive{MediaKind::live, QStringLiteral("live_all"), readChannel, encodeItem<Channel>, nameOf<Channel>};
// Films are the only list here that supplies the two text shortcuts.
const StoredList<Movie> kMovies{MediaKind::movie, QStringLiteral("vod_all"), readMovie, encodeItem<Movie>, nameOf<Movie>,
                                movieFromCompactText, appendItemText<Movie>};
const StoredList<Series> kSeries{MediaKind::series, QStringLiteral("series_all"), readSeries, encodeItem<Series>, nameOf<Series>};

// Per profile: which generation of its stored catalogue is current (a clearing starts the next
// one) and how many writes into it run.
struct CatalogueWrites {
    // Writers remember the number they started with, and begin() admits them only while it is
    // still equal.
    quint64 generation = 0;
    int running = 0;
    OneShot idle; // completed whenever running drops to 0
};

// One table for all repositories of the process; looking up an unknown profile creates its entry
// at generation 0. Inserting can move a QHash's entries, so a reference must not be held across a
// co_await. Look the entry up again instead.
QHash<QString, CatalogueWrites>& catalogueWrites()
{
    static QHash<QString, CatalogueWrites> writes; // the user-interface thread only
    return writes;
}

quint64 catalogueGeneration(const QString& profileId) { return catalogueWrites()[profileId].generation; }

// One write into a profile's stored catalogue, counted while it lives so that a clearing waits
// for it. None when the catalogue was cleared since the writer's generation: the write is dropped.
class CatalogueWrite {
public:
    // The caller has to keep the returned object until its files are written, because its
    // destructor is what ends the write.
    static std::optional<CatalogueWrite> begin(const QString& profileId, quint64 generation)
    {
        CatalogueWrites& w = catalogueWrites()[profileId];
        if (w.generation != generation)
            return std::nullopt;
        // The previous OneShot was completed when the count last fell to 0. The first write of a
        // new run needs a fresh one, or a clearing would wait on something already done.
        if (w.running++ == 0)
            w.idle = OneShot();
        return CatalogueWrite(profileId);
    }
    // std::exchange empties the source. A plain move would leave its optional engaged, and the
    // count would then be lowered twice for one write.
    CatalogueWrite(CatalogueWrite&& other) noexcept : _profileId(std::exchange(other._profileId, std::nullopt)) {}
    CatalogueWrite(const CatalogueWrite&) = delete;
    CatalogueWrite& operator=(const CatalogueWrite&) = delete;
    CatalogueWrite& operator=(CatalogueWrite&&) = delete;
    ~CatalogueWrite()
    {
        if (!_profileId)
            return;
        CatalogueWrites& w = catalogueWrites()[*_profileId];
        if (--w.running == 0)
            w.idle.complete();
    }

private:
    explicit CatalogueWrite(QString profileId) : _profileId(std::move(profileId)) {}
    std::optional<QString> _profileId;
};

} // namespace

std::optional<double> CatalogLoadProgress::fraction() const
{
    // A share exists only during a download whose total is known and above 0; parsing reports a
    // count of items instead. The test also keeps a zero total out of the division.
    if (!downloading || !total || *total <= 0)
        return std::nullopt;
    return std::clamp(double(received) / double(*total), 0.0, 1.0);
}

// Counted in units of 1024 * 1024 bytes: 1572864 received bytes read as "1.5".
QString CatalogLoadProgress::megabytes() const { return QString::number(double(received) / 1048576.0, 'f', 1); }

// The state that the repository shares with its coroutines. Each of them holds it by shared_ptr,
// so a download or parse can finish after the repository is gone; owner is the way back for
// signals and may be null.
struct CatalogRepository::State {
    Profile profile;
    std::shared_ptr<PlaylistClient> client;
    std::shared_ptr<LocalStore> store;
    DocumentCache cache;
    // Without a value, stored lists never count as stale.
    StaleAfter staleAfter;
    struct InFlight {
        SharedResult<VoidResult> download;
        quint64 id = 0;
    };
    QHash<QString, InFlight> inflight;
    // Numbers the downloads, so that a finished one can tell whether the entry under its key is
    // still its own.
    quint64 nextDownloadId = 0;
    bool disposed = false;
    // Indexed by the numeric value of the kind, so a further MediaKind needs a larger array.
    std::array<std::optional<CatalogLoadProgress>, 3> progress; // per MediaKind
    QPointer<CatalogRepository> owner;
    quint64 generation; // of the profile's stored catalogue this repository writes into

    // Members are initialised in the order they are declared. The store is therefore copied before
    // the cache takes the pointer by move, and generation reads the profile member, as the
    // parameter p has been moved from by then.
    State(Profile p, std::shared_ptr<PlaylistClient> c, std::shared_ptr<LocalStore> s, StaleAfter stale)
        : profile(std::move(p)), client(std::move(c)), store(s), cache(std::move(s)), staleAfter(stale),
          generation(catalogueGeneration(profile.id))
    {
    }

    QString key(const QString& name) const { return DocumentCache::key(profile.id, name); }
    Clock& clock() const { return store->clock(); }
};

using State = CatalogRepository::State;

namespace {

void setProgress(const std::shared_ptr<State>& s, MediaKind kind, std::optional<CatalogLoadProgress> value)
{
    // Work that outlives dispose() still reports here; ignoring it keeps the cleared progress
    // cleared.
    if (s->disposed)
        return;
    s->progress[size_t(kind)] = std::move(value);
    if (s->owner)
        Q_EMIT s->owner->progressChanged(kind);
}

bool isStale(const State& s, const LocalDateTime& time)
{
    if (!s.staleAfter)
        return false;
    // An age equal to the limit already counts as stale.
    return time.msTo(LocalDateTime::now(s.clock())) >= s.staleAfter->count();
}

// ---- downloads ----

QCoro::Task<VoidResult> download(std::shared_ptr<State> s, MediaKind kind, QString key)
{
    // A scratch file of this download's own: a second repository of the profile, or a later
    // download of the key, never commits or deletes it.
    const QString target = s->store->scratchFileFor(s->store->cacheFile(key));
    setProgress(s, kind, CatalogLoadProgress{true, 0, std::nullopt, 0});
    // The state owns the client, so a callback holding the state strongly could keep both alive
    // for as long as the client kept the callback.
    std::weak_ptr<State> weak = s;
    ListProgress onProgress = [weak, kind](qint64 received, std::optional<qint64> total) {
        if (auto st = weak.lock())
            setProgress(st, kind, CatalogLoadProgress{true, received, total, 0});
    };
    auto loading = s->client->downloadList(kind, target, onProgress);
    VoidResult loaded = co_await std::move(loading);
    // The scratch file may hold part of a list. Only that file is discarded; a list committed
    // earlier stays as it was.
    if (loaded.isErr()) {
        auto discarding = s->store->discardScratch(key, target);
        co_await std::move(discarding);
        co_return loaded;
    }
    // Asked for after the transfer, so a clearing waits for the short commit but not for a long
    // download. The object lives to the end of the coroutine and so covers commitCacheFrom().
    std::optional<CatalogueWrite> write = CatalogueWrite::begin(s->profile.id, s->generation);
    if (!write) {
        // The stored catalogue was cleared meanwhile (another source): this list is not its own.
        auto discarding = s->store->discardScratch(key, target);
        co_await std::move(discarding);
        co_return Err{Failures::storage(QStringLiteral("the stored catalogue was cleared"))};
    }
    auto committing = s->store->commitCacheFrom(key, target);
    VoidResult committed = co_await std::move(committing);
    co_return committed;
}

// One download per key: later callers wait for the running one.
QCoro::Task<VoidResult> dedupe(std::shared_ptr<State> s, MediaKind kind, QString key)
{
    // Nothing suspends between this lookup and the insert below, so two callers cannot both find
    // the key free. The iterator is used only before the wait, since the table may change during
    // it.
    if (auto it = s->inflight.constFind(key); it != s->inflight.constEnd()) {
        auto waiting = it->download.result();
        VoidResult shared = co_await std::move(waiting);
        co_return shared;
    }
    const quint64 id = ++s->nextDownloadId;
    auto started = SharedResult<VoidResult>::start(download(s, kind, key));
    s->inflight.insert(key, State::InFlight{started, id});
    auto waiting = started.result();
    VoidResult result = co_await std::move(waiting);
    // While this download ran, dispose() may have emptied the table and a later download may have
    // taken the key. The number keeps this one from removing a foreign entry.
    if (auto it = s->inflight.find(key); it != s->inflight.end() && it->id == id)
        s->inflight.erase(it);
    co_return result;
}

QCoro::Task<void> refreshInBackground(std::shared_ptr<State> s, MediaKind kind, QString key)
{
    if (s->disposed)
        co_return;
    auto refreshing = dedupe(s, kind, key);
    VoidResult result = co_await std::move(refreshing);
    // Asked again after the wait: dispose() closes the client, and a failure that comes from that
    // is not worth a warning.
    if (s->disposed)
        co_return;
    if (result.isErr())
        log().warn(kTag, QStringLiteral("background refresh of ") + quoted(key) + QStringLiteral(" failed: ")
                             + failureKindName(result.failure().kind));
    else
        log().debug(kTag, QStringLiteral("refreshed ") + quoted(key));
}

void startRefresh(const std::shared_ptr<State>& s, MediaKind kind, const QString& key)
{
    // Not awaited: the caller is answered from what is stored.
    letRun(refreshInBackground(s, kind, key));
}

// ---- reading a stored list ----

template <class T>
QCoro::Task<Result<std::vector<T>>> parseStored(std::shared_ptr<State> s, StoredList<T> list, QString key, bool compact,
                                               bool withIndex)
{
    // Reads one copy of the list, full or compact, on a worker thread. Reading the full copy also
    // asks for a new compact one, and withIndex asks for a search index of the same records.
    const QString compactKey = key + QStringLiteral("_c");
    const QString label = compact ? list.name + QStringLiteral(" (compact)") : list.name;
    ListParseJob<T> job;
    job.sourcePath = s->store->cacheFile(compact ? compactKey : key);
    job.read = list.read;
    if (list.readText)
        job.readText = list.readText;
    job.encode = list.encode;
    if (list.encodeText)
        job.encodeText = list.encodeText;
    job.title = list.title;
    // The compact copy and the index are written only into the catalogue this repository belongs to.
    std::optional<CatalogueWrite> write = CatalogueWrite::begin(s->profile.id, s->generation);
    // Without a write permit the list is still read and returned, but no files are written beside
    // it. With a permit, a clearing waits until this whole coroutine has ended.
    if (!write)
        withIndex = false;
    if (!compact && write) {
        job.compactPath = s->store->cacheFile(compactKey);
        job.compactScratch = s->store->scratchFileFor(job.compactPath);
    }
    if (withIndex) {
        job.indexPath = s->store->indexFile(key);
        job.indexScratch = s->store->scratchFileFor(job.indexPath);
    }
    // job is moved into the worker call below, so what the later steps need is copied out first.
    const QString sourcePath = job.sourcePath;
    const bool compactAsked = !job.compactPath.isEmpty();

    QElapsedTimer timer;
    timer.start();
    setProgress(s, list.kind, CatalogLoadProgress{false, 0, std::nullopt, 0});
    // Deleting the channel drops counts still queued for it: nobody listens after the outcome.
    auto channel = std::make_unique<ListParseProgress>();
    std::weak_ptr<State> weak = s;
    // The channel is its own receiver and the connection is queued, so the count is handled on the
    // thread that created the channel. The state is thus not touched from the worker.
    QObject::connect(
        channel.get(), &ListParseProgress::parsed, channel.get(),
        [weak, kind = list.kind](int count) {
            if (auto st = weak.lock())
                setProgress(st, kind, CatalogLoadProgress{false, 0, std::nullopt, count});
        },
        Qt::QueuedConnection);
    job.progress = channel.get();

    ListParseOutcome<T> outcome;
    std::optional<QString> startError;
    try {
        auto parsing = parseListInBackground(std::move(job));
        ListParseOutcome<T> parsed = co_await std::move(parsing);
        outcome = std::move(parsed);
    } catch (const std::exception& e) {
        startError = QString::fromUtf8(e.what());
    } catch (...) {
        startError = QStringLiteral("the list worker could not be run");
    }
    // An exception becomes an ordinary failed outcome, so the code below clears the progress and
    // reports the error in one place.
    if (startError) {
        log().error(QStringLiteral("catalog.parse:") + label, *startError);
        outcome = ListParseOutcome<T>{};
        outcome.error = startError;
    }
    channel.reset();
    // Must follow the deletion of the channel; a count delivered later would set a progress that
    // nothing clears.
    setProgress(s, list.kind, std::nullopt);

    if (outcome.error) {
        log().warn(kTag, QStringLiteral("parse of ") + quoted(label) + QStringLiteral(" failed: ") + *outcome.error);
        // Bad content deletes only the copy that was read, so a broken compact copy leaves the
        // full list in place. Other errors delete nothing, as the file itself may be in order.
        if (outcome.badData) {
            // So that the next call downloads again or reads the other copy.
            QFile::remove(sourcePath);
            co_return Err{Failures::badResponse(*outcome.error)};
        }
        co_return Err{Failures::storage(*outcome.error)};
    }
    QString line = QStringLiteral("parsed ") + quoted(label) + QStringLiteral(": ") + QString::number(outcome.items.size())
        + QStringLiteral(" items in ") + QString::number(timer.elapsed()) + QStringLiteral("ms");
    if (outcome.unusable > 0)
        line += QStringLiteral(" (") + QString::number(outcome.unusable) + QStringLiteral(" unusable)");
    log().info(kTag, line);
    // Where the time went: a wait for a thread is not the read's own cost.
    log().debug(kTag, QStringLiteral("read ") + quoted(label) + QStringLiteral(" after waiting ") + QString::number(outcome.queuedMs)
                          + QStringLiteral("ms for a thread; the read took ") + QString::number(outcome.workMs) + QStringLiteral("ms"));
    if (compactAsked) {
        // A failed compact copy or index is logged and no more: the items were read and are still
        // returned.
        if (outcome.compactError)
            log().warn(kTag, QStringLiteral("could not compact ") + quoted(label) + QStringLiteral(": ") + *outcome.compactError);
        else
            log().info(kTag, QStringLiteral("compacted ") + quoted(label) + QStringLiteral(" for faster launches"));
    }
    if (withIndex) {
        if (outcome.indexError)
            log().warn(kTag, QStringLiteral("could not index ") + quoted(label) + QStringLiteral(": ") + *outcome.indexError);
        else
            log().info(kTag, QStringLiteral("indexed ") + quoted(label) + QStringLiteral(" for search"));
    }
    co_return Ok{std::move(outcome.items)};
}

template <class T>
QCoro::Task<Result<std::vector<T>>> streamedList(std::shared_ptr<State> s, StoredList<T> list, bool forced, bool withIndex)
{
    const QString key = s->key(list.name);
    const QString compactKey = key + QStringLiteral("_c");
    const auto fullTime = s->store->cacheWrittenAt(key);
    const auto compactTime = s->store->cacheWrittenAt(compactKey);
    // The compact copy serves only while it is at least as new as the full one. With a full copy
    // from 12:00 and a compact one from 12:01 the compact is read; once a refresh commits at 18:00
    // the full copy is newer, and reading it writes the compact one anew. A compact copy without a
    // full one is enough.
    const bool compactUsable = compactTime && (!fullTime || *compactTime >= *fullTime);

    if (!forced && compactUsable) {
        if (isStale(*s, *compactTime))
            startRefresh(s, list.kind, key);
        auto reading = parseStored(s, list, key, true, withIndex);
        auto result = co_await std::move(reading);
        co_return result;
    }
    if (forced || !fullTime) {
        auto downloading = dedupe(s, list.kind, key);
        VoidResult downloaded = co_await std::move(downloading);
        bool compactCopy = false;
        // A failed download falls back to the compact copy if that is usable, then to the older
        // full copy. Only when neither exists does the caller get the failure.
        if (downloaded.isErr()) {
            if (compactUsable) {
                log().warn(kTag, QStringLiteral("serving cached ") + quoted(list.name) + QStringLiteral(" after a failed download"));
                compactCopy = true;
            } else if (!fullTime) {
                // parseStored() normally clears the progress at its end. This path does not reach
                // it, so the download's last value has to be cleared here.
                setProgress(s, list.kind, std::nullopt);
                co_return Err{downloaded.failure()};
            } else {
                log().warn(kTag, QStringLiteral("serving stale ") + quoted(list.name) + QStringLiteral(" after a failed download"));
            }
        }
        auto reading = parseStored(s, list, key, compactCopy, withIndex);
        auto result = co_await std::move(reading);
        co_return result;
    }
    // Reached when there is a full copy but no compact one as new. The refresh runs beside the
    // read, and the caller gets the stored items.
    if (isStale(*s, *fullTime))
        startRefresh(s, list.kind, key);
    auto reading = parseStored(s, list, key, false, withIndex);
    auto result = co_await std::move(reading);
    co_return result;
}

// ---- search indexes ----

template <class T> QCoro::Task<Result<std::shared_ptr<SearchIndex<T>>>> searchIndex(std::shared_ptr<State> s, StoredList<T> list)
{
    const QString key = s->key(list.name);
    const QString path = s->store->indexFile(key);
    const auto fullTime = s->store->cacheWrittenAt(key);
    const auto compactTime = s->store->cacheWrittenAt(key + QStringLiteral("_c"));
    // The list is as new as the younger of its two copies, and either may be missing.
    std::optional<LocalDateTime> newest = fullTime;
    if (compactTime && (!newest || *compactTime > *newest))
        newest = compactTime;
    const auto indexTime = s->store->indexWrittenAt(key);
    // An index older than the list would lack its newer entries. One from 12:01 fits a list from
    // 12:00 but not one committed at 18:00.
    const bool current = indexTime && newest && *indexTime >= *newest;
    typename SearchIndex<T>::Reader reader = list.read;

    if (current) {
        if (isStale(*s, *newest))
            startRefresh(s, list.kind, key);
        auto opening = SearchIndex<T>::open(path, reader);
        std::shared_ptr<SearchIndex<T>> index = co_await std::move(opening);
        if (index)
            co_return Ok{index};
        log().warn(kTag, QStringLiteral("search index of ") + quoted(list.name) + QStringLiteral(" unreadable, rebuilding"));
    }
    // Reading the list is what writes the index; the items themselves are dropped here. The call
    // is not forced, so a stored list is used when there is one and the source is asked only
    // without it.
    auto building = streamedList(s, list, false, true);
    auto built = co_await std::move(building);
    if (built.isErr())
        co_return Err{built.failure()};
    auto reopening = SearchIndex<T>::open(path, reader);
    std::shared_ptr<SearchIndex<T>> index = co_await std::move(reopening);
    // The list can be read although its index could not be written, since that is only logged
    // there. Whether the file opens is the real test.
    if (!index)
        co_return Err{Failures::storage()};
    co_return Ok{index};
}

// ---- categories and guides ----

QCoro::Task<void> persist(DocumentCache cache, QString key, boost::json::array items, CatalogueWrite write)
{
    // write looks unused, but as a parameter it lives as long as the coroutine and keeps the write
    // counted until the document is stored. The cache is passed by value because the state may be
    // gone before the end.
    auto writing = cache.writeList(key, std::move(items));
    co_await std::move(writing);
}

void persistLater(const State& s, const QString& key, boost::json::array items)
{
    std::optional<CatalogueWrite> write = CatalogueWrite::begin(s.profile.id, s.generation);
    if (!write)
        return;
    // Not awaited: a failed write is only logged.
    QCoro::Task<void> writing = persist(s.cache, key, std::move(items), std::move(*write));
    // A QCoro task starts when it is called and runs on after its Task object is dropped.
    Q_UNUSED(writing);
}

std::vector<Category> categoriesFrom(const boost::json::array& items, MediaKind kind)
{
    std::vector<Category> out;
    for (const auto& item : items)
        if (auto c = Category::fromJson(item, kind))
            out.push_back(std::move(*c));
    return out;
}

ChannelGuide guideFromCache(const boost::json::array& items)
{
    std::vector<Programme> programmes;
    for (const auto& item : items)
        if (auto p = Programme::fromCache(item))
            programmes.push_back(std::move(*p));
    // The guide made here counts as complete, which holds because incomplete ones are not written
    // to the cache.
    return ChannelGuide(std::move(programmes));
}

// A document of the store with its source behind it: a fresh stored copy first (unless forced),
// else the source, else whatever stale copy there is. encode gives nothing for a value that is not
// worth keeping.
template <typename T>
QCoro::Task<Result<T>> storedOrFetched(std::shared_ptr<State> s, QString key, qint64 freshMs, bool forced,
                                       std::function<QCoro::Task<Result<T>>()> fetch,
                                       std::function<T(const boost::json::array&)> decode,
                                       std::function<std::optional<boost::json::array>(const T&)> encode,
                                       std::function<bool(const T&)> keepStored = [](const T&) { return false; })
{
    // Filled at once in a normal call, where a copy that is too old stays at hand as the fallback.
    // A forced call leaves it empty and reads the store only if the source gives nothing usable.
    std::optional<Cached<boost::json::array>> stored;
    if (!forced) {
        auto reading = s->cache.readList(key);
        std::optional<Cached<boost::json::array>> read = co_await std::move(reading);
        stored = std::move(read);
        if (stored && stored->isFresherThan(freshMs, s->clock()))
            co_return Ok{decode(stored->value)};
    }
    QCoro::Task<Result<T>> fetching = fetch();
    Result<T> fetched = co_await std::move(fetching);
    if (fetched.isOk()) {
        // A fetched value goes one of three ways: kept and returned, returned without being kept,
        // or set aside for a stored copy. A guide takes the second way when it is empty but whole
        // and the third when it is incomplete.
        if (std::optional<boost::json::array> items = encode(fetched.value())) {
            persistLater(*s, key, std::move(*items));
            co_return fetched;
        }
        // Not worth keeping, and not whole: a kept copy, stale or not, is served instead, as
        // when the fetch fails.
        if (!keepStored(fetched.value()))
            co_return fetched;
    }
    if (forced) {
        auto reading = s->cache.readList(key);
        std::optional<Cached<boost::json::array>> read = co_await std::move(reading);
        stored = std::move(read);
    }
    if (stored)
        co_return Ok{decode(stored->value)};
    // No stored copy exists, so the caller gets the failure, or the incomplete value, as it came.
    co_return fetched;
}

QCoro::Task<Result<std::vector<Category>>> categoriesOf(std::shared_ptr<State> s, MediaKind kind, bool forced)
{
    // The catalogue names in clearStoredCatalogue() have to match the keys made here, or a
    // clearing leaves the document behind.
    const QString key = s->key(QStringLiteral("cat_") + enumName(kind));
    return storedOrFetched<std::vector<Category>>(
        s, key, kCategoriesFreshMs, forced, [s, kind] { return s->client->categories(kind); },
        [kind](const boost::json::array& items) { return categoriesFrom(items, kind); },
        [](const std::vector<Category>& categories) {
            boost::json::array items;
            // Unlike a guide, an empty list of categories is kept as well.
            for (const Category& c : categories)
                items.push_back(c.toJson());
            return std::optional<boost::json::array>(std::move(items));
        });
}

QCoro::Task<Result<ChannelGuide>> guideOf(std::shared_ptr<State> s, QString streamId, bool full, bool forced)
{
    // Short and full guides are stored apart: stream 42 gives "epg_s_42" and "epg_f_42". The
    // common "epg_" is what a clearing looks for.
    const QString key = s->key(QStringLiteral("epg_") + (full ? QStringLiteral("f") : QStringLiteral("s")) + QLatin1Char('_')
                               + guideKeyOf(streamId));
    return storedOrFetched<ChannelGuide>(
        s, key, kGuideFreshMs, forced,
        [s, streamId, full] { return full ? s->client->fullEpg(streamId) : s->client->shortEpg(streamId); },
        [](const boost::json::array& items) { return guideFromCache(items); },
        [](const ChannelGuide& guide) -> std::optional<boost::json::array> {
            // An empty guide is not kept: the next call asks the source again. Nor is one read
            // from a document that ended early: it never replaces a whole one.
            if (guide.isEmpty() || guide.isIncomplete())
                return std::nullopt;
            boost::json::array items;
            for (const Programme& p : guide.programmes())
                items.push_back(p.toJson());
            return items;
        },
        [](const ChannelGuide& guide) { return guide.isIncomplete(); });
}

} // namespace

// ---- CatalogRepository ----

CatalogRepository::CatalogRepository(std::shared_ptr<PlaylistClient> client, Profile profile, StaleAfter staleAfter,
                                     std::shared_ptr<LocalStore> store, QObject* parent)
    : QObject(parent), _s(std::make_shared<State>(std::move(profile), std::move(client), std::move(store), staleAfter))
{
    _s->owner = this;
}

// Coroutines may still hold the state and must stop emitting through this object. The QPointer
// alone would be cleared only in ~QObject, after this class's part is gone. The client is not
// closed here; dispose() does that.
CatalogRepository::~CatalogRepository() { _s->owner = nullptr; }

QCoro::Task<Result<std::vector<Channel>>> CatalogRepository::channels(bool forceRefresh)
{
    // The callee gets its own share of the state, and nothing after the wait touches this object,
    // so the repository may be destroyed meanwhile. The other reading methods follow the same
    // pattern.
    auto reading = streamedList(_s, kLive, forceRefresh, false);
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<Result<std::vector<Movie>>> CatalogRepository::movies(bool forceRefresh)
{
    auto reading = streamedList(_s, kMovies, forceRefresh, false);
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<Result<std::vector<Series>>> CatalogRepository::series(bool forceRefresh)
{
    auto reading = streamedList(_s, kSeries, forceRefresh, false);
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<Result<std::vector<Category>>> CatalogRepository::categories(MediaKind kind, bool forceRefresh)
{
    auto reading = categoriesOf(_s, kind, forceRefresh);
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<Result<ChannelGuide>> CatalogRepository::guide(QString streamId, bool full, bool forceRefresh)
{
    auto reading = guideOf(_s, std::move(streamId), full, forceRefresh);
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<Result<MovieDetail>> CatalogRepository::movieDetail(QString id)
{
    // The local pointer keeps the client alive across the wait. Details are not stored: each call
    // asks the source.
    auto client = _s->client;
    auto asking = client->movieInfo(std::move(id));
    auto result = co_await std::move(asking);
    co_return result;
}

QCoro::Task<Result<SeriesDetail>> CatalogRepository::seriesDetail(QString id)
{
    auto client = _s->client;
    auto asking = client->seriesInfo(std::move(id));
    auto result = co_await std::move(asking);
    co_return result;
}

QCoro::Task<Result<std::shared_ptr<SearchIndex<Channel>>>> CatalogRepository::channelIndex()
{
    auto opening = searchIndex(_s, kLive);
    auto result = co_await std::move(opening);
    co_return result;
}

QCoro::Task<Result<std::shared_ptr<SearchIndex<Movie>>>> CatalogRepository::movieIndex()
{
    auto opening = searchIndex(_s, kMovies);
    auto result = co_await std::move(opening);
    co_return result;
}

QCoro::Task<Result<std::shared_ptr<SearchIndex<Series>>>> CatalogRepository::seriesIndex()
{
    auto opening = searchIndex(_s, kSeries);
    auto result = co_await std::move(opening);
    co_return result;
}

QCoro::Task<VoidResult> CatalogRepository::clearCache()
{
    // A QCoro task runs at once up to its first suspension, and the generation is raised before
    // that. The number read on the next line is therefore already the new one; with the old one
    // this repository's later writes would be dropped.
    QCoro::Task<VoidResult> clearing = clearStoredCatalogue(_s->store, _s->profile.id);
    // This repository goes on with the catalogue that starts now.
    _s->generation = catalogueGeneration(_s->profile.id);
    return clearing;
}

QCoro::Task<VoidResult> CatalogRepository::clearStoredCatalogue(std::shared_ptr<LocalStore> store, QString profileId)
{
    // Writes started from now on for the catalogue so far are dropped; those running are waited for.
    ++catalogueWrites()[profileId].generation;
    // The entry is looked up afresh in each pass, because other writes may have begun, or the
    // table may have moved its entries, before this coroutine resumes.
    while (catalogueWrites()[profileId].running > 0) {
        const OneShot idle = catalogueWrites()[profileId].idle;
        co_await idle;
    }
    // deleteWhere hands over file stems: compare with the stem of the profile's prefix.
    const QString prefix = LocalStore::fileStem(DocumentCache::key(profileId, QString()));
    auto test = [prefix](const QString& key) {
        if (!key.startsWith(prefix))
            return false;
        // What remains is the document's name, such as "vod_all_c" or "epg_s_42". List and
        // category names must match as a whole, so a longer name that merely begins the same way
        // stays. Guides have open-ended names and go by their prefix, except those that end in
        // "_userdata".
        const QStringView rest = QStringView(key).mid(prefix.size());
        static const QStringList catalogue{
            QStringLiteral("live_all"),   QStringLiteral("vod_all"),   QStringLiteral("series_all"),
            QStringLiteral("live_all_c"), QStringLiteral("vod_all_c"), QStringLiteral("series_all_c"),
            QStringLiteral("cat_live"),   QStringLiteral("cat_movie"), QStringLiteral("cat_series"),
        };
        for (const QString& name : catalogue)
            if (rest == name)
                return true;
        return rest.startsWith(QLatin1String("epg_")) && !rest.endsWith(QLatin1String("_userdata"));
    };
    auto deleting = store->deleteWhere(test);
    VoidResult deleted = co_await std::move(deleting);
    co_return deleted;
}

void CatalogRepository::dispose()
{
    if (_s->disposed)
        return;
    // Set before the client is closed, so that coroutines whose requests end because of it already
    // see the flag.
    _s->disposed = true;
    // Running downloads finish on their own; they are no longer shared and set no progress.
    _s->inflight.clear();
    // Reset directly, since setProgress() does nothing once disposed is set; no signal goes out
    // for it.
    for (auto& p : _s->progress)
        p.reset();
    _s->client->close();
}

bool CatalogRepository::isDisposed() const { return _s->disposed; }
const std::optional<CatalogLoadProgress>& CatalogRepository::progress(MediaKind kind) const
{
    return _s->progress[size_t(kind)];
}
PlaylistClient& CatalogRepository::client() const { return *_s->client; }
const Profile& CatalogRepository::profile() const { return _s->profile; }
CatalogRepository::StaleAfter CatalogRepository::staleAfter() const { return _s->staleAfter; }
// Takes effect at the next check of a stored list's age; refreshes already running go on.
void CatalogRepository::setStaleAfter(StaleAfter value) { _s->staleAfter = value; }

} // namespace tavrin
