/*
 * Talks to an Xtream panel: builds API and stream addresses from the profile, sends the queries
 * and turns the JSON answers into model objects. An operation passes the shared state to a
 * coroutine, which calls _getJson for the gate, the deadline and the retries; that calls _attempt
 * for one HTTP exchange and its mapping to a failure. The gate limits how many requests run at
 * once, and close() wakes everything that waits so that it can end. The state is changed without a
 * lock, so a client belongs on one thread.
 */
#include "data/xtream/xtream_client.h"

#include "core/json.h"
#include "core/panel_error.h"
#include "core/log.h"
#include "core/refusal.h"
#include "data/xtream/xtream_state.h"

#include <QCoro/QCoroFuture>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>
#include <QUrlQuery>
#include <utility>

namespace tavrin {

namespace {

const QString kTag = QStringLiteral("xtream");
// Answers up to this size decode faster here than a trip to a worker takes.
constexpr qsizetype kParseInPlaceBytes = 64 * 1024;
const QString kDefaultUserAgent = QStringLiteral("VLC/3.0.20 LibVLC/3.0.20");

// Any scheme other than https counts as http here.
int defaultPort(const QUrl& url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80; }

// Everything but letters, digits, "-", ".", "_" and "~" is escaped, so a password such as "a/b&c"
// becomes "a%2Fb%26c" and cannot split a path or a query. The result is plain ASCII, which makes
// the Latin-1 conversion lossless.
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// An empty result marks the account query, the one sent without an action; _describe and _attempt
// both treat that case apart.
QString actionOf(const XtreamClient::Query& query)
{
    for (const auto& [key, value] : query)
        if (key == QLatin1String("action"))
            return value;
    return QString();
}

} // namespace

XtreamClient::XtreamClient(Profile profile, Clock& clock) : _s(std::make_shared<State>())
{
    _s->profile = std::move(profile);
    _s->clock = clock;
    _s->http = std::make_unique<HttpClient>(clock);
}

// Without this, requests waiting for a turn or pausing before a retry would go on after their
// client is gone.
XtreamClient::~XtreamClient() { close(); }

const Profile& XtreamClient::profile() const { return _s->profile; }
int XtreamClient::limit() const { return _s->limit; }
int XtreamClient::running() const { return _s->running; }
int XtreamClient::waiting() const { return int(_s->waiting.size()); }
bool XtreamClient::isClosed() const { return _s->closed; }

// ---- addresses ----

QUrl XtreamClient::_origin(const State& s)
{
    const QUrl& base = s.profile.baseUrl;
    QUrl origin;
    origin.setScheme(base.scheme().toLower());
    origin.setHost(base.host());
    if (base.port() >= 0 && base.port() != defaultPort(base))
        origin.setPort(base.port());
    return origin;
}

QStringList XtreamClient::_basePathSegments(const State& s)
{
    QStringList out;
    // An address given with its script still works: "/panel/player_api.php" leaves just "panel".
    // The parts are fully decoded here because _address encodes them, and encoding them twice
    // would change them.
    const QStringList parts = s.profile.baseUrl.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (!part.endsWith(QLatin1String(".php")))
            out.append(part);
    return out;
}

QUrl XtreamClient::_address(const State& s, const QStringList& segments)
{
    QString path;
    // Each segment is encoded by itself, so a slash inside a username stays part of that segment
    // instead of starting a new one.
    for (const QString& segment : _basePathSegments(s) + segments)
        path += QLatin1Char('/') + encoded(segment);
    QUrl url = _origin(s);
    // The path is already percent-encoded. DecodedMode would take it literally and turn each "%"
    // into "%25".
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QUrl XtreamClient::_apiUri(const State& s, const Query& query)
{
    QUrl url = _address(s, {QStringLiteral("player_api.php")});
    QString text = QStringLiteral("username=") + encoded(s.profile.username) + QStringLiteral("&password=")
        + encoded(s.profile.password);
    for (const auto& [key, value] : query)
        text += QLatin1Char('&') + encoded(key) + QLatin1Char('=') + encoded(value);
    url.setQuery(text, QUrl::TolerantMode);
    return url;
}

QList<std::pair<QByteArray, QByteArray>> XtreamClient::_headers(const State& s)
{
    return {{"User-Agent", s.profile.userAgent.value_or(kDefaultUserAgent).toUtf8()},
            {"Accept", "application/json, text/plain, */*"},
            {"Connection", "keep-alive"}};
}

// Names a request by host, port and action, such as "h:80 auth", and leaves out the username and
// password.
QString XtreamClient::_describe(const State& s, const Query& query)
{
    const QUrl& base = s.profile.baseUrl;
    const QString action = actionOf(query);
    return base.host() + QLatin1Char(':') + QString::number(base.port(defaultPort(base))) + QLatin1Char(' ')
        + (action.isEmpty() ? QStringLiteral("auth") : action);
}

QUrl XtreamClient::liveStreamUrl(const Channel& channel, StreamFormat format) const
{
    const QString ext = format == StreamFormat::hls ? QStringLiteral("m3u8") : QStringLiteral("ts");
    return _address(*_s, {QStringLiteral("live"), _s->profile.username, _s->profile.password,
                          channel.streamId + QLatin1Char('.') + ext});
}

// The panel may not name a container for a film; the address then ends in "mp4". Episodes follow
// the same rule.
QUrl XtreamClient::movieStreamUrl(const Movie& movie) const
{
    return _address(*_s, {QStringLiteral("movie"), _s->profile.username, _s->profile.password,
                          movie.streamId + QLatin1Char('.') + movie.containerExtension.value_or(QStringLiteral("mp4"))});
}

QUrl XtreamClient::episodeStreamUrl(const Episode& episode) const
{
    return _address(*_s, {QStringLiteral("series"), _s->profile.username, _s->profile.password,
                          episode.id + QLatin1Char('.') + episode.containerExtension.value_or(QStringLiteral("mp4"))});
}

QUrl XtreamClient::timeshiftUrl(const Channel& channel, LocalDateTime start, std::chrono::milliseconds duration) const
{
    QUrl url = _address(*_s, {QStringLiteral("streaming"), QStringLiteral("timeshift.php")});
    const QString startText = start.toQDateTime().toString(QStringLiteral("yyyy-MM-dd:HH-mm"));
    // Whole minutes, cut and not rounded: 119 seconds give 1, and anything under a minute gives 0.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
    const QString text = QStringLiteral("username=") + encoded(_s->profile.username) + QStringLiteral("&password=")
        + encoded(_s->profile.password) + QStringLiteral("&stream=") + encoded(channel.streamId)
        + QStringLiteral("&start=") + encoded(startText) + QStringLiteral("&duration=") + QString::number(minutes);
    url.setQuery(text, QUrl::TolerantMode);
    return url;
}

StreamHeaders XtreamClient::streamHeaders() const
{
    return {{QStringLiteral("User-Agent"), _s->profile.userAgent.value_or(kDefaultUserAgent)}};
}

// ---- the gate ----

QCoro::Task<void> XtreamClient::_acquire(std::shared_ptr<State> s)
{
    // A free slot is taken at once. Otherwise the request joins the end of the queue, so turns are
    // given in the order of arrival.
    if (s->running < s->limit) {
        ++s->running;
        co_return;
    }
    OneShot turn;
    s->waiting.push_back(turn);
    // The turn is handed over by _release (or by close); running stays as it is.
    OneShot::Awaiter wait = turn.operator co_await();
    co_await wait;
}

void XtreamClient::_release(State& s)
{
    // While others wait, the slot passes to the longest waiting one and the count stays. Above a
    // lowered limit the count falls first: with 4 running, a limit of 2 and one waiting, two
    // releases bring it to 2 and the third hands over its turn.
    if (s.waiting.empty() || s.running > s.limit) {
        // close() wakes waiting requests without counting them as running, yet each of them gives
        // a turn back later; the floor keeps the count from going negative.
        s.running = qMax(0, s.running - 1);
        return;
    }
    OneShot next = s.waiting.front();
    // Off the queue before it is completed, so that nothing set off by the completion can find the
    // same turn again.
    s.waiting.pop_front();
    next.complete();
}

void XtreamClient::applyAccountLimits(const AccountInfo& info)
{
    // An account that states no number, or one below 1, leaves the limit as it is; a limit of 0
    // would leave every new request waiting.
    if (!info.maxConnections || *info.maxConnections < 1)
        return;
    // At most 4, whatever the account allows: 10 gives 4, and 2 gives 2.
    const int n = int(qMin<qint64>(*info.maxConnections, 4));
    if (n == _s->limit)
        return;
    _s->limit = n;
    log().info(kTag, QStringLiteral("API concurrency set to %1 from max_connections").arg(n));
    // A raised limit opens new slots, so here the count goes up, unlike in _release. From 1 to 3
    // with one running and five waiting, two are woken. A lowered limit stops nobody; _release
    // lets the surplus run out.
    while (_s->running < _s->limit && !_s->waiting.empty()) {
        OneShot next = _s->waiting.front();
        _s->waiting.pop_front();
        next.complete();
        ++_s->running;
    }
}

void XtreamClient::close()
{
    // The destructor calls this too, so a second call must do nothing.
    if (_s->closed)
        return;
    _s->closed = true;
    // Woken requests go on to attempts that fail on the closed HTTP client.
    auto waiting = std::move(_s->waiting);
    // A moved-from container holds unspecified content, so it is emptied explicitly.
    _s->waiting.clear();
    for (OneShot& w : waiting)
        w.complete();
    _s->http->close();
    // A pause before another attempt would only lead to an attempt that cannot reach the server.
    for (OneShot& p : std::exchange(_s->pausing, {}))
        p.complete();
}

// ---- one request ----

QCoro::Task<Result<boost::json::value>> XtreamClient::_getJson(std::shared_ptr<State> s, Query query, qint64 timeoutMs,
                                                               qint64 deadlineMs)
{
    // timeoutMs limits one attempt, while deadlineMs limits the whole request with its waiting,
    // attempts and pauses; 0 means no deadline.
    if (s->closed)
        co_return Err{Failures::closed()};
    const QString label = _describe(*s, query);
    // Taken before the wait for a turn, so time spent in the queue counts against the deadline.
    const qint64 endsAt = deadlineMs > 0 ? s->clock.get().nowMs() + deadlineMs : 0;
    auto pastDeadline = [&] {
        log().warn(kTag, QStringLiteral("%1 gave up at its deadline of %2 ms").arg(label, QString::number(deadlineMs)));
        return Failures::timeout(QStringLiteral("no whole answer from %1 within %2 ms").arg(label, QString::number(deadlineMs)));
    };
    QCoro::Task<void> acquire = _acquire(s);
    co_await std::move(acquire);
    // Lives until the coroutine returns, so the request keeps its slot during the pauses between
    // attempts as well.
    Turn turn(s);
    for (int attempt = 1;; ++attempt) {
        qint64 allowed = timeoutMs;
        if (endsAt > 0) {
            // The last attempt gets only what is left. With a timeout of 20,000 ms, a deadline of
            // 30,000 and a first attempt that times out, a pause of 500 leaves 9,500 for the
            // second.
            const qint64 left = endsAt - s->clock.get().nowMs();
            if (left <= 0)
                co_return Err{pastDeadline()};
            allowed = qMin(allowed, left);
        }
        QCoro::Task<Result<boost::json::value>> task = _attempt(s, query, allowed, label);
        Result<boost::json::value> result = co_await std::move(task);
        // An attempt cut short by the deadline ends the request: no time is left for another.
        if (allowed < timeoutMs && result.isErr() && result.failure().kind == FailureKind::timeout)
            co_return Err{pastDeadline()};
        // Success, a failure that another attempt would not change, and the third attempt all end
        // the loop with the result as it is.
        if (result.isOk() || !result.failure().isRetryable() || attempt == 3)
            co_return result;
        // Closed: every further attempt would fail on the closed HTTP client; end as it would.
        if (s->closed)
            co_return Err{HttpClient::closedFailure()};
        // 400 to 649 ms after the first attempt and 800 to 1,049 ms after the second. The random
        // part keeps requests that failed together from all coming back at the same moment.
        const qint64 pause = 400LL * (1LL << (attempt - 1)) + qint64(QRandomGenerator::global()->bounded(250));
        // No room left for the pause and another attempt: what went wrong last is the answer.
        if (endsAt > 0 && s->clock.get().nowMs() + pause >= endsAt)
            co_return result;
        log().warn(kTag, QStringLiteral("%1 failed (%2), retry %3/2 in %4ms")
                             .arg(label, failureKindName(result.failure().kind), QString::number(attempt),
                                  QString::number(pause)));
        OneShot pauseOver;
        // Two things can end the pause: the timer below, or close(), which completes every entry
        // of this list.
        s->pausing.push_back(pauseOver);
        ScopedTimer nap(s->clock.get(), pause, [pauseOver]() mutable { pauseOver.complete(); });
        OneShot::Awaiter wait = pauseOver.operator co_await();
        co_await wait;
        // After a pause that ran its course the entry is still listed and has to go. After close()
        // the list was already emptied, and this finds nothing.
        std::erase(s->pausing, pauseOver);
        if (s->closed)
            co_return Err{HttpClient::closedFailure()};
    }
}

// Makes one exchange and returns either decoded JSON or a failure. It never retries; _getJson
// decides that from the kind of failure.
QCoro::Task<Result<boost::json::value>> XtreamClient::_attempt(std::shared_ptr<State> s, Query query, qint64 timeoutMs,
                                                               QString label)
{
    HttpRequest request;
    request.url = _apiUri(*s, query);
    request.headers = _headers(*s);
    request.timeoutMs = timeoutMs;
    request.maxBodyBytes = maxAnswerBytes;
    QCoro::Task<Result<HttpResponse>> exchange = s->http->get(request);
    Result<HttpResponse> answer = co_await std::move(exchange);
    if (answer.isErr())
        co_return Err{answer.failure()};

    std::optional<Failure> problem;
    try {
        const HttpResponse& response = answer.value();
        const int status = response.status;
        // The body is handed on as well, since the panel may say there why it refused.
        if (status == 401 || status == 403)
            co_return Err{refusal(response.bodyText(), _origin(*s))};
        if (status == 404)
            co_return Err{Failures::notFound(QStringLiteral("That endpoint"))
                              .copyWith(QStringLiteral("The server has no Xtream API at this address. Check the host, "
                                                       "port and any sub-path."),
                                        QStringLiteral("failure.notFound.endpoint"))};
        // Any other status up to 399 goes on to the decoding, where the body decides whether the
        // answer is usable.
        if (status > 399)
            co_return Err{Failures::server(status)};

        // The worker's lambda copies this byte array, which shares the data and keeps it alive
        // while the string_view on it is being parsed.
        const QByteArray body = response.body;
        std::optional<boost::json::value> decoded;
        // 65,536 bytes are still decoded here; one byte more goes to a worker, so that a long
        // parse does not hold up this thread.
        if (body.size() > kParseInPlaceBytes) {
            // A large answer (a full guide, a long category list) is decoded on a worker.
            auto decoding = QtConcurrent::run(
                [body] { return tryDecodeJson(std::string_view(body.constData(), size_t(body.size()))); });
            std::optional<boost::json::value> value = co_await decoding;
            decoded = std::move(value);
        } else {
            decoded = tryDecodeJson(std::string_view(body.constData(), size_t(body.size())));
        }
        if (!decoded) {
            // Only the first character after blanks is looked at, so any markup counts as a web
            // page. The two cases differ in the message shown, not in the kind of failure.
            const bool html = body.trimmed().startsWith('<');
            log().warn(kTag, QStringLiteral("%1 returned %2 (%3 bytes)")
                                 .arg(label, html ? QStringLiteral("HTML") : QStringLiteral("unparseable data"),
                                      QString::number(body.size())));
            if (html)
                co_return Err{Failures::badResponse().copyWith(
                    QStringLiteral("The server returned a web page instead of data. It may be overloaded or blocking this app."),
                    QStringLiteral("failure.badResponse.html"))};
            co_return Err{Failures::badResponse().copyWith(QStringLiteral("The server sent a response this app could not read."),
                                                           QStringLiteral("failure.badResponse.body"))};
        }
        // A panel that stopped accepting the credentials answers every action with its account.
        if (decoded->is_object() && !actionOf(query).isEmpty()) {
            // The account query is left out of this check, because there user_info is the expected
            // answer and _authenticate judges it.
            const Json answerObject(decoded->get_object());
            if (answerObject.has("user_info") && !answerObject.object("user_info").boolean("auth"))
                co_return Err{Failures::auth()};
        }
        co_return Ok{std::move(*decoded)};
    } catch (const std::exception& e) {
        problem = Failures::unknown(QString::fromUtf8(e.what()));
    }
    // Only the handler above leads here; every path through the try block has already returned.
    log().error(QStringLiteral("xtream:") + label, problem->cause.value_or(QString()));
    co_return Err{*problem};
}

// ---- operations ----

QCoro::Task<Result<AccountInfo>> XtreamClient::authenticate() { return _authenticate(_s); }
// The public operations only pass on a share of the state, and the coroutines behind them do not
// use the client object. A request may therefore outlive its client and then ends with a failure,
// since the destructor closed the state.
QCoro::Task<Result<std::vector<Category>>> XtreamClient::categories(MediaKind kind) { return _categories(_s, kind); }
QCoro::Task<VoidResult> XtreamClient::downloadList(MediaKind kind, QString file, ListProgress onProgress)
{
    return _downloadList(_s, kind, std::move(file), std::move(onProgress));
}
QCoro::Task<Result<MovieDetail>> XtreamClient::movieInfo(QString streamId) { return _movieInfo(_s, std::move(streamId)); }
QCoro::Task<Result<SeriesDetail>> XtreamClient::seriesInfo(QString seriesId) { return _seriesInfo(_s, std::move(seriesId)); }
QCoro::Task<Result<ChannelGuide>> XtreamClient::shortEpg(QString streamId)
{
    // The id is copied into the query first and moved into _guide only afterwards. The limit asks
    // the panel for four entries.
    Query query{{QStringLiteral("action"), QStringLiteral("get_short_epg")},
                {QStringLiteral("stream_id"), streamId},
                {QStringLiteral("limit"), QStringLiteral("4")}};
    return _guide(_s, std::move(query), std::move(streamId));
}
QCoro::Task<Result<ChannelGuide>> XtreamClient::fullEpg(QString streamId)
{
    Query query{{QStringLiteral("action"), QStringLiteral("get_simple_data_table")}, {QStringLiteral("stream_id"), streamId}};
    return _guide(_s, std::move(query), std::move(streamId));
}

QCoro::Task<Result<AccountInfo>> XtreamClient::_authenticate(std::shared_ptr<State> s)
{
    // A query without an action asks for the account. It has its own timeout and a deadline over
    // all attempts, so that a sign-in ends within a known time.
    QCoro::Task<Result<boost::json::value>> request = _getJson(s, Query{}, signInTimeoutMs, signInDeadlineMs);
    Result<boost::json::value> answer = co_await std::move(request);
    if (answer.isErr())
        co_return Err{answer.failure()};
    // The answer was valid JSON but holds no account data, so the address probably belongs to some
    // other service.
    if (jsonObjectOf(answer.value()).empty())
        co_return Err{Failures::notXtream()};
    AccountInfo account = AccountInfo::fromJson(answer.value());
    // An inactive account fails with the panel's own message. An active one is still checked
    // against the clock, because its end date may have passed.
    if (account.active) {
        if (account.isExpired(s->clock.get()))
            co_return Err{Failures::expired()};
        co_return Ok{std::move(account)};
    }
    co_return Err{Failures::auth(account.message)};
}

QCoro::Task<Result<std::vector<Category>>> XtreamClient::_categories(std::shared_ptr<State> s, MediaKind kind)
{
    // Every kind that is neither live nor movie asks for the series categories.
    const QString action = kind == MediaKind::live    ? QStringLiteral("get_live_categories")
                         : kind == MediaKind::movie   ? QStringLiteral("get_vod_categories")
                                                      : QStringLiteral("get_series_categories");
    QCoro::Task<Result<boost::json::value>> request = _getJson(s, Query{{QStringLiteral("action"), action}});
    Result<boost::json::value> answer = co_await std::move(request);
    if (answer.isErr())
        co_return Err{answer.failure()};
    // Only a list is a list: a panel's error object, or elements none of which is a category,
    // must never stand for "no categories" (which would replace the stored ones).
    const boost::json::value& value = answer.value();
    const QString label = _describe(*s, Query{{QStringLiteral("action"), action}});
    if (auto words = jsonErrorWords(value)) {
        const Failure said = Failures::badResponseSaying(*words);
        log().warn(kTag, QStringLiteral("%1 returned an error: %2").arg(label, said.message));
        co_return Err{said};
    }
    std::vector<Category> out;
    // Single elements that are no category are skipped; the list is good as long as one remains.
    for (const Json& item : jsonListOf(value))
        if (auto category = Category::fromJson(item, kind))
            out.push_back(std::move(*category));
    // A number, a text or null counts as one element, so it fails below. An empty array or object
    // counts as none and is accepted as a panel without categories.
    const size_t elements = value.is_array() ? value.get_array().size() : value.is_object() ? value.get_object().size() : 1;
    if (out.empty() && elements > 0) {
        log().warn(kTag, QStringLiteral("%1 returned no usable category among %2 elements").arg(label).arg(elements));
        co_return Err{Failures::badResponse(QStringLiteral("no usable category among %1 elements").arg(elements))};
    }
    co_return Ok{std::move(out)};
}

QCoro::Task<Result<MovieDetail>> XtreamClient::_movieInfo(std::shared_ptr<State> s, QString streamId)
{
    QCoro::Task<Result<boost::json::value>> request =
        _getJson(s, Query{{QStringLiteral("action"), QStringLiteral("get_vod_info")}, {QStringLiteral("vod_id"), streamId}});
    Result<boost::json::value> answer = co_await std::move(request);
    if (answer.isErr())
        co_return Err{answer.failure()};
    // An answer from which no film can be read is reported as not found, although the request
    // itself succeeded.
    std::optional<MovieDetail> detail = MovieDetail::fromJson(Json(jsonObjectOf(answer.value())));
    if (!detail)
        co_return Err{Failures::notFound(QStringLiteral("That film"))};
    co_return Ok{std::move(*detail)};
}

QCoro::Task<Result<SeriesDetail>> XtreamClient::_seriesInfo(std::shared_ptr<State> s, QString seriesId)
{
    // Each attempt gets 45 seconds here instead of the default timeout.
    QCoro::Task<Result<boost::json::value>> request = _getJson(
        s, Query{{QStringLiteral("action"), QStringLiteral("get_series_info")}, {QStringLiteral("series_id"), seriesId}}, 45'000);
    Result<boost::json::value> answer = co_await std::move(request);
    if (answer.isErr())
        co_return Err{answer.failure()};
    // The id is passed along for the parser. Unlike for a film, there is no "not found" result at
    // this point.
    co_return Ok{SeriesDetail::fromJson(Json(jsonObjectOf(answer.value())), seriesId)};
}

QCoro::Task<Result<ChannelGuide>> XtreamClient::_guide(std::shared_ptr<State> s, Query query, QString streamId)
{
    QCoro::Task<Result<boost::json::value>> request = _getJson(s, std::move(query));
    Result<boost::json::value> answer = co_await std::move(request);
    if (answer.isErr())
        co_return Err{answer.failure()};
    const boost::json::object& object = jsonObjectOf(answer.value());
    // Two shapes are accepted: an object with the entries under "epg_listings", or the bare list
    // itself. The object is a reference into the answer, which therefore has to stay in place
    // until the loop is done.
    const std::vector<Json> items = object.empty() ? jsonListOf(answer.value()) : Json(object).objects("epg_listings");
    std::vector<Programme> programmes;
    programmes.reserve(items.size());
    // Entries that cannot be read are dropped one by one. If none is left, the result is an empty
    // guide and not a failure.
    for (const Json& item : items)
        if (auto programme = Programme::fromJson(item, streamId))
            programmes.push_back(std::move(*programme));
    co_return Ok{ChannelGuide(std::move(programmes))};
}

} // namespace tavrin
