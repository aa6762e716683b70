#pragma once
// The one HTTP helper of the system, over QNetworkAccessManager: whole-exchange, header-wait and
// gap time-outs on the injectable clock, whole or streamed bodies, identity encoding for byte-true
// downloads, abort on close, and transport errors mapped to failures. HTTP statuses are not
// failures here: callers judge them.

#include "core/clock.h"
#include "core/result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace tavrin {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Back-pressure for a streamed body, on the client's thread: while paused, no more of the body is
// taken from the connection (the reply's buffer fills, then the socket's, and the sender slows
// down) and the gap time-out waits; resume() hands over what arrived meanwhile.
class HttpFlow {
public:
    void pause() { _paused = true; }
    void resume();
    bool isPaused() const { return _paused; }

private:
    friend class HttpClient;
    bool _paused = false;
    std::function<void()> _onResume;
};

// Ends one exchange from outside, on the client's thread: the request is cut and fails with a
// network failure; a request that starts after abort() fails at once.
class HttpAbort {
public:
    void abort();
    bool isAborted() const { return _aborted; }

private:
    friend class HttpClient;
    bool _aborted = false;
    std::function<void()> _onAbort;
};

struct HttpRequest {
    QUrl url;
    HttpHeaders headers;
    qint64 timeoutMs = 0;       // whole exchange, headers and body; 0: none
    qint64 connectTimeoutMs = 0; // until the request is on its way (connection and TLS made); 0: none
    qint64 headerTimeoutMs = 0; // until the response headers arrive; 0: none
    qint64 gapTimeoutMs = 0;    // longest silence between pieces of the body; 0: none
    bool identityEncoding = false; // ask for and keep the bytes as sent (no decompression)
    // The body's bound, whole or streamed: an answer that announces more, or brings more, fails as
    // a bad answer at once, before memory follows it. 0: no bound.
    qint64 maxBodyBytes = 0;
    // The slowest body that still counts as moving: fewer than minRateBytes in any window of
    // rateWindowMs (on the injected clock, from the head on) ends it as a time-out, so that a
    // server dripping a byte now and then cannot hold a load, while a slow line that moves runs as
    // long as it needs. A window in which a streamed body is held back (HttpFlow) does not count.
    // 0: no rule.
    qint64 minRateBytes = 0;
    qint64 rateWindowMs = 0;
    std::shared_ptr<HttpFlow> flow; // streamed bodies only; none: the body is taken as it comes
    std::shared_ptr<HttpAbort> abort; // none: only close() or a time-out ends the exchange early
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body; // whole-body requests only
    QUrl url;        // after redirects

    QByteArray header(QByteArrayView name) const; // case-insensitive; empty when absent
    qint64 contentLength() const;                 // -1 when unknown
    // The body decoded by the character set the content type names (UTF-8 otherwise).
    QString bodyText() const;
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(Clock& clock = systemClock(), QObject* parent = nullptr);
    ~HttpClient() override;

    // Returning a failure from a handler aborts the exchange with that failure.
    using HeadHandler = std::function<std::optional<Failure>(const HttpResponse& head)>;
    using DataHandler = std::function<std::optional<Failure>(QByteArrayView piece)>;

    QCoro::Task<Result<HttpResponse>> get(HttpRequest request);
    // Streams the body to onData; the response carries no body.
    QCoro::Task<Result<HttpResponse>> stream(HttpRequest request, HeadHandler onHead, DataHandler onData);

    // Aborts every running exchange; later requests fail at once with a network failure.
    void close();
    bool isClosed() const { return _closed; }
    Clock& clock() const { return _clock.get(); }

    // The pace of a body that still moves (HttpRequest::minRateBytes, rateWindowMs): a slow line
    // sends far more, a server dripping a byte now and then far less.
    static constexpr qint64 movingBytes = 1024;
    static constexpr qint64 movingWindowMs = 60'000;

    // The failure of a transfer that ended because nothing arrived in time.
    static Failure timeoutFailure(const QUrl& url, qint64 ms);
    // The failure of every exchange that close ended or that came after it.
    static Failure closedFailure();
    // The failure of an exchange ended by its HttpAbort.
    static Failure abortedFailure();
    // The failure of a body larger than its bound.
    static Failure tooLargeFailure(qint64 maxBytes);

private:
    struct Exchange;
    QCoro::Task<Result<HttpResponse>> _run(HttpRequest request, HeadHandler onHead, DataHandler onData, bool keepBody);

    ClockRef _clock;
    QNetworkAccessManager* _nam;
    bool _closed = false;
    // Shared with running coroutines, which may finish after the client is gone.
    std::shared_ptr<QList<std::shared_ptr<Exchange>>> _running;
};

} // namespace tavrin
