#include "data/http_client.h"

#include "core/async.h"
#include "core/redact.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

namespace tavrin {

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

qint64 HttpResponse::contentLength() const
{
    bool ok = false;
    const qint64 n = header("Content-Length").trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

QString HttpResponse::bodyText() const
{
    static const QRegularExpression charsetRe(QStringLiteral(R"(charset\s*=\s*"?([A-Za-z0-9._:-]+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto m = charsetRe.match(QString::fromLatin1(header("Content-Type")));
    if (m.hasMatch()) {
        QStringDecoder dec(m.captured(1).toLatin1().constData());
        if (dec.isValid())
            return dec.decode(body);
    }
    return QString::fromUtf8(body);
}

// Calls a handler of the caller's. The handlers run inside Qt's signal delivery, where an
// exception must not pass: a thrown failure ends the exchange with it, anything else as unknown.
template <class Call> static std::optional<Failure> callHandler(Call&& call)
{
    QString problem;
    try {
        return call();
    } catch (const Failure& f) {
        return f;
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    } catch (...) {
        problem = QStringLiteral("unknown exception");
    }
    log().error(QStringLiteral("http"), QStringLiteral("a handler of the answer failed: ") + problem);
    return Failures::unknown(problem);
}

void HttpFlow::resume()
{
    if (!_paused)
        return;
    _paused = false;
    if (_onResume)
        _onResume();
}

void HttpAbort::abort()
{
    if (_aborted)
        return;
    _aborted = true;
    if (auto onAbort = std::exchange(_onAbort, nullptr))
        onAbort();
}

namespace {
// What a held-back reply may gather before Qt stops reading its connection.
constexpr qint64 kFlowReadBuffer = 1024 * 1024;
// What one turn of the event loop hands to a body's handler. Qt gathers what arrived while the
// thread was busy into one read, which for a list at loopback speed is tens of megabytes: the
// rest waits for the next turn, so that other events (a frame) come in between.
constexpr qint64 kPieceBytes = 1024 * 1024;
} // namespace

// One request in flight. Everything the coroutine reads after its wait lives here, so that the
// client may be closed or destroyed meanwhile.
struct HttpClient::Exchange : std::enable_shared_from_this<HttpClient::Exchange> {
    QPointer<QNetworkReply> reply;
    OneShot done;
    HttpResponse response;
    bool headSeen = false;
    bool keepBody = false;
    qint64 maxBody = 0;
    qint64 bodyBytes = 0; // delivered so far
    qint64 minRate = 0;
    qint64 rateWindowMs = 0;
    qint64 windowBytes = 0; // delivered since the rate window began
    std::optional<Failure> failure; // set by a handler, a time-out or close
    HeadHandler onHead;
    DataHandler onData;
    ScopedTimer whole, connectWait, headerWait, gap, rate;
    qint64 gapMs = 0;
    ClockRef clock; // the client, and a test's clock, may be gone before the exchange ends
    QUrl url;
    bool finished = false;  // the reply has ended; what it holds is still being handed over
    // Hands over the next piece on a later turn of the event loop. A timer rather than a posted
    // call: posted calls, and the reply's own signals, may run one after the other in a single
    // pass, while a timer waits for the loop to come round again.
    QPointer<QTimer> pump;

    void askMore()
    {
        if (pump && !pump->isActive())
            pump->start();
    }

    // Counts a piece of the body; false when it would take the body past its bound.
    bool admit(qsizetype bytes)
    {
        if (maxBody > 0 && bodyBytes + bytes > maxBody)
            return false;
        bodyBytes += bytes;
        windowBytes += bytes;
        return true;
    }

    // Judges the body's pace once per window, from the head on: too few bytes in a window end it.
    // A window in which the caller held the body back starts again instead.
    void armRateWindow(std::weak_ptr<HttpFlow> flow)
    {
        if (minRate <= 0 || rateWindowMs <= 0)
            return;
        windowBytes = 0;
        std::weak_ptr<Exchange> weak = weak_from_this();
        rate = ScopedTimer(clock, rateWindowMs, [weak, flow] {
            auto e = weak.lock();
            if (!e || e->failure || e->finished)
                return;
            const auto f = flow.lock();
            if (e->windowBytes < e->minRate && !(f && f->isPaused())) {
                e->abortWith(Failures::timeout(
                    QStringLiteral("%1 sent %2 bytes in %3 ms, fewer than the %4 of an answer that moves")
                        .arg(e->url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), QString::number(e->windowBytes),
                             QString::number(e->rateWindowMs), QString::number(e->minRate))));
                return;
            }
            e->armRateWindow(flow);
        });
    }

    void abortWith(Failure f)
    {
        if (!failure)
            failure = std::move(f);
        if (reply)
            reply->abort();
        if (finished)
            done.complete(); // an ended reply tells nothing more
    }
};

HttpClient::HttpClient(Clock& clock, QObject* parent)
    : QObject(parent), _clock(clock), _nam(new QNetworkAccessManager(this)),
      _running(std::make_shared<QList<std::shared_ptr<Exchange>>>())
{
    _nam->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient() { close(); }

Failure HttpClient::timeoutFailure(const QUrl& url, qint64 ms)
{
    return Failures::timeout(QStringLiteral("no answer from %1 within %2 ms")
                                 .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), QString::number(ms)));
}

Failure HttpClient::closedFailure() { return Failures::network(QStringLiteral("connection closed")); }

Failure HttpClient::abortedFailure() { return Failures::network(QStringLiteral("request aborted")); }

Failure HttpClient::tooLargeFailure(qint64 maxBytes)
{
    return Failures::badResponse(QStringLiteral("answer larger than %1 bytes").arg(maxBytes));
}

void HttpClient::close()
{
    if (_closed)
        return;
    _closed = true;
    const auto running = *_running;
    for (const auto& ex : running)
        ex->abortWith(closedFailure());
}

QCoro::Task<Result<HttpResponse>> HttpClient::get(HttpRequest request)
{
    return _run(std::move(request), {}, {}, true);
}

QCoro::Task<Result<HttpResponse>> HttpClient::stream(HttpRequest request, HeadHandler onHead, DataHandler onData)
{
    return _run(std::move(request), std::move(onHead), std::move(onData), false);
}

// The body length the answer announces, when the delivered bytes must match it: not for answers
// without a body, nor for bodies Qt decompressed.
static qint64 declaredBodyLength(const HttpResponse& response)
{
    const int status = response.status;
    if ((status >= 100 && status < 200) || status == 204 || status == 304)
        return -1;
    const QByteArray encoding = response.header("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return -1;
    return response.contentLength();
}

static bool isHttpStatusError(QNetworkReply::NetworkError e)
{
    const int code = int(e);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

QCoro::Task<Result<HttpResponse>> HttpClient::_run(HttpRequest request, HeadHandler onHead, DataHandler onData, bool keepBody)
{
    if (_closed)
        co_return Err{closedFailure()};
    if (request.abort && request.abort->isAborted())
        co_return Err{abortedFailure()};

    QNetworkRequest req(request.url);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto& h : request.headers)
        req.setRawHeader(h.first, h.second);
    if (request.identityEncoding)
        req.setRawHeader("Accept-Encoding", "identity");

    auto ex = std::make_shared<Exchange>();
    ex->keepBody = keepBody;
    ex->maxBody = request.maxBodyBytes;
    ex->minRate = request.minRateBytes;
    ex->rateWindowMs = request.rateWindowMs;
    ex->onHead = std::move(onHead);
    ex->onData = std::move(onData);
    ex->gapMs = request.gapTimeoutMs;
    ex->clock = _clock;
    ex->url = request.url;
    QNetworkReply* reply = _nam->get(req);
    ex->reply = reply;
    const std::shared_ptr<HttpFlow> flow = request.flow;
    // Held back, or bounded: what Qt gathers ahead of the handlers stays small either way.
    if (flow || request.maxBodyBytes > 0)
        reply->setReadBufferSize(kFlowReadBuffer);
    _running->append(ex);
    auto runningList = _running;

    std::weak_ptr<Exchange> weak = ex;
    if (request.abort) {
        request.abort->_onAbort = [weak] {
            if (auto e = weak.lock())
                e->abortWith(abortedFailure());
        };
    }
    auto timeoutAfter = [weak](qint64 ms) {
        return [weak, ms] {
            if (auto e = weak.lock())
                e->abortWith(timeoutFailure(e->url, ms));
        };
    };
    if (request.timeoutMs > 0)
        ex->whole = ScopedTimer(_clock, request.timeoutMs, timeoutAfter(request.timeoutMs));
    if (request.connectTimeoutMs > 0) {
        ex->connectWait = ScopedTimer(_clock, request.connectTimeoutMs, timeoutAfter(request.connectTimeoutMs));
        connect(reply, &QNetworkReply::requestSent, reply, [weak]() {
            if (auto e = weak.lock())
                e->connectWait.cancel();
        });
    }
    if (request.headerTimeoutMs > 0)
        ex->headerWait = ScopedTimer(_clock, request.headerTimeoutMs, timeoutAfter(request.headerTimeoutMs));

    std::weak_ptr<HttpFlow> weakFlow = flow;
    auto onHeaders = [weak, timeoutAfter, weakFlow]() {
        auto e = weak.lock();
        if (!e || e->headSeen || !e->reply)
            return;
        const QVariant status = e->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        // A redirect's headers are not the answer.
        const int code = status.toInt();
        if (code >= 300 && code < 400 && e->reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
            return;
        e->headSeen = true;
        e->connectWait.cancel();
        e->headerWait.cancel();
        e->response.status = code;
        e->response.url = e->reply->url();
        for (const auto& pair : e->reply->rawHeaderPairs())
            e->response.headers.emplaceBack(pair.first, pair.second);
        if (e->gapMs > 0)
            e->gap = ScopedTimer(e->clock, e->gapMs, timeoutAfter(e->gapMs));
        e->armRateWindow(weakFlow);
        // An answer that announces more than its bound is not taken at all; a refusal's page is
        // the caller's to read a start of.
        if (code < 400 && e->maxBody > 0 && declaredBodyLength(e->response) > e->maxBody) {
            e->abortWith(tooLargeFailure(e->maxBody));
            return;
        }
        if (e->onHead)
            if (auto f = callHandler([&] { return e->onHead(e->response); }))
                e->abortWith(*f);
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, onHeaders);
    auto readBody = [weak, onHeaders, timeoutAfter, weakFlow]() {
        auto e = weak.lock();
        if (!e || !e->reply || e->failure)
            return;
        onHeaders();
        if (!e->headSeen || e->failure)
            return;
        if (auto f = weakFlow.lock(); f && f->isPaused()) {
            e->gap.cancel(); // the silence is ours
            return;
        }
        const QByteArray piece = e->reply->read(kPieceBytes);
        if (piece.isEmpty()) {
            if (e->finished)
                e->done.complete();
            return;
        }
        if (e->gapMs > 0)
            e->gap = ScopedTimer(e->clock, e->gapMs, timeoutAfter(e->gapMs));
        if (!e->admit(piece.size())) {
            e->abortWith(tooLargeFailure(e->maxBody));
            return;
        }
        if (e->keepBody) {
            e->response.body.append(piece);
        } else if (e->onData) {
            if (auto f = callHandler([&] { return e->onData(piece); }))
                e->abortWith(*f);
        }
        if (auto f = weakFlow.lock(); f && f->isPaused()) {
            e->gap.cancel(); // the resume reads on, to the end
            return;
        }
        if (!e->reply || e->failure)
            return;
        if (e->reply->bytesAvailable() > 0)
            e->askMore();
        else if (e->finished)
            e->done.complete();
    };
    ex->pump = new QTimer(reply);
    ex->pump->setSingleShot(true);
    ex->pump->setInterval(0);
    connect(ex->pump, &QTimer::timeout, reply, readBody);
    connect(reply, &QNetworkReply::readyRead, reply, [weak] {
        if (auto e = weak.lock())
            e->askMore();
    });
    if (flow) {
        // What waited in the reply is read from the event loop, never from inside resume().
        QPointer<QNetworkReply> guard = reply;
        flow->_onResume = [guard, readBody, weak, timeoutAfter, weakFlow]() {
            if (!guard)
                return;
            if (auto e = weak.lock(); e && e->headSeen && !e->failure) {
                if (e->gapMs > 0)
                    e->gap = ScopedTimer(e->clock, e->gapMs, timeoutAfter(e->gapMs));
                e->armRateWindow(weakFlow); // the held-back time was ours
            }
            QMetaObject::invokeMethod(guard, readBody, Qt::QueuedConnection);
        };
    }
    connect(reply, &QNetworkReply::finished, reply, [weak, weakFlow]() {
        auto e = weak.lock();
        if (!e)
            return;
        e->finished = true;
        const bool paused = [&] {
            auto f = weakFlow.lock();
            return f && f->isPaused();
        }();
        // What the reply still holds is handed over piece by piece before the end is told; held
        // back, it waits for the resume. Qt reads the rest of a closed connection in whole, past
        // the read buffer's bound: tens of megabytes of a guide at loopback speed.
        const bool holds = !e->failure && e->headSeen && e->reply && e->reply->bytesAvailable() > 0;
        if (holds && !paused)
            e->askMore();
        else if (!holds)
            e->done.complete();
    });

    co_await ex->done;

    // The client may be gone by now: from here on only the exchange and the shared list are used.
    ex->whole.cancel();
    ex->connectWait.cancel();
    ex->headerWait.cancel();
    ex->gap.cancel();
    ex->rate.cancel();
    if (ex->reply) {
        // Take what arrived together with the end.
        if (!ex->failure && ex->reply->bytesAvailable() > 0) {
            if (!ex->headSeen)
                onHeaders();
            const QByteArray rest = ex->reply->readAll();
            if (!ex->admit(rest.size()))
                ex->failure = tooLargeFailure(ex->maxBody);
            else if (ex->keepBody)
                ex->response.body.append(rest);
            else if (ex->onData && !rest.isEmpty())
                if (auto f = callHandler([&] { return ex->onData(rest); }))
                    ex->failure = *f;
        }
        if (!ex->headSeen && !ex->failure)
            onHeaders();
    }
    QNetworkReply::NetworkError error = ex->reply ? ex->reply->error() : QNetworkReply::OperationCanceledError;
    const QString errorText = ex->reply ? ex->reply->errorString() : QStringLiteral("request ended");
    if (ex->reply)
        ex->reply->deleteLater();
    runningList->removeOne(ex);

    if (ex->failure)
        co_return Err{*ex->failure};
    // An answer whose body stopped before its length or its last chunk is no answer: a bad one,
    // worth another try like any other. Qt reports most such cuts as a closed connection, but
    // finishes a reply without an error when it finds the socket closed while still reading:
    // counting catches that against a length; a chunked body has nothing to count against.
    if (ex->headSeen
        && ((error == QNetworkReply::NoError && ex->bodyBytes < declaredBodyLength(ex->response))
            || error == QNetworkReply::RemoteHostClosedError))
        co_return Err{Failures::badResponse(QStringLiteral("the answer ended before its end (%1 bytes of the body came)")
                                                .arg(ex->bodyBytes))};
    if (error == QNetworkReply::NoError || (isHttpStatusError(error) && ex->headSeen))
        co_return Ok{std::move(ex->response)};
    if (error == QNetworkReply::SslHandshakeFailedError)
        co_return Err{Failures::network(errorText).copyWith(
            QStringLiteral("Could not establish a secure connection. If the panel is http-only, use http:// rather than https://."))};
    if (error == QNetworkReply::TimeoutError)
        co_return Err{Failures::timeout(errorText)};
    if (error == QNetworkReply::TooManyRedirectsError)
        co_return Err{Failures::redirectLoop(errorText)};
    co_return Err{Failures::network(errorText)};
}

} // namespace tavrin
