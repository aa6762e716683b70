// The full lists: the panel's answer streamed straight into a gzip file, counted as it arrives.
// The data arrives on the user-interface thread, which only hands it on: following the list's
// brackets, compressing and writing run on a thread of their own (BackgroundGzipFile), and the
// end of the file is awaited on a worker.
// The first bytes are held back until they show a list: a web page, an account answer or a
// panel's error object that arrives with status 200 must end as a failure, never as a list file
// that replaces a good one. So must a list none of whose elements is a usable record; only a
// truly empty list is an empty list.
// The writer takes the data at its own pace: while its queue is full the answer is held back, so
// that memory stays flat however fast the network and however large the list.

#include "core/gzip_file.h"
#include "core/json.h"
#include "core/panel_error.h"
#include "core/json_element_splitter.h"
#include "core/log.h"
#include "core/refusal.h"
#include "data/xtream/xtream_client.h"
#include "data/xtream/xtream_state.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

namespace tavrin {

namespace {

const QString kTag = QStringLiteral("xtream");

// Account answers are small; a "{" answer longer than this is a list keyed by index.
constexpr qsizetype kAccountAnswerBound = 64 * 1024;

// What the writer's thread may hold queued before the answer is held back, and where it resumes.
constexpr qint64 kQueueBytes = 8 * 1024 * 1024;

enum class Start { undecided, list, html, refusedAccount, account, panelError, noList };

// words: the panel's own words when the start is its error object.
Start judgeStart(const QByteArray& held, bool atEnd, QString* words)
{
    qsizetype i = 0;
    if (held.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < held.size() && QChar::isSpace(uchar(held[i])))
        ++i;
    if (i >= held.size())
        return atEnd ? Start::noList : Start::undecided;
    switch (held[i]) {
    case '[':
        return Start::list;
    case '<':
        return Start::html;
    case '{': {
        if (held.size() > kAccountAnswerBound)
            return Start::list;
        if (!atEnd)
            return Start::undecided;
        const auto decoded = tryDecodeJson(std::string_view(held.constData(), size_t(held.size())));
        if (!decoded || !decoded->is_object())
            return Start::list; // cut short: the list check ends it as no whole list
        if (auto said = jsonErrorWords(*decoded)) {
            *words = *said;
            return Start::panelError;
        }
        const Json answer(decoded->get_object());
        if (!answer.has("user_info"))
            return Start::list;
        return answer.object("user_info").boolean("auth") ? Start::account : Start::refusedAccount;
    }
    default:
        return Start::noList;
    }
}

// Follows the list's brackets on the writer's thread, each block before it is compressed: only a
// list that closes is a whole one, and stray text or an element beyond the bound ends the
// transfer. What the thread finds is read on the user-interface thread through the flag.
class ListShape {
public:
    using Usable = bool (*)(const boost::json::object& element);

    // onBroken runs once, on the writer's thread, when the text turns out to be no list. usable
    // tells a record the list's reader takes; elements are decoded only until the first one.
    ListShape(Usable usable, std::function<void()> onBroken) : _usable(usable), _onBroken(std::move(onBroken)) {}

    // On the writer's thread: false stops the writer.
    bool inspect(QByteArrayView block)
    {
        const bool whole = _splitter.feed(block, [this](QByteArrayView element) {
            ++_elements;
            if (!_recordSeen) {
                const auto decoded = parseJson(std::string_view(element.data(), size_t(element.size())));
                _recordSeen = decoded && decoded->is_object() && _usable(decoded->get_object());
            }
            return true;
        });
        if (whole)
            return true;
        _broken.store(true, std::memory_order_release); // the splitter is never fed again
        if (_onBroken)
            _onBroken();
        return false;
    }

    // Why the text is no list, once the writer's thread has found it.
    std::optional<QString> broken() const
    {
        if (!_broken.load(std::memory_order_acquire))
            return std::nullopt;
        return _splitter.stray() ? JsonObjectStream::strayMessage()
                                 : JsonObjectStream::tooLargeMessage(_splitter.maxElementBytes());
    }

