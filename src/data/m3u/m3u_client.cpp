/*
 * Serves live channels, stream addresses and programme guides from one downloaded M3U playlist and
 * the XMLTV documents that it or the profile points to. Public methods pass the shared State to
 * coroutines that hold it by shared_ptr, so a load in progress can finish after the client object
 * is gone. The handlers of a transfer fill a small shared struct, and the coroutine judges it once
 * the exchange has ended. A playlist read at sign-in serves the first list load soon after, or
 * passes through a process-wide slot to the next client with the same address and user agent. The
 * guide is loaded on demand, once for all callers that wait at the same time, and after a failure
 * only when a growing wait has passed.
 */
#include "data/m3u/m3u_client.h"

#include "core/async.h"
#include "core/gzip.h"
#include "core/log.h"
#include "core/redact.h"
#include "core/refusal.h"
#include "core/work_pools.h"
#include "data/http_client.h"
#include "data/m3u/xmltv_feed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <boost/json/serialize.hpp>
#include <unistd.h>

namespace tavrin {

namespace {

const QString kTag = QStringLiteral("m3u");
const QString kEpgTag = QStringLiteral("m3u.epg");
// Playlist, guide and player requests all send this when the profile sets no user agent, so a
// server sees one and the same client.
const QString kDefaultUserAgent = QStringLiteral("VLC/3.0.20 LibVLC/3.0.20");

// Writes the channels as a gzip JSON array; gives the error when it could not.
std::optional<QString> writeList(const QString& path, const std::shared_ptr<const M3uPlaylist>& playlist)
{
    // Whatever is thrown below, such as a failed allocation, comes back as the error text, so the
    // caller has one way to learn of a failure.
    try {
        const QFileInfo info(path);
        if (!QDir().mkpath(info.absolutePath()))
            return QStringLiteral("cannot create the folder of ") + path;
        QFile file(path);
        // Opening truncates what was at the path. After a later error the file may hold only part
        // of the list, so it counts as a list only when nullopt came back.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot open ") + path + QStringLiteral(": ") + file.errorString();
        GzipDeflater deflater;
        QByteArray text = "[";
        QByteArray packed;
        // Compresses the pending text, writes what came out and empties both buffers, so memory
        // stays near one chunk however long the playlist is. With last set the deflater is
        // finished too, and nothing may be fed to it afterwards.
        auto flush = [&](bool last) -> bool {
            deflater.feed(text, packed);
            text.clear();
            if (last)
                deflater.finish(packed);
            // A short write counts as a failure as well: write() gives the number of bytes taken,
            // or -1.
            const bool written = file.write(packed) == packed.size();
            packed.clear();
            return written;
        };
        // Null is allowed and gives the file "[]", which is how a list of a kind other than live
        // is stored.
        if (playlist) {
            bool first = true;
            for (const Channel& channel : playlist->channels) {
                // The comma goes before each channel but the first, so two channels give [a,b] and
                // none gives [].
                if (!first)
                    text.append(',');
                first = false;
                const std::string json = boost::json::serialize(channel.toJson());
                text.append(json.data(), qsizetype(json.size()));
                // Checked between channels, so a chunk passes 256 KiB by less than one channel's
                // JSON and its comma.
                if (text.size() >= 256 * 1024 && !flush(false))
                    return QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
            }
        }
        text.append(']');
        if (!flush(true) || !file.flush())
            return QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
        // file.flush() only hands Qt's buffer to the system. Without fsync a power cut could lose
        // a list already reported as written.
        if (::fsync(file.handle()) != 0)
            return QStringLiteral("cannot write ") + path + QStringLiteral(" to disk");
        file.close();
        return std::nullopt;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Everything the handlers of one playlist transfer share with the coroutine.
struct PlaylistTransfer {
    ListProgress onProgress;
    QByteArray body;
    // Counts every piece that arrived, also those of a refusal's body.
    qint64 received = 0;
    // The announced length; it stays empty when the server gives none, and progress is then
    // reported without a total.
    std::optional<qint64> total;
    // Set for status 401 or 403. From then on the pieces go to refusedStart and body stays empty.
    bool refused = false;
    StartReader refusedStart;
    // Set by a handler that ended the exchange. It is preferred to the exchange's own outcome.
    std::optional<Failure> failure;
};

// The same for a guide transfer.
struct GuideTransfer {
    // Stays 0 until the headers arrive, so a transfer that never got an answer is judged by its
    // outcome.
    int status = 0;
    qint64 length = -1;
    // Made with the first piece of a body; still null at the end means that the answer was empty.
    std::unique_ptr<XmltvFeed> feed;
    std::optional<Failure> failure;
};

} // namespace

// Held by the client and by each coroutine that received it, so it outlives the client while one
// of them runs. Coroutines must work on this and never on the client object.
struct M3uClient::State {
    Profile profile;
    ClockRef clock; // requests may end after a test's clock is gone
    std::unique_ptr<HttpClient> http;
    bool closed = false;
    // Replaced as a whole by each successful fetch and never changed in place, so workers may read
    // an older one while a new one arrives.
    std::shared_ptr<const M3uPlaylist> playlist;
    // The playlist was read at sign-in, at that time, and no list load has used it yet.
    std::optional<qint64> signInReadAtMs;
    // The kept guide, and each stream's channel in it (streams of one guide identity share one).
    std::optional<QHash<QString, int>> guide;
    // The channel numbers in guide point into this object, so the two must come from the same
    // load.
    std::shared_ptr<const PackedGuide> guideProgrammes;
    // The load in progress, which every guide request made meanwhile waits for.
    std::optional<SharedResult<VoidResult>> pendingGuide;
    bool guideIncomplete = false; // read from a guide document that ended early
    // The last guide load failed: why, when the next guide request may load again, and how many
    // loads in a row have failed.
    std::optional<Failure> guideFailure;
    // In milliseconds of the injected clock; it has a meaning only while guideFailure is set.
    qint64 guideRetryAtMs = 0;
    int guideFailures = 0;
};

namespace {

// A playlist read at a sign-in whose client closed before any list load used it: the playlist
// form's check hands it to the session's sign-in that follows. One at a time, on the
// user-interface thread; taken once, and only while the closed client still holds it.
struct Handover {
    QUrl url;
    QString userAgent;
    qint64 readAtMs = 0;
    std::weak_ptr<const M3uPlaylist> playlist;
};

Handover& handover()
{
    // Built at the first call, so it does not depend on the order in which other files' statics
    // are initialised.
    static Handover h;
    return h;
}

// A clock set back makes a read not recent instead of recent for a long time: read at 5000, it is
// refused at 4000. At 5000 + freshReadMs it still counts, one millisecond later it does not.
bool isRecent(qint64 readAtMs, qint64 nowMs) { return nowMs >= readAtMs && nowMs - readAtMs <= M3uClient::freshReadMs; }

} // namespace

// Nothing is fetched here. State and HttpClient share one clock, so time-outs, freshness and retry
// waits are measured alike.
M3uClient::M3uClient(Profile profile, Clock& clock) : _s(std::make_shared<State>())
{
    _s->profile = std::move(profile);
    _s->clock = clock;
    _s->http = std::make_unique<HttpClient>(clock);
}

M3uClient::~M3uClient() { close(); }

const Profile& M3uClient::profile() const { return _s->profile; }
bool M3uClient::isClosed() const { return _s->closed; }
std::shared_ptr<const M3uPlaylist> M3uClient::playlist() const { return _s->playlist; }

// May be called again, as the destructor does. The early return keeps a second call from filling
// the handover slot once more after another client has taken it.
void M3uClient::close()
{
    if (_s->closed)
        return;
    // Set before the exchanges are ended: a coroutine that resumes because of that must find the
    // client closed, or the guide load would go on to its next address.
    _s->closed = true;
    _s->http->close();
    // Offered only while the sign-in stamp is set, and a list load clears it. Otherwise the slot
    // keeps what it held.
    if (_s->playlist && _s->signInReadAtMs && isRecent(*_s->signInReadAtMs, _s->clock.get().nowMs()))
        handover() = Handover{_s->profile.baseUrl, _s->profile.userAgent.value_or(QString()), *_s->signInReadAtMs, _s->playlist};
}

QList<std::pair<QByteArray, QByteArray>> M3uClient::_headers(const State& s)
{
    return {{"User-Agent", s.profile.userAgent.value_or(kDefaultUserAgent).toUtf8()}, {"Accept", "*/*"}};
}

StreamHeaders M3uClient::streamHeaders() const
{
    return {{QStringLiteral("User-Agent"), _s->profile.userAgent.value_or(kDefaultUserAgent)},
            {QStringLiteral("Accept"), QStringLiteral("*/*")}};
}

// ---- addresses ----

QUrl M3uClient::liveStreamUrl(const Channel& channel, StreamFormat) const
{
    // The stream identity doubles as the address when the channel has none of its own, and the
    // format asked for is ignored. The caller must expect an empty address.
    const QUrl url(channel.url ? *channel.url : channel.streamId);
    // Only network addresses reach the player, whatever a stored list says.
    return M3uParser::isStreamAddress(url) ? url : QUrl();
}

// Start and length are ignored, so a request for an earlier programme gets the live address.
QUrl M3uClient::timeshiftUrl(const Channel& channel, LocalDateTime, std::chrono::milliseconds) const
{
    return liveStreamUrl(channel, StreamFormat::automatic);
}

QUrl M3uClient::movieStreamUrl(const Movie& movie) const { return QUrl(movie.streamId); }
QUrl M3uClient::episodeStreamUrl(const Episode& episode) const { return QUrl(episode.id); }

// ---- the playlist ----

QCoro::Task<Result<std::shared_ptr<const M3uPlaylist>>> M3uClient::_fetch(std::shared_ptr<State> s, ListProgress onProgress)
{
    // Sign-in, categories, list loads and the guide all come through here when they need a
    // playlist. Success replaces the one in State; a failure leaves the earlier one in place.
    if (s->closed)
        co_return Err{Failures::closed()};
    // Shared because the handlers are copied into the exchange: they and this coroutine must see
    // the same body and flags.
    auto t = std::make_shared<PlaylistTransfer>();
    t->onProgress = std::move(onProgress);

    HttpRequest request;
    request.url = s->profile.baseUrl;
    request.headers = _headers(*s);
    // timeoutMs stays 0, so no deadline covers the whole exchange; the header, gap and rate rules
    // end a dead one.
    request.headerTimeoutMs = playlistHeaderTimeoutMs;
    request.gapTimeoutMs = bodyGapTimeoutMs; // a stalled server must not hold sign-in for ever
    // Nor one that drips; a slow line that moves takes as long as it needs.
    request.minRateBytes = HttpClient::movingBytes;
    // With these numbers a body that brings 1023 bytes in a window of 60,000 ms is ended as a
    // time-out, and one that brings 1024 goes on.
    request.rateWindowMs = HttpClient::movingWindowMs;
    request.maxBodyBytes = playlistMaxBytes;

    // A stop signal, not an error. It ends the exchange when enough of a refusal has been read,
    // and it never reaches the caller, because refused is tested before the outcome.
    const Failure enough(FailureKind::unknown, QStringLiteral("enough read"));
    HttpClient::HeadHandler onHead = [t](const HttpResponse& head) -> std::optional<Failure> {
        if (head.status == 401 || head.status == 403) {
            // The exchange goes on, since the start of the body is needed to tell the user why the
            // server refused.
            t->refused = true;
            return std::nullopt;
        }
        // The assignment does two things: it keeps the failure for the coroutine and returns it,
        // which aborts the exchange.
        if (head.status == 404)
            return t->failure = Failures::notFound(QStringLiteral("That playlist"));
        if (head.status > 399)
            return t->failure = Failures::server(head.status);
        const qint64 length = head.contentLength();
        if (length >= 0) {
            t->total = length;
            t->body.reserve(length); // within the bound: a larger one ended the exchange already
        }
        return std::nullopt;
    };
    HttpClient::DataHandler onData = [t, enough](QByteArrayView piece) -> std::optional<Failure> {
        try {
            t->received += piece.size();
            // add() returning true means that it takes more; false ends the transfer through the
            // stop signal.
            if (t->refused)
                return t->refusedStart.add(piece) ? std::nullopt : std::optional<Failure>(enough);
            t->body.append(piece);
            if (t->onProgress)
                t->onProgress(t->received, t->total);
            return std::nullopt;
        } catch (const std::exception& e) {
            // An exception from the append or from the progress callback becomes a failure here,
            // instead of passing up through the network code that called the handler.
            log().error(QStringLiteral("m3u.fetch"), QString::fromUtf8(e.what()));
            return t->failure = Failures::network(QString::fromUtf8(e.what()));
        }
    };

    QCoro::Task<Result<HttpResponse>> exchange = s->http->stream(request, onHead, onData);
    Result<HttpResponse> outcome = co_await std::move(exchange);
    // The order matters. A refusal comes first, because its exchange may have ended with the stop
    // signal; then the handler's own failure, which says more than the outcome; then the
    // transport's.
    if (t->refused)
        co_return Err{refusal(t->refusedStart.text(), s->profile.baseUrl)};
    if (t->failure)
        co_return Err{*t->failure};
    if (outcome.isErr())
        co_return Err{outcome.failure()};

    try {
        // Takes the text out of the shared struct, which lives as long as this coroutine, so that
        // it is not kept beyond the parse.
        QByteArray body = std::exchange(t->body, QByteArray());
        // A server can answer 200 with a web page. It is reported as no playlist, instead of being
        // parsed into an empty one.
        if (!M3uParser::looksLikeM3u(body))
            co_return Err{Failures::notAPlaylist()};
        // On a worker whatever its size: a playlist of a few megabytes is a frame's time and more.
        // The list pool: a playlist the screens wait for never queues behind pictures or writes.
        QCoro::Task<std::shared_ptr<const M3uPlaylist>> parsing = runOn(listPool(), [body = std::move(body)] {
            return std::shared_ptr<const M3uPlaylist>(std::make_shared<M3uPlaylist>(M3uParser::parse(body)));
        });
        std::shared_ptr<const M3uPlaylist> playlist = co_await std::move(parsing);
        // Stored here and not in the worker's lambda, so that the worker never touches State.
        s->playlist = playlist;
        QString line = QStringLiteral("read %1 channels in %2 groups")
                           .arg(QString::number(playlist->channels.size()), QString::number(playlist->categories.size()));
        if (playlist->unusable > 0)
            line += QStringLiteral(" (%1 unusable)").arg(playlist->unusable);
        log().info(kTag, line);
        co_return Ok{std::move(playlist)};
    } catch (const std::exception& e) {
        // The transfer is over: what fails here is reading the playlist, not the network.
        log().error(QStringLiteral("m3u.fetch"), redact(QString::fromUtf8(e.what())));
        co_return Err{Failures::badResponse(QString::fromUtf8(e.what()))};
    }
}

QCoro::Task<VoidResult> M3uClient::_write(QString file, std::shared_ptr<const M3uPlaylist> playlist)
{
    // Runs on Qt's global pool, apart from the list pool. The copied shared_ptr keeps the playlist
    // alive until it is written, even if a newer one replaces it in State.
    QFuture<std::optional<QString>> writing = QtConcurrent::run(writeList, file, playlist);
    std::optional<QString> error = co_await writing;
    if (error) {
        log().error(QStringLiteral("m3u.write"), *error);
        co_return Err{Failures::storage(*error)};
    }
    co_return ok();
}

QCoro::Task<Result<AccountInfo>> M3uClient::authenticate() { return _authenticate(_s); }

QCoro::Task<Result<AccountInfo>> M3uClient::_authenticate(std::shared_ptr<State> s)
{
    std::shared_ptr<const M3uPlaylist> playlist;
    const qint64 nowMs = s->clock.get().nowMs();
    // Empties the slot whether or not the offer fits, so a playlist is handed over once at most
    // and an unfit one is dropped.
    Handover given = std::exchange(handover(), Handover{});
    // Gives null when the closed client's State is already gone; the playlist is then read anew.
    std::shared_ptr<const M3uPlaylist> handed = given.playlist.lock();
    // Address and user agent must both match, since a server may answer another client
    // differently. A closed client falls to the other branch, where _fetch reports it.
    if (handed && given.url == s->profile.baseUrl && given.userAgent == s->profile.userAgent.value_or(QString())
        && isRecent(given.readAtMs, nowMs) && !s->closed) {
        playlist = std::move(handed);
        s->playlist = playlist;
        // Stamped with the time of taking, so the first list load gets a full window of its own. A
        // playlist taken at the last moment can thus be up to twice freshReadMs old when it is
        // used.
        s->signInReadAtMs = nowMs;
        log().info(kTag, QStringLiteral("using the playlist read moments ago (%1 channels)").arg(playlist->channels.size()));
    } else {
        QCoro::Task<Result<std::shared_ptr<const M3uPlaylist>>> fetching = _fetch(s, {});
        Result<std::shared_ptr<const M3uPlaylist>> fetched = co_await std::move(fetching);
        if (fetched.isErr())
            co_return Err{fetched.failure()};
        playlist = fetched.value();
        // Stamped after the fetch, so that a slow download does not use up the window for the
        // first list load.
        s->signInReadAtMs = s->clock.get().nowMs();
    }
    AccountInfo info;
    // A playlist has no account behind it, so being able to read it is the whole sign-in and these
    // values are fixed. An empty one still signs in, with a message, though a list load will
    // refuse it.
    info.active = true;
    info.status = QStringLiteral("Active");
    info.isTrial = false;
    if (playlist->channels.empty())
        info.message = QStringLiteral("This playlist has no channels.");
    co_return Ok{std::move(info)};
}

QCoro::Task<Result<std::vector<Category>>> M3uClient::categories(MediaKind kind) { return _categories(_s, kind); }

QCoro::Task<Result<std::vector<Category>>> M3uClient::_categories(std::shared_ptr<State> s, MediaKind kind)
{
    // Every other kind gets an empty success, not a failure.
    if (kind != MediaKind::live)
        co_return Ok{std::vector<Category>{}};
    // Uses the playlist in memory whatever its age, and leaves the sign-in stamp alone, so the
    // first list load can still use that playlist.
    std::shared_ptr<const M3uPlaylist> playlist = s->playlist;
    if (!playlist) {
        QCoro::Task<Result<std::shared_ptr<const M3uPlaylist>>> fetching = _fetch(s, {});
        Result<std::shared_ptr<const M3uPlaylist>> fetched = co_await std::move(fetching);
        if (fetched.isErr())
            co_return Err{fetched.failure()};
        playlist = fetched.value();
    }
    co_return Ok{std::vector<Category>(playlist->categories)};
}

QCoro::Task<VoidResult> M3uClient::downloadList(MediaKind kind, QString file, ListProgress onProgress)
{
    return _downloadList(_s, kind, std::move(file), std::move(onProgress));
}

QCoro::Task<VoidResult> M3uClient::_downloadList(std::shared_ptr<State> s, MediaKind kind, QString file,
                                                 ListProgress onProgress)
{
    // Stays null for a kind other than live, and the file written is then an empty list.
    std::shared_ptr<const M3uPlaylist> playlist;
    if (kind == MediaKind::live && s->playlist && s->signInReadAtMs && isRecent(*s->signInReadAtMs, s->clock.get().nowMs())) {
        // The first load after the sign-in: the playlist it just read is the list.
        playlist = s->playlist;
        // Used up: a second load within the window, such as a refresh, goes to the server again.
        s->signInReadAtMs.reset();
    } else if (kind == MediaKind::live) {
        // The stamp belongs to the sign-in's playlist, which this fetch is about to replace.
        s->signInReadAtMs.reset();
        QCoro::Task<Result<std::shared_ptr<const M3uPlaylist>>> fetching = _fetch(s, std::move(onProgress));
        Result<std::shared_ptr<const M3uPlaylist>> fetched = co_await std::move(fetching);
        if (fetched.isErr())
            co_return Err{fetched.failure()};
        playlist = fetched.value();
    }
    // A playlist of nothing but its header or comments is no list to replace a stored one with.
    if (kind == MediaKind::live && playlist->channels.empty()) {
        log().warn(kTag, QStringLiteral("the playlist holds no channels (%1 unusable): not a list").arg(playlist->unusable));
        co_return Err{Failures::badResponse(QStringLiteral("the playlist holds no channels"))};
    }
    QCoro::Task<VoidResult> writing = _write(std::move(file), std::move(playlist));
    VoidResult written = co_await std::move(writing);
    co_return written;
}

QCoro::Task<Result<MovieDetail>> M3uClient::movieInfo(QString)
{
    co_return Err{Failures::notFound(QStringLiteral("That film"))};
}

QCoro::Task<Result<SeriesDetail>> M3uClient::seriesInfo(QString)
{
    co_return Err{Failures::notFound(QStringLiteral("That series"))};
}

// ---- the guide ----

std::vector<QUrl> M3uClient::_epgUrls(const State& s)
{
    // An address in the profile replaces all those of the playlist; it is not added to them. No
    // address at all is no failure but leads to an empty guide.
    if (s.profile.epgUrl && !s.profile.epgUrl->isEmpty())
        return {*s.profile.epgUrl};
    if (s.playlist)
        return s.playlist->epgUrls;
    return {};
}

QCoro::Task<VoidResult> M3uClient::_ensureGuide(std::shared_ptr<State> s)
{
    // A guide once kept, even an empty or incomplete one, answers all later requests of this
    // client.
    if (s->guide)
        co_return ok();
    // A finished load may still stand here when its waiter has not resumed yet. It is dropped, so
    // that its old result does not answer this request.
    if (s->pendingGuide && s->pendingGuide->isDone())
        s->pendingGuide.reset();
    if (!s->pendingGuide) {
        // Within the back-off the failure answers, so that a stored guide serves meanwhile.
        if (s->guideFailure && s->clock.get().nowMs() < s->guideRetryAtMs)
            co_return Err{*s->guideFailure};
        // Nothing is awaited between the test and this assignment, so a second request finds the
        // load and joins it instead of downloading again.
        s->pendingGuide = SharedResult<VoidResult>::start(_loadGuide(s));
    }
    // A copy of the shared handle, because another waiter may clear pendingGuide while this one is
    // suspended.
    const SharedResult<VoidResult> pending = *s->pendingGuide;
    QCoro::Task<VoidResult> waiting = pending.result();
    VoidResult loaded = co_await std::move(waiting);
    // Tested again after the wait: by now another request may have started a new load, which must
    // stay.
    if (s->pendingGuide && s->pendingGuide->isDone())
        s->pendingGuide.reset();
    co_return loaded;
}

QCoro::Task<VoidResult> M3uClient::_loadGuide(std::shared_ptr<State> s)
{
    // Filled apart and moved into State only at the end, so a failed load never leaves half a map.
    QHash<QString, int> guide;
    std::optional<Failure> failed;
    try {
        std::shared_ptr<const M3uPlaylist> playlist = s->playlist;
        if (!playlist) {
            QCoro::Task<Result<std::shared_ptr<const M3uPlaylist>>> fetching = _fetch(s, {});
            Result<std::shared_ptr<const M3uPlaylist>> fetched = co_await std::move(fetching);
            if (fetched.isErr())
                failed = fetched.failure();
            else
                playlist = fetched.value();
        }
        const std::vector<QUrl> urls = playlist ? _epgUrls(*s) : std::vector<QUrl>{};
        WantedChannels wanted;
        if (playlist)
            for (const Channel& channel : playlist->channels)
                if (channel.epgChannelId && !channel.epgChannelId->isEmpty())
                    wanted[*channel.epgChannelId].append(channel.streamId);
        // Counts as a success with an empty guide, so the document is not downloaded in vain and
        // not asked for again.
        if (playlist && !urls.empty() && wanted.isEmpty())
            log().info(kEpgTag, QStringLiteral("the playlist carries no tvg-id, so no guide"));
        if (playlist && !urls.empty() && !wanted.isEmpty()) {
            const LocalDateTime now = LocalDateTime::now(s->clock.get());
            // The constants are in seconds and addMs takes milliseconds: 3600 would become
            // 3,600,000.
            const LocalDateTime from = now.addMs(-guideBeforeSecs * 1000);
            const LocalDateTime to = now.addMs(guideAfterSecs * 1000);
            QSet<QString> identities;
            for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
                identities.insert(it.key());

            // Several addresses: tried in order, the first that gives a whole guide gives it; a
            // guide that ended early serves only when none does.
            std::optional<XmltvGuide> xmltv;
            bool partial = false;
            for (const QUrl& url : urls) {
                QCoro::Task<Result<XmltvFeed::Outcome>> fetching = _fetchXmltv(s, url, identities, from, to);
                Result<XmltvFeed::Outcome> read = co_await std::move(fetching);
                if (read.isErr()) {
                    // Kept only until some address gives a guide. When none does, the last
                    // address's failure is the one reported.
                    failed = read.failure();
                } else if (read.value().guide && (!xmltv || partial)) {
                    // If the first address gives a partial guide, the second fails and the third
                    // gives a whole one, the third is used. Were the third partial too, it would
                    // still replace the first.
                    xmltv = std::move(read.value().guide);
                    partial = read.value().partial;
                }
                if ((xmltv && !partial) || s->closed)
                    break;
            }
            if (xmltv) {
                failed.reset();
                s->guideIncomplete = partial;
                if (xmltv->cut > 0)
                    log().warn(kEpgTag, QStringLiteral("guide: %1 texts or values longer than %2 KiB were cut")
                                            .arg(QString::number(xmltv->cut), QString::number(XmltvReader::maxValueBytes / 1024)));
                auto programmes = std::make_shared<const PackedGuide>(std::move(xmltv->programmes));
                for (const QString& identity : programmes->channels()) {
                    // The identity comes from channels() of the same object, so find() has an
                    // entry for it.
                    const int channel = *programmes->find(identity);
                    for (const QString& streamId : wanted.value(identity))
                        guide.insert(streamId, channel);
                }
                s->guideProgrammes = std::move(programmes);
                log().info(kEpgTag, QStringLiteral("guide: %1 of %2 programmes cover %3 of %4 channels")
                                        .arg(QString::number(xmltv->kept), QString::number(xmltv->seen),
                                             QString::number(guide.size()), QString::number(playlist->channels.size())));
            } else if (!failed) {
                failed = Failures::badResponse(QStringLiteral("no guide could be read"));
            }
        }
    } catch (const std::exception& e) {
        log().error(kEpgTag, redact(QString::fromUtf8(e.what())));
        if (!s->guideProgrammes)
            failed = Failures::badResponse(redact(QString::fromUtf8(e.what())));
    }
    if (failed) {
        // Tried again by a later guide request; until then the failure answers.
        s->guideFailure = *failed;
        ++s->guideFailures;
        // The wait doubles with each failure in a row: the first waits guideRetryFirstMs, the
        // second twice and the third four times that, up to guideRetryLongestMs. The shift stops
        // at 10, a factor of 1024, so a long row of failures cannot overflow it.
        const qint64 wait = std::min(guideRetryLongestMs, guideRetryFirstMs << std::min(s->guideFailures - 1, 10));
        s->guideRetryAtMs = s->clock.get().nowMs() + wait;
        co_return Err{*failed};
    }
    s->guideFailure.reset();
    s->guideFailures = 0;
    // From here on _ensureGuide answers at once.
    s->guide = std::move(guide);
    co_return ok();
}

QCoro::Task<Result<XmltvFeed::Outcome>> M3uClient::_fetchXmltv(std::shared_ptr<State> s, QUrl url, QSet<QString> wanted,
                                                               LocalDateTime from, LocalDateTime to)
{
    auto t = std::make_shared<GuideTransfer>();
    HttpRequest request;
    request.url = url;
    request.headers = _headers(*s);
    request.headerTimeoutMs = guideHeaderTimeoutMs;
    request.gapTimeoutMs = bodyGapTimeoutMs; // a stalled guide must not hold every guide request for ever
    // Unlike the playlist, a guide has a deadline for the whole exchange.
    request.timeoutMs = guideDeadlineMs;
    // Nor a guide that drips a byte at a time until its deadline.
    request.minRateBytes = HttpClient::movingBytes;
    request.rateWindowMs = HttpClient::movingWindowMs;
    // While the reader is behind, the transfer waits instead of this thread.
    request.flow = std::make_shared<HttpFlow>();

    // A refusal is not aborted here: the network layer has already ended that answer itself, and
    // ending it a second time is an internal error there. Its body is left unread.
    HttpClient::HeadHandler onHead = [t](const HttpResponse& head) -> std::optional<Failure> {
        t->status = head.status;
        t->length = head.contentLength();
        return std::nullopt;
    };
    HttpClient::DataHandler onData = [t, wanted = std::move(wanted), from, to,
                                      flow = std::weak_ptr<HttpFlow>(request.flow)](QByteArrayView piece) -> std::optional<Failure> {
        // The body of an error answer is dropped piece by piece, and no feed is made for it.
        if (t->status >= 400)
            return std::nullopt;
        if (!t->feed) {
            // Every guide is read on the feed's worker: even a small one takes a frame per megabyte
            // here, and only there are its descriptions packed.
            t->feed = std::make_unique<XmltvFeed>(wanted, from, to, true);
        }
        if (t->feed->add(piece)) {
            if (auto f = flow.lock(); f && t->feed->backlogged()) {
                // Pausing comes before whenDrained(): should the callback run at once, a resume
                // before the pause would leave the transfer held. The piece in hand has been added
                // already, so nothing is lost.
                f->pause();
                t->feed->whenDrained([flow] {
                    // The flow is held weakly, because the worker may drain after the exchange is
                    // over; the callback then does nothing.
                    if (auto f = flow.lock())
                        f->resume();
                });
            }
            return std::nullopt;
        }
        // Unreadable: the rest of the guide is not worth fetching.
        return t->failure = Failures::badResponse(t->feed->error().value_or(QStringLiteral("unreadable guide")));
    };

    QCoro::Task<Result<HttpResponse>> exchange = s->http->stream(request, onHead, onData);
    Result<HttpResponse> outcome = co_await std::move(exchange);
    // Judged before the outcome, since the network layer may report an error status as a transport
    // failure as well, and the status says more.
    if (t->status >= 400) {
        if (t->feed)
            t->feed->cancel();
        log().warn(kEpgTag, QStringLiteral("guide returned %1").arg(t->status));
        co_return Err{Failures::server(t->status)};
    }
    std::optional<Failure> problem;
    if (outcome.isErr())
        problem = t->failure ? *t->failure : outcome.failure();
    else if (!t->feed)
        problem = Failures::badResponse(QStringLiteral("the guide is empty"));
    auto describe = [](const Failure& f) {
        return f.message + (f.cause ? QStringLiteral(" (") + *f.cause + QLatin1Char(')') : QString());
    };
    if (problem) {
        if (t->feed)
            t->feed->cancel();
        // Names the host alone, because a guide's full address can carry login details.
        log().error(kEpgTag, redact(QStringLiteral("guide of %1 not read: %2").arg(url.host(), describe(*problem))));
        co_return Err{*problem};
    }
    XmltvFeed& feed = *t->feed;
    // t owns the feed and stays in this coroutine's frame, so the feed lives through the wait.
    QCoro::Task<XmltvFeed::Outcome> finishing = feed.finish();
    XmltvFeed::Outcome read = co_await std::move(finishing);
    // Tests the programmes seen, not those kept: a guide with 500 seen and 0 kept is a real one
    // that covers other channels or times, and it is accepted.
    if (!read.guide || read.guide->seen == 0) {
        // A web page or any other document without a single programme is no guide.
        const QString why = read.guide ? QStringLiteral("no programme in it") : read.error.value_or(QStringLiteral("unreadable"));
        log().error(kEpgTag, redact(QStringLiteral("guide of %1 not read: %2").arg(url.host(), why)));
        co_return Err{Failures::badResponse(redact(why))};
    }
    if (read.partial)
        log().warn(kEpgTag, redact(QStringLiteral("guide of %1 ended before its end (%2): the %3 programmes read are kept as incomplete")
                                       .arg(url.host(), read.error.value_or(QString()), QString::number(read.guide->kept))));
    co_return Ok{std::move(read)};
}

QCoro::Task<Result<std::vector<Programme>>> M3uClient::_guideFor(std::shared_ptr<State> s, QString streamId)
{
    QCoro::Task<VoidResult> ensuring = _ensureGuide(s);
    VoidResult ensured = co_await std::move(ensuring);
    if (ensured.isErr())
        co_return Err{ensured.failure()};
    // Reached when the load succeeded without reading a guide, for want of an address or of
    // channel identities.
    if (!s->guide || !s->guideProgrammes)
        co_return Ok{std::vector<Programme>{}};
    const auto channel = s->guide->constFind(streamId);
    // A channel that the guide does not cover gets an empty answer, not a failure.
    if (channel == s->guide->cend())
        co_return Ok{std::vector<Programme>{}};
    co_return Ok{ChannelGuide::normalise(s->guideProgrammes->programmes(channel.value()))};
}

QCoro::Task<Result<ChannelGuide>> M3uClient::shortEpg(QString streamId) { return _guideAnswer(_s, std::move(streamId), true); }
QCoro::Task<Result<ChannelGuide>> M3uClient::fullEpg(QString streamId) { return _guideAnswer(_s, std::move(streamId), false); }

QCoro::Task<Result<ChannelGuide>> M3uClient::_guideAnswer(std::shared_ptr<State> s, QString streamId, bool onlyNext)
{
    QCoro::Task<Result<std::vector<Programme>>> reading = _guideFor(s, std::move(streamId));
    Result<std::vector<Programme>> read = co_await std::move(reading);
    if (read.isErr())
        co_return Err{read.failure()};
    std::vector<Programme> programmes = std::move(read).value();
    // Four programmes or fewer are given as they are, past ones included. Of more, the first four
    // that have not ended are taken: with ends at 10, 11, 12, 13, 14 and 15 o'clock and the time
    // 11:00, those ending at 12 to 15 remain.
    if (onlyNext && programmes.size() > 4) {
        const LocalDateTime now = LocalDateTime::now(s->clock.get());
        std::vector<Programme> next;
        for (Programme& p : programmes) {
            if (p.end > now)
                next.push_back(std::move(p));
            if (next.size() == 4)
                break;
        }
        programmes = std::move(next);
    }
    ChannelGuide guide(std::move(programmes));
    // The mark applies to every channel's answer, since a document that ended early does not show
    // which channels lost programmes.
    if (s->guideIncomplete)
        guide.markIncomplete();
    co_return Ok{std::move(guide)};
}

} // namespace tavrin
