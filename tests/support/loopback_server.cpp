/*
 * Answers HTTP requests on loopback sockets, driven by the Qt event loop, with one Conn per open
 * socket kept in _sockets. _onReadable cuts requests out of the received bytes, _answer picks a
 * handler and stores its reply, _send writes the head, and _sendBody moves the body along in steps
 * until the connection closes or is free for its next request. The busy flag keeps a connection to
 * one request at a time. Closing a socket frees its Conn, so delayed steps hold a QPointer and
 * look the Conn up again.
 */
#include "loopback_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tavrin::test {

QByteArray LoopbackRequest::header(QByteArrayView name) const
{
    // The first match wins. A missing header gives an empty array, just like a header with an
    // empty value.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

LoopbackReply LoopbackReply::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    LoopbackReply r;
    r.status = status;
    r.body = body;
    r.headers.emplaceBack("Content-Type", contentType);
    return r;
}

LoopbackReply LoopbackReply::json(const QByteArray& body, int status) { return text(status, body, "application/json"); }
LoopbackReply LoopbackReply::html(const QByteArray& body, int status) { return text(status, body, "text/html; charset=utf-8"); }

LoopbackReply LoopbackReply::bytes(const LoopbackRequest& request, const QByteArray& data, bool ranges, const QByteArray& contentType)
{
    LoopbackReply r = text(200, data, contentType);
    if (!ranges)
        return r;
    r.headers.emplaceBack("Accept-Ranges", "bytes");
    static const QRegularExpression rangeRe(QStringLiteral(R"(^bytes=(\d*)-(\d*)$)"));
    const auto m = rangeRe.match(QString::fromLatin1(request.header("Range")).trimmed());
    // No Range header, or one with several ranges such as bytes=0-1,4-5, gets the whole data with
    // status 200.
    if (!m.hasMatch())
        return r;
    qint64 start = m.captured(1).isEmpty() ? -1 : m.captured(1).toLongLong();
    qint64 end = m.captured(2).isEmpty() ? data.size() - 1 : m.captured(2).toLongLong();
    // For 20 bytes, bytes=-5 arrives here as start -1 and end 5, and becomes 15 to 19. A suffix
    // longer than the data starts at 0.
    if (start < 0) { // suffix range
        start = qMax<qint64>(0, data.size() - end);
        end = data.size() - 1;
    }
    if (start >= data.size()) {
        LoopbackReply bad = text(416, QByteArray());
        bad.headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(data.size()));
        return bad;
    }
    // An end past the data is cut back: bytes=10-99 of 20 bytes gives 10 bytes and "bytes
    // 10-19/20".
    end = qMin<qint64>(end, data.size() - 1);
    r.status = 206;
    r.body = data.mid(start, end - start + 1);
    r.headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                                           + QByteArray::number(data.size()));
    return r;
}

// State of one connection, owned by _sockets and freed when the socket disconnects. The reply is
// kept here because parts of it may be sent much later. outBody is the body as it goes on the
// wire, chunk framing included, and sent counts the bytes of it handed to the socket, so with an
// endless body it starts again at each piece.
struct LoopbackServer::Conn {
    QByteArray inbox;
    QByteArray outBody;
    qint64 sent = 0;
    LoopbackReply reply;
    bool busy = false;      // answering a request
    bool keepAlive = true;
    bool pausing = false;   // a throttled body waits for its next turn
    bool bodyHeld = false;  // the rest of the body waits for releaseHeld()
    bool bodyReleased = false;
    bool endlessDone = false; // an endless body gave an empty piece
};

LoopbackServer::LoopbackServer(QObject* parent) : QObject(parent), _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &LoopbackServer::_onNewConnection);
}

LoopbackServer::~LoopbackServer()
{
    // The aborts emit disconnected while the members still exist, and its handler is what frees
    // each Conn.
    closeAllConnections();
}

bool LoopbackServer::listen(quint16 port) { return _server->listen(QHostAddress::LocalHost, port); }
quint16 LoopbackServer::port() const { return _server->serverPort(); }
// Needs a successful listen() first; until then port() is 0.
QString LoopbackServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
QUrl LoopbackServer::url(const QString& pathAndQuery) const { return QUrl(baseUrl() + pathAndQuery); }

void LoopbackServer::route(const QString& path, Handler handler) { _routes.emplaceBack(path, std::move(handler)); }

void LoopbackServer::closeAllConnections()
{
    // A copy of the keys, because each abort removes its socket from _sockets while the loop runs.
    const auto sockets = _sockets.keys();
    for (QTcpSocket* s : sockets)
        s->abort();
}

void LoopbackServer::_onNewConnection()
{
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        auto* conn = new Conn();
        _sockets.insert(socket, conn);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The entry goes first, so that later lookups find null. The socket is still emitting
            // this signal, hence deleteLater.
            delete _sockets.take(socket);
            socket->deleteLater();
        });
        // Drives the body: whenever the socket has passed bytes on, the next piece may follow.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { _sendBody(socket); });
    }
}