    // Read only once the writer's thread has ended.
    bool ended() const { return _splitter.ended(); }
    // Why a whole list is no list worth keeping: it holds elements, and none is a usable record.
    std::optional<QString> withoutRecords() const
    {
        const qint64 elements = _elements + _splitter.scalars();
        if (_recordSeen || elements == 0)
            return std::nullopt;
        return QStringLiteral("no usable record among %1 elements").arg(elements);
    }

private:
    Usable _usable;
    qint64 _elements = 0;
    bool _recordSeen = false;
    JsonElementSplitter _splitter;
    std::atomic<bool> _broken = false;
    std::function<void()> _onBroken;
};

// Everything the handlers of one transfer share with the coroutine.
struct Transfer {
    QString label;
    ListProgress onProgress;
    int status = 0;
    bool refused = false;
    StartReader refusedStart;
    QString path;
    std::shared_ptr<BackgroundGzipFile> out; // created once the answer's head is in
    std::shared_ptr<ListShape> shape;        // fed by the writer's thread
    // The writer's thread ends the exchange through it when the text is no list, so that a
    // stalled answer stops too.
    std::shared_ptr<HttpAbort> abort = std::make_shared<HttpAbort>();
    // Holds the answer back while the writer's queue is full.
    std::shared_ptr<HttpFlow> flow = std::make_shared<HttpFlow>();
    QByteArray held;
    bool decided = false;
    qint64 received = 0;
    std::optional<qint64> total;
    std::optional<Failure> failure; // ends the transfer; returned as it is

    // Logged here because the handlers run outside the coroutine.
    Failure unexpected(const QString& what)
    {
        log().error(QStringLiteral("xtream.download:") + label, what);
        return Failures::unknown(what);
    }

