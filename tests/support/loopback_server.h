#pragma once
// A real HTTP/1.1 server on 127.0.0.1 (port 0 picks a free one) for tests and the test panel.
// Handlers answer requests with a LoopbackReply that can also misbehave: answer late, never
// answer, throttle, stall or drop mid-body, leave out Content-Length or announce a wrong one, or
// send the body in chunks and break the chunked stream off.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace tavrin::test {

struct LoopbackRequest {
    QByteArray method;
    QString path;     // decoded path, no query
    QUrlQuery query;
    QByteArray target; // the raw request target
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray header(QByteArrayView name) const;
};

struct LoopbackReply {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool sendContentLength = true; // false: the body ends when the connection closes
    qint64 declaredLength = -1;    // a Content-Length other than the body's (a lying server); closes after the body
    bool chunked = false;          // Transfer-Encoding: chunked, in pieces of 4 KiB
    bool cutChunked = false;       // chunked, and the connection closes inside the last piece
    int headerDelayMs = 0;         // wait this long before answering
    bool neverAnswer = false;      // read the request, then stay silent
    bool dropBeforeAnswer = false; // close the connection without a word
    qint64 stallAfter = -1;        // send this many body bytes, then go silent
    qint64 dropAfter = -1;         // send this many body bytes, then close
    int chunkSize = 0;             // with chunkDelayMs: throttle the body
    int chunkDelayMs = 0;
    bool hold = false;             // keep the answer back until LoopbackServer::releaseHeld()
    qint64 holdAfter = -1;         // send this many body bytes, then keep the rest back until releaseHeld()
    // An endless body: when a piece has gone, the next comes from here (an empty one ends it). The
    // limits above count within each piece; a throttle paces every piece.
    std::function<QByteArray()> more;

    static LoopbackReply text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain; charset=utf-8");
    static LoopbackReply json(const QByteArray& body, int status = 200);
    static LoopbackReply html(const QByteArray& body, int status = 200);
    // Serves bytes honouring a Range header (206 with Content-Range) when ranges is true.
    static LoopbackReply bytes(const LoopbackRequest& request, const QByteArray& data, bool ranges = true,
                               const QByteArray& contentType = "application/octet-stream");
    LoopbackReply& withHeader(const QByteArray& name, const QByteArray& value)
    {
        headers.emplaceBack(name, value);
        return *this;
    }
};

class LoopbackServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<LoopbackReply(const LoopbackRequest&)>;

    explicit LoopbackServer(QObject* parent = nullptr);
    ~LoopbackServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    // http://127.0.0.1:PORT + path
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;
    QString baseUrl() const;

    // Exact path match; a path ending in "*" matches every path with that prefix. The longest
    // matching route wins; unmatched paths go to the fallback (404 unless set).
    void route(const QString& path, Handler handler);
    void setFallback(Handler handler) { _fallback = std::move(handler); }

    int requestCount(const QString& path) const { return _counts.value(path); }
    int totalRequests() const { return _total; }
    const QList<LoopbackRequest>& requests() const { return _requests; }
    int openConnections() const { return _sockets.size(); }
    void closeAllConnections();
    // Answers or rests of bodies held back (LoopbackReply::hold, holdAfter) still waiting, and
    // sending the oldest n of them (all when n < 0). Those whose connection closed meanwhile are dropped.
    int heldCount();
    void releaseHeld(int n = -1);

private:
    struct Conn;
    void _onNewConnection();
    void _onReadable(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, const LoopbackRequest& request);
    void _sendBody(QTcpSocket* socket);
    void _send(QTcpSocket* socket);

    QTcpServer* _server;
    QList<std::pair<QString, Handler>> _routes;
    Handler _fallback;
    QHash<QString, int> _counts;
    int _total = 0;
    QList<LoopbackRequest> _requests;
    QHash<QTcpSocket*, Conn*> _sockets;
    QList<QPointer<QTcpSocket>> _held;
};

} // namespace tavrin::test