void LoopbackServer::_onReadable(QTcpSocket* socket)
{
    Conn* conn = _sockets.value(socket);
    if (!conn)
        return;
    conn->inbox.append(socket->readAll());
    // Bytes that arrive during an answer stay in the inbox. A head may also come in fragments, so
    // one without its blank line waits for the next readyRead.
    while (!conn->busy) {
        const int end = conn->inbox.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = conn->inbox.left(end);
        conn->inbox.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        // Trimming takes off the carriage return left by the split, and value() gives empty parts
        // for a malformed request line instead of failing.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        LoopbackRequest req;
        req.method = first.value(0);
        req.target = first.value(1);
        // The made-up host lets QUrl split the target: /a%20b?x=1 gives the path "/a b" and the
        // query x=1.
        const QUrl u(QStringLiteral("http://x") + QString::fromLatin1(req.target));
        req.path = u.path();
        req.query = QUrlQuery(u);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                req.headers.emplaceBack(lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed());
        }
        // Request bodies are read and ignored.
        const qint64 bodyLen = req.header("Content-Length").toLongLong();
        if (bodyLen > 0)
            conn->inbox.remove(0, qMin<qint64>(bodyLen, conn->inbox.size()));
        // HTTP/1.1 connections stay open unless the client says otherwise; _send may still turn
        // this off for its reply.
        conn->keepAlive = req.header("Connection").toLower() != "close";
        // Recorded before answering, so a handler sees its own request in the counts, and held or
        // unanswered requests are counted too.
        ++_total;
        _counts[req.path] += 1;
        _requests.append(req);
        _answer(socket, req);
        // Answering may have closed the connection (and freed its state).
        conn = _sockets.value(socket);
        if (!conn)
            return;
    }
}

void LoopbackServer::_answer(QTcpSocket* socket, const LoopbackRequest& request)
{
    Conn* conn = _sockets.value(socket);
    Handler handler = _fallback;
    int best = -1;
    for (const auto& r : _routes) {
        const bool prefix = r.first.endsWith(QLatin1Char('*'));
        const QString p = prefix ? r.first.chopped(1) : r.first;
        const bool match = prefix ? request.path.startsWith(p) : request.path == p;
        // Lengths are compared without the star, and on a tie the later route wins: for /ab, the
        // route /ab beats /a*, while between /ab and /ab* the one added last is used. Starting at
        // -1 lets a bare * of length 0 win over the fallback.
        if (match && p.size() >= best) {
            best = int(p.size());
            handler = r.second;
        }
    }
    conn->reply = handler ? handler(request) : LoopbackReply::text(404, "not found");
    // Set before the early returns below, so a request that is held or left unanswered blocks the
    // later ones on its connection.
    conn->busy = true;
    if (conn->reply.neverAnswer)
        return;
    if (conn->reply.hold) {
        _held.append(socket);
        return;
    }
    if (conn->reply.headerDelayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(conn->reply.headerDelayMs, this, [this, guard] {
            if (guard)
                _send(guard);
        });
    } else {
        _send(socket);
    }
}

int LoopbackServer::heldCount()
{
    // A closed socket leaves _sockets at once but is deleted later, so both a null pointer and a
    // missing entry mean that it is gone.
    _held.removeIf([this](const QPointer<QTcpSocket>& s) { return !s || !_sockets.contains(s.data()); });
    return int(_held.size());
}

void LoopbackServer::releaseHeld(int n)
{
    // Called for its clean-up, so that n counts connections that are still open.
    heldCount();
    const int count = n < 0 ? int(_held.size()) : qMin(n, int(_held.size()));
    const QList<QPointer<QTcpSocket>> now = _held.mid(0, count);
    // Taken off the list before sending, because sending can put a socket back on it: a reply with
    // both hold and holdAfter needs two releases, one for the head and first bytes and one for the
    // rest.
    _held.remove(0, count);
    for (const auto& s : now) {
        if (!s)
            continue;
        Conn* c = _sockets.value(s.data());
        // Here the head is already out and the body goes on where it stopped; otherwise nothing
        // has been sent yet.
        if (c && c->bodyHeld) {
            c->bodyHeld = false;
            c->bodyReleased = true;
            _sendBody(s);
        } else {
            _send(s);
        }
    }
}