    // Each piece goes to the writer as it comes, so that its thread sees every byte that arrived
    // even when the answer stalls. What that thread found stops the transfer here at the next
    // piece, or through the abort when none comes; a failed writer stops it too, its reason
    // coming with the end of the file.
    std::optional<Failure> write(QByteArrayView piece)
    {
        if (auto why = shape->broken())
            return notAList(*why);
        out->push(std::string(piece.data(), size_t(piece.size())));
        if (out->failed())
            return Failures::unknown(QStringLiteral("cannot write the list file"));
        if (out->queuedBytes() >= kQueueBytes) {
            flow->pause();
            // Told on the writer's thread; the flow belongs to this one.
            out->whenQueuedAtMost(kQueueBytes / 2, [flow = std::weak_ptr<HttpFlow>(flow)] {
                if (auto* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(app, [flow] {
                        if (auto f = flow.lock())
                            f->resume();
                    }, Qt::QueuedConnection);
            });
        }
        return std::nullopt;
    }

    Failure notAList(const QString& why)
    {
        log().warn(kTag, QStringLiteral("%1 is no whole list: %2 (%3 bytes)").arg(label, why, QString::number(received)));
        return Failures::badResponse(why);
    }

    // Decides from the held start whether this is a list; passes it on once it is.
    std::optional<Failure> judge(bool atEnd)
    {
        QString words;
        const Start start = judgeStart(held, atEnd, &words);
        switch (start) {
        case Start::undecided:
            return std::nullopt;
        case Start::list: {
            decided = true;
            const QByteArray first = std::exchange(held, QByteArray());
            return write(first);
        }
        case Start::refusedAccount:
            return Failures::auth();
        case Start::panelError: {
            const Failure said = Failures::badResponseSaying(words);
            log().warn(kTag, QStringLiteral("%1 returned an error: %2").arg(label, said.message));
            return said;
        }
        case Start::html:
        case Start::account:
        case Start::noList: {
            const bool html = start == Start::html;
            log().warn(kTag, QStringLiteral("%1 returned %2 (%3 bytes)")
                                 .arg(label, html ? QStringLiteral("HTML") : QStringLiteral("unparseable data"),
                                      QString::number(received)));
            if (html)
                return Failures::badResponse().copyWith(
                    QStringLiteral("The server returned a web page instead of data. It may be overloaded or blocking this app."),
                    QStringLiteral("failure.badResponse.html"));
            return Failures::badResponse().copyWith(QStringLiteral("The server sent a response this app could not read."),
                                                    QStringLiteral("failure.badResponse.body"));
        }
        }
        return std::nullopt;
    }
};

} // namespace

QCoro::Task<VoidResult> XtreamClient::_downloadList(std::shared_ptr<State> s, MediaKind kind, QString file,
                                                    ListProgress onProgress)
{
    if (s->closed)
        co_return Err{Failures::closed()};
    const QString action = kind == MediaKind::live    ? QStringLiteral("get_live_streams")
                         : kind == MediaKind::movie   ? QStringLiteral("get_vod_streams")
                                                      : QStringLiteral("get_series");
    const Query query{{QStringLiteral("action"), action}};
    const ListShape::Usable usable = kind == MediaKind::live
        ? ListShape::Usable([](const boost::json::object& o) { return Channel::fromJson(Json(o)).has_value(); })
        : kind == MediaKind::movie
        ? ListShape::Usable([](const boost::json::object& o) { return Movie::fromJson(Json(o)).has_value(); })
        : ListShape::Usable([](const boost::json::object& o) { return Series::fromListJson(Json(o)).has_value(); });
    auto t = std::make_shared<Transfer>();
    t->label = _describe(*s, query);
    t->onProgress = std::move(onProgress);
    t->path = file;

    QCoro::Task<void> acquire = _acquire(s);
    co_await std::move(acquire);
    Turn turn(s);

    HttpRequest request;
    request.url = _apiUri(*s, query);
    request.headers = _headers(*s);
    request.headerTimeoutMs = 30'000;
    request.gapTimeoutMs = 40'000;
    // However the bytes trickle in, a load ends: a byte now and then never holds it for ever,
    // while a slow line that moves runs as long as it needs.
    request.minRateBytes = HttpClient::movingBytes;
    request.rateWindowMs = HttpClient::movingWindowMs;
    request.identityEncoding = true; // progress counts the bytes as sent
    request.abort = t->abort;
    request.flow = t->flow;

    // A failure stored in the transfer and returned from a handler stops the exchange.
    const Failure enough(FailureKind::unknown, QStringLiteral("enough read"));
    HttpClient::HeadHandler onHead = [t, usable](const HttpResponse& head) -> std::optional<Failure> {
        try {
            t->status = head.status;
            if (head.status == 401 || head.status == 403) {
                t->refused = true;
                return std::nullopt;
            }
            if (head.status > 399)
                return t->failure = Failures::server(head.status);
            // The exchange belongs to this thread: the writer's thread posts the abort to it.
            t->shape = std::make_shared<ListShape>(usable, [abort = t->abort] {
                if (auto* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(app, [abort] { abort->abort(); }, Qt::QueuedConnection);
            });
            // Never waits: the answer is held back instead while the queue is full.
            t->out = std::make_shared<BackgroundGzipFile>(
                t->path, 6, 0, BackgroundGzipFile::Form::stream,
                [shape = t->shape](QByteArrayView block) { return shape->inspect(block); });
            const qint64 length = head.contentLength();
            if (length >= 0)
                t->total = length;
            return std::nullopt;
        } catch (const std::exception& e) {
            return t->failure = t->unexpected(QString::fromUtf8(e.what()));
        }
    };
    HttpClient::DataHandler onData = [t, enough](QByteArrayView piece) -> std::optional<Failure> {
        try {
            t->received += piece.size();
            if (t->onProgress)
                t->onProgress(t->received, t->total);
            if (t->refused)
                return t->refusedStart.add(piece) ? std::nullopt : std::optional<Failure>(enough);
            if (t->decided) {
                if (auto f = t->write(piece))
                    return t->failure = std::move(f);
                return std::nullopt;
            }
            t->held.append(piece);
            if (auto f = t->judge(false))
                return t->failure = std::move(f);
            return std::nullopt;
        } catch (const std::exception& e) {
            return t->failure = t->unexpected(QString::fromUtf8(e.what()));
        }
    };

    QCoro::Task<Result<HttpResponse>> exchange = s->http->stream(request, onHead, onData);
    Result<HttpResponse> outcome = co_await std::move(exchange);

    std::optional<Failure> failure;
    if (t->refused) {
        // Whatever ended the body, its start says who refused.
        failure = refusal(t->refusedStart.text(), _origin(*s));
    } else if (t->failure) {
        failure = t->failure;
    } else if (auto why = t->shape ? t->shape->broken() : std::nullopt) {
        failure = t->notAList(*why); // found by the writer's thread, which ended the exchange
    } else if (outcome.isErr()) {
        failure = outcome.failure();
    } else if (!t->decided) {
        try {
            failure = t->judge(true);
        } catch (const std::exception& e) {
            failure = t->unexpected(QString::fromUtf8(e.what()));
        }
    }
    if (t->out) {
        // Ended (or abandoned after a failure) on a worker, so that nobody waits here; the file
        // is left in place either way, and the caller discards a partial one.
        std::shared_ptr<BackgroundGzipFile> out = std::exchange(t->out, nullptr);
        const bool writerFailed = out->failed();
        const bool complete = !failure || writerFailed;
        auto ending = QtConcurrent::run([out = std::move(out), complete]() mutable -> std::optional<QString> {
            std::optional<QString> error = complete ? out->finish() : std::nullopt;
            out.reset();
            return error;
        });
        std::optional<QString> error = co_await ending;
        if (error && (!failure || writerFailed))
            failure = t->unexpected(QStringLiteral("cannot write the list file: ") + *error);
    }
    // The writer's thread has taken the last block: the list is whole only if it closed.
    if (!failure && t->shape) {
        if (auto why = t->shape->broken())
            failure = t->notAList(*why);
        else if (!t->shape->ended())
            failure = t->notAList(JsonObjectStream::cutShortMessage());
        else if (auto none = t->shape->withoutRecords())
            failure = t->notAList(*none);
    }
    if (failure)
        co_return Err{*failure};
    log().info(kTag, QStringLiteral("%1 streamed %2 MB").arg(t->label, QString::number(double(t->received) / 1048576.0, 'f', 1)));
    co_return ok();
}

} // namespace tavrin