void LoopbackServer::_send(QTcpSocket* socket)
{
    Conn* c = _sockets.value(socket);
    if (!c)
        return;
    if (c->reply.dropBeforeAnswer) {
        socket->abort();
        // The abort has freed c, so nothing may touch it after this.
        return;
    }
    const LoopbackReply& r = c->reply;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
    for (const auto& h : r.headers)
        head += h.first + ": " + h.second + "\r\n";
    QByteArray body = r.body;
    if (r.chunked || r.cutChunked) {
        head += "Transfer-Encoding: chunked\r\n";
        QByteArray encoded;
        constexpr qsizetype kPiece = 4096;
        // A body of 5000 bytes becomes pieces of 4096 and 904 bytes, with the hexadecimal sizes
        // 1000 and 388 in front. The body limits then count these encoded bytes.
        for (qsizetype at = 0; at < body.size(); at += kPiece) {
            const QByteArray piece = body.mid(at, kPiece);
            encoded += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        if (r.cutChunked) {
            // Inside the last piece's data, and no closing chunk.
            encoded.chop(2 + qMin<qsizetype>(body.size(), kPiece) / 2);
            c->keepAlive = false;
        } else {
            encoded += "0\r\n\r\n";
        }
        body = encoded;
    } else if (r.declaredLength >= 0) {
        head += "Content-Length: " + QByteArray::number(r.declaredLength) + "\r\n";
        // The client cannot find the end of the body by a wrong length, so the connection is not
        // used again.
        c->keepAlive = false;
    } else if (r.sendContentLength) {
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    } else {
        // With neither a length nor chunks, closing is what marks the end of the body.
        c->keepAlive = false;
    }
    // Must follow the branches above, which may have cleared keepAlive.
    head += c->keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    c->outBody = body;
    c->sent = 0;
    // A kept-open connection uses the same Conn for its next answer, so the marks of the last one
    // are cleared.
    c->bodyHeld = false;
    c->bodyReleased = false;
    c->endlessDone = false;
    _sendBody(socket);
}

void LoopbackServer::_sendBody(QTcpSocket* socket)
{
    Conn* conn = _sockets.value(socket);
    // Called from _send, bytesWritten, timers and releaseHeld, so calls that come too early have
    // to do nothing. The bound on unsent bytes keeps a large body from piling up in the socket's
    // buffer.
    if (!conn || !conn->busy || conn->pausing || socket->bytesToWrite() > 256 * 1024)
        return;
    const LoopbackReply& r = conn->reply;
    // The next piece of an endless body, once the last one is on its way.
    if (r.more && !conn->endlessDone && conn->sent >= conn->outBody.size()) {
        QByteArray next = r.more();
        // After an empty piece the old body stays, fully sent, and the code below goes on to
        // finish the answer.
        conn->endlessDone = next.isEmpty();
        if (!next.isEmpty()) {
            conn->outBody = std::move(next);
            conn->sent = 0;
        }
    }
    // The smallest limit counts: with 1000 bytes, stallAfter 300 and holdAfter 100, it is 100
    // until the release and 300 after it.
    qint64 limit = conn->outBody.size();
    if (r.stallAfter >= 0) limit = qMin(limit, r.stallAfter);
    if (r.dropAfter >= 0) limit = qMin(limit, r.dropAfter);
    const bool holding = r.holdAfter >= 0 && !conn->bodyReleased;
    if (holding) limit = qMin(limit, r.holdAfter);
    // Held as soon as the last byte before the hold is on its way, so that a caller who saw
    // that byte arrive can release the rest.
    auto holdHere = [&] {
        if (!holding || conn->sent < r.holdAfter)
            return false;
        // Further calls can come while the body is held; the flag keeps the socket on the list
        // once.
        if (!conn->bodyHeld) {
            conn->bodyHeld = true;
            _held.append(socket);
        }
        return true;
    };
    // Covers holdAfter 0, where nothing may be written, and calls made during a hold.
    if (holdHere())
        return;
    if (conn->sent < limit) {
        qint64 n = qMin<qint64>(limit - conn->sent, 256 * 1024);
        if (r.chunkSize > 0)
            n = qMin<qint64>(n, r.chunkSize);
        socket->write(conn->outBody.constData() + conn->sent, n);
        conn->sent += n;
        if (holdHere())
            return;
        if (r.chunkSize > 0 && r.chunkDelayMs > 0 && conn->sent < limit) {
            // Written pieces must not bring the next one before its time.
            conn->pausing = true;
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(r.chunkDelayMs, this, [this, guard] {
                if (!guard)
                    return;
                // Looked up again, since the Conn may have been freed during the delay.
                if (Conn* c = _sockets.value(guard.data()))
                    c->pausing = false;
                _sendBody(guard);
            });
            return;
        }
        if (r.chunkSize <= 0)
            return; // bytesWritten brings the next piece
        if (conn->sent < limit)
            return;
    }
    if (conn->sent < conn->outBody.size()) {
        // abort() throws away unsent bytes, so the drop waits until the buffer is empty. A
        // dropAfter at or beyond the body's size is not reached here, and the answer ends
        // normally.
        if (r.dropAfter >= 0 && conn->sent >= r.dropAfter && socket->bytesToWrite() == 0)
            socket->abort();
        return; // stalled
    }
    if (socket->bytesToWrite() > 0)
        return;
    // With an empty buffer no bytesWritten is due, so a timer asks for the next piece, through the
    // event loop and not by recursion.
    if (r.more && !conn->endlessDone) {
        QTimer::singleShot(0, this, [this, guard = QPointer<QTcpSocket>(socket)] {
            if (guard)
                _sendBody(guard);
        });
        return;
    }
    conn->busy = false;
    conn->outBody.clear();
    if (!conn->keepAlive) {
        // This may free conn, hence the return.
        socket->disconnectFromHost();
        return;
    }
    // Requests that came in during the answer cause no new readyRead, so they are taken up from
    // here.
    if (!conn->inbox.isEmpty())
        QTimer::singleShot(0, this, [this, s = QPointer<QTcpSocket>(socket)] { if (s) _onReadable(s); });
}

} // namespace tavrin::test
