#include "async_test.h"
#include "data/http_client.h"
#include "loopback_server.h"
#include "manual_clock.h"

#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <stdexcept>

using namespace tavrin;
using namespace tavrin::test;

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    LoopbackServer server;
    ManualClock clock;
};

TEST_F(HttpClientTest, WholeBodyWithStatusAndHeaders)
{
    server.route("/a", [](const LoopbackRequest& r) {
        EXPECT_EQ(r.header("X-Test"), "yes");
        return LoopbackReply::json("{\"ok\":1}").withHeader("X-Reply", "1");
    });
    HttpClient http(clock);
    HttpRequest req{server.url("/a")};
    req.headers.emplaceBack("X-Test", "yes");
    auto r = await(http.get(req));
    ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
    EXPECT_EQ(r.value().status, 200);
    EXPECT_EQ(r.value().body, "{\"ok\":1}");
    EXPECT_EQ(r.value().header("x-reply"), "1");
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersNotFailures)
{
    for (int status : {401, 403, 404, 500, 503}) {
        server.route("/s", [status](const LoopbackRequest&) { return LoopbackReply::text(status, "nope"); });
        HttpClient http(clock);
        auto r = await(http.get(HttpRequest{server.url("/s")}));
        ASSERT_TRUE(r.isOk()) << status << r.toString().toStdString();
        EXPECT_EQ(r.value().status, status);
        EXPECT_EQ(r.value().body, "nope");
    }
}

TEST_F(HttpClientTest, TimeOutsRunOnTheInjectedClock)
{
    // Each row: a misbehaving answer and the time-out that must end it.
    struct Row {
        const char* name;
        LoopbackReply reply;
        HttpRequest request;
    };
    LoopbackReply silent;
    silent.neverAnswer = true;
    LoopbackReply stall = LoopbackReply::text(200, QByteArray(4096, 'x'));
    stall.stallAfter = 100;
    Row rows[] = {
        {"whole", silent, HttpRequest{.url = server.url("/t"), .timeoutMs = 25000}},
        {"header", silent, HttpRequest{.url = server.url("/t"), .headerTimeoutMs = 20000}},
        {"gap", stall, HttpRequest{.url = server.url("/t"), .gapTimeoutMs = 15000}},
    };
    for (auto& row : rows) {
        server.route("/t", [&row](const LoopbackRequest&) { return row.reply; });
        const int before = server.totalRequests();
        HttpClient http(clock);
        auto task = http.get(row.request);
        bool done = false;
        std::optional<Result<HttpResponse>> out;
        auto waiter = [](QCoro::Task<Result<HttpResponse>> t, std::optional<Result<HttpResponse>>* o, bool* d) -> QCoro::Task<void> {
            o->emplace(co_await std::move(t));
            *d = true;
        }(std::move(task), &out, &done);
        // The request reached the server: a time-out that only runs until then is not the one tried.
        ASSERT_TRUE(spinUntil([&] { return server.totalRequests() > before && clock.pendingTimers() > 0; })) << row.name;
        clock.settle();
        clock.advance(1000);
        EXPECT_FALSE(done) << row.name;
        clock.advance(30000);
        ASSERT_TRUE(spinUntil([&] { return done; })) << row.name;
        ASSERT_TRUE(out->isErr()) << row.name;
        EXPECT_EQ(out->failure().kind, FailureKind::timeout) << row.name;
        server.closeAllConnections();
    }
}

TEST_F(HttpClientTest, StreamsPiecesAndHandlersCanAbort)
{
    QByteArray big(3 * 1024 * 1024, 'a');
    for (int i = 0; i < big.size(); i += 997)
        big[i] = char('a' + i % 26);
    server.route("/big", [&](const LoopbackRequest& r) { return LoopbackReply::bytes(r, big); });
    HttpClient http(clock);
    QByteArray got;
    int heads = 0;
    auto r = await(http.stream(
        HttpRequest{server.url("/big")},
        [&](const HttpResponse& head) {
            ++heads;
            EXPECT_EQ(head.contentLength(), big.size());
            return std::optional<Failure>();
        },
        [&](QByteArrayView piece) {
            got.append(piece);
            return std::optional<Failure>();
        }));
    ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(got, big);
    EXPECT_TRUE(r.value().body.isEmpty());

    // A handler's failure ends the exchange with that failure.
    auto stopped = await(http.stream(
        HttpRequest{server.url("/big")}, [](const HttpResponse&) { return std::optional<Failure>(Failures::notAPlaylist()); },
        [](QByteArrayView) { return std::optional<Failure>(); }));
    ASSERT_TRUE(stopped.isErr());
    EXPECT_EQ(stopped.failure(), Failures::notAPlaylist());
}

TEST_F(HttpClientTest, ABodyThatPiledUpIsHandedOverAPieceAtATime)
{
    // The first handler call holds the thread while the rest of the body arrives and piles up
    // in the reply; it is still handed over in pieces of at most 1 MiB, in order, and the end
    // is told only after the last one. A whole body (get) is kept whole the same way.
    QByteArray big(24 * 1024 * 1024, 'a');
    for (int i = 0; i < big.size(); i += 1009)
        big[i] = char('a' + i % 26);
    server.route("/big", [&](const LoopbackRequest& r) { return LoopbackReply::bytes(r, big); });
    HttpClient http(clock);
    QByteArray got;
    qsizetype largest = 0;
    int pieces = 0;
    auto r = await(http.stream(HttpRequest{server.url("/big")}, {}, [&](QByteArrayView piece) {
        if (pieces++ == 0)
            QThread::msleep(300); // not a measure: lets the body pile up behind this call
        largest = std::max(largest, piece.size());
        got.append(piece);
        return std::optional<Failure>();
    }));
    ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
    EXPECT_LE(largest, 1024 * 1024);
    EXPECT_GE(pieces, 24);

    auto whole = await(http.get(HttpRequest{server.url("/big")}));
    ASSERT_TRUE(whole.isOk()) << whole.toString().toStdString();
    EXPECT_TRUE(whole.value().body == big);
}

TEST_F(HttpClientTest, AHandlerThatThrowsEndsTheExchangeWithAFailure)
{
    const QByteArray big(2 * 1024 * 1024, 'x');
    server.route("/big", [&](const LoopbackRequest& r) { return LoopbackReply::bytes(r, big); });
    server.route("/small", [](const LoopbackRequest& r) { return LoopbackReply::bytes(r, "tiny"); });
    auto fine = [](const HttpResponse&) { return std::optional<Failure>(); };
    auto keep = [](QByteArrayView) { return std::optional<Failure>(); };
    auto throwsError = [](auto&&...) -> std::optional<Failure> { throw std::runtime_error("parser gave up"); };
    auto throwsFailure = [](auto&&...) -> std::optional<Failure> { throw Failures::notAPlaylist(); };
    struct Row {
        const char* name;
        const char* path;
        HttpClient::HeadHandler onHead;
        HttpClient::DataHandler onData;
        FailureKind kind;
    };
    const Row rows[] = {
        {"head throws", "/big", throwsError, keep, FailureKind::unknown},
        {"data throws on a long answer", "/big", fine, throwsError, FailureKind::unknown},
        {"data throws on a short answer", "/small", fine, throwsError, FailureKind::unknown},
        {"data throws a failure", "/big", fine, throwsFailure, Failures::notAPlaylist().kind},
    };
    HttpClient http(clock);
    for (const Row& row : rows) {
        auto r = await(http.stream(HttpRequest{server.url(row.path)}, row.onHead, row.onData));
        ASSERT_TRUE(r.isErr()) << row.name;
        EXPECT_EQ(r.failure().kind, row.kind) << row.name;
    }
    // The client still works afterwards.
    auto after = await(http.get(HttpRequest{server.url("/small")}));
    ASSERT_TRUE(after.isOk()) << after.toString().toStdString();
    EXPECT_EQ(after.value().body, "tiny");
}

TEST_F(HttpClientTest, PausedBodyIsHeldBackWithoutTimingOut)
{
    // Paused after the first piece: nothing more is handed over, the gap time-out does not run
    // out however long the pause, and resuming hands over the whole rest.
    QByteArray big(8 * 1024 * 1024, 'a');
    for (int i = 0; i < big.size(); i += 991)
        big[i] = char('a' + i % 26);
    server.route("/big", [&](const LoopbackRequest& r) { return LoopbackReply::bytes(r, big); });
    HttpClient http(clock);
    HttpRequest request{server.url("/big")};
    request.gapTimeoutMs = 15000;
    request.flow = std::make_shared<HttpFlow>();
    auto flow = request.flow;
    QByteArray got;
    auto result = launch(http.stream(
        request, [](const HttpResponse&) { return std::optional<Failure>(); },
        [&](QByteArrayView piece) {
            got.append(piece);
            flow->pause();
            return std::optional<Failure>();
        }));
    ASSERT_TRUE(spinUntil([&] { return !got.isEmpty(); }));
    const qsizetype first = got.size();
    ASSERT_LT(first, big.size());
    spinUntil([] { return false; }, 100);
    clock.advance(60000);
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(got.size(), first);
    EXPECT_FALSE(result->has_value());
    while (!result->has_value()) {
        flow->resume();
        ASSERT_TRUE(spinUntil([&] { return result->has_value() || flow->isPaused(); }));
    }
    ASSERT_TRUE(result->value().isOk()) << result->value().toString().toStdString();
    EXPECT_EQ(got, big);
}

TEST_F(HttpClientTest, AHeldBackBodyThatEndsMeanwhileWaitsForTheResume)
{
    // The answer comes to its end in the reply while the caller holds the body back (a closed
    // connection's rest is read past the read buffer too: megabytes of a guide). What the reply
    // holds still waits for the resume: nothing is handed over and nothing ends while held back.
    QByteArray big(960 * 1024, 'a');
    for (int i = 0; i < big.size(); i += 997)
        big[i] = char('a' + i % 26);
    server.route("/big", [&](const LoopbackRequest& r) {
        LoopbackReply reply = LoopbackReply::bytes(r, big);
        reply.holdAfter = 64 * 1024;
        return reply;
    });
    HttpClient http(clock);
    HttpRequest request{server.url("/big")};
    request.flow = std::make_shared<HttpFlow>();
    auto flow = request.flow;
    QByteArray got;
    int whileHeld = 0;
    auto result = launch(http.stream(
        request, [](const HttpResponse&) { return std::optional<Failure>(); },
        [&](QByteArrayView piece) {
            if (flow->isPaused())
                ++whileHeld;
            got.append(piece);
            flow->pause();
            return std::optional<Failure>();
        }));
    ASSERT_TRUE(spinUntil([&] { return !got.isEmpty(); })) << "the first piece";
    ASSERT_LT(got.size(), big.size());
    server.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 0; })) << "the rest sent";
    spinUntil([&] { return result->has_value(); }, 300);
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(whileHeld, 0);
    while (!result->has_value()) {
        flow->resume();
        ASSERT_TRUE(spinUntil([&] { return result->has_value() || flow->isPaused(); })) << "the next piece or the end";
    }
    ASSERT_TRUE(result->value().isOk()) << result->value().toString().toStdString();
    EXPECT_EQ(whileHeld, 0);
    EXPECT_TRUE(got == big);
}

TEST_F(HttpClientTest, RangeRequestWithIdentityEncoding)
{
    const QByteArray data = "0123456789abcdef";
    QByteArray acceptEncoding;
    server.route("/f", [&](const LoopbackRequest& r) {
        acceptEncoding = r.header("Accept-Encoding");
        return LoopbackReply::bytes(r, data);
    });
    HttpClient http(clock);
    HttpRequest req{server.url("/f")};
    req.identityEncoding = true;
    req.headers.emplaceBack("Range", "bytes=10-");
    auto r = await(http.get(req));
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().status, 206);
    EXPECT_EQ(r.value().body, "abcdef");
    EXPECT_EQ(r.value().header("Content-Range"), "bytes 10-15/16");
    EXPECT_EQ(acceptEncoding, "identity");
}

// A connection closed before any answer, or never made, is a network failure (a body cut after
// its answer began is a bad answer: AnAnswerCutShortIsNeverWhole).
TEST_F(HttpClientTest, DroppedAndRefusedConnectionsAreNetworkFailures)
{
    LoopbackReply early;
    early.dropBeforeAnswer = true;
    {
        server.route("/d", [early](const LoopbackRequest&) { return early; });
        HttpClient http(clock);
        auto r = await(http.get(HttpRequest{server.url("/d")}));
        ASSERT_TRUE(r.isErr()) << r.toString().toStdString();
        EXPECT_EQ(r.failure().kind, FailureKind::network);
    }
    // Nothing listens on the port of a closed server.
    quint16 port;
    {
        LoopbackServer gone;
        ASSERT_TRUE(gone.listen());
        port = gone.port();
    }
    HttpClient http(clock);
    auto refused = await(http.get(HttpRequest{QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port))}));
    ASSERT_TRUE(refused.isErr());
    EXPECT_EQ(refused.failure().kind, FailureKind::network);
}

TEST_F(HttpClientTest, CloseAbortsRunningExchangesAndRefusesNewOnes)
{
    LoopbackReply silent;
    silent.neverAnswer = true;
    server.route("/slow", [&](const LoopbackRequest&) { return silent; });
    auto http = std::make_unique<HttpClient>(clock);
    std::optional<Result<HttpResponse>> out;
    auto waiter = [](QCoro::Task<Result<HttpResponse>> t, std::optional<Result<HttpResponse>>* o) -> QCoro::Task<void> {
        o->emplace(co_await std::move(t));
    }(http->get(HttpRequest{server.url("/slow")}), &out);
    ASSERT_TRUE(spinUntil([&] { return server.totalRequests() == 1; }));
    http->close();
    ASSERT_TRUE(spinUntil([&] { return out.has_value(); }));
    EXPECT_EQ(out->failure().kind, FailureKind::network);
    auto later = await(http->get(HttpRequest{server.url("/slow")}));
    EXPECT_EQ(later.failure().kind, FailureKind::network);

    // Destroying a client with a request in flight ends that request too.
    std::optional<Result<HttpResponse>> orphan;
    auto http2 = std::make_unique<HttpClient>(clock);
    auto waiter2 = [](QCoro::Task<Result<HttpResponse>> t, std::optional<Result<HttpResponse>>* o) -> QCoro::Task<void> {
        o->emplace(co_await std::move(t));
    }(http2->get(HttpRequest{server.url("/slow")}), &orphan);
    ASSERT_TRUE(spinUntil([&] { return server.totalRequests() == 2; }));
    http2.reset();
    ASSERT_TRUE(spinUntil([&] { return orphan.has_value(); }));
    EXPECT_TRUE(orphan->isErr());
}

TEST_F(HttpClientTest, BodyTextFollowsTheCharset)
{
    server.route("/latin", [](const LoopbackRequest&) {
        return LoopbackReply::text(403, QByteArray("caf\xe9"), "text/html; charset=ISO-8859-1");
    });
    HttpClient http(clock);
    auto r = await(http.get(HttpRequest{server.url("/latin")}));
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().bodyText(), QStringLiteral("café"));
}

// A body that stops before its length is a bad answer, whole or streamed; a body whose end only
// the closing connection tells is whole. A chunked stream broken off is left out: Qt 6.4 ends some
// such replies as whole (it finishes a reply it still reads when it finds the socket closed, and
// shows no chunk state); when it reports the close, that is a bad answer too.
TEST_F(HttpClientTest, AnAnswerCutShortIsNeverWhole)
{
    const QByteArray body(200'000, 'b');
    struct Row {
        const char* name;
        std::function<void(LoopbackReply&)> shape;
        bool whole;
    };
    const Row rows[] = {
        {"a length longer than the body", [](LoopbackReply& r) { r.declaredLength = r.body.size() + 1000; }, false},
        {"a length, the connection dropped half way", [](LoopbackReply& r) { r.dropAfter = r.body.size() / 2; }, false},
        {"a whole chunked stream", [](LoopbackReply& r) { r.chunked = true; }, true},
        {"no length, the end told by the closing connection", [](LoopbackReply& r) { r.sendContentLength = false; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.route("/c", [&](const LoopbackRequest&) {
            LoopbackReply r = LoopbackReply::text(200, body);
            row.shape(r);
            return r;
        });
        HttpClient http(clock);
        const auto whole = await(http.get(HttpRequest{server.url("/c")}));
        qint64 streamed = 0;
        const auto piecewise = await(http.stream(HttpRequest{server.url("/c")}, {}, [&](QByteArrayView piece) {
            streamed += piece.size();
            return std::optional<Failure>();
        }));
        if (row.whole) {
            ASSERT_TRUE(whole.isOk()) << whole.toString().toStdString();
            EXPECT_EQ(whole.value().body, body);
            ASSERT_TRUE(piecewise.isOk()) << piecewise.toString().toStdString();
            EXPECT_EQ(streamed, body.size());
        } else {
            ASSERT_TRUE(whole.isErr()) << whole.toString().toStdString();
            EXPECT_EQ(whole.failure().kind, FailureKind::badResponse) << whole.toString().toStdString();
            ASSERT_TRUE(piecewise.isErr()) << piecewise.toString().toStdString();
            EXPECT_EQ(piecewise.failure().kind, FailureKind::badResponse) << piecewise.toString().toStdString();
        }
    }
}

TEST_F(HttpClientTest, ARedirectLoopIsAFailureOfItsOwn)
{
    server.route("/a", [&](const LoopbackRequest&) {
        return LoopbackReply::text(302, "").withHeader("Location", server.url("/b").toEncoded());
    });
    server.route("/b", [&](const LoopbackRequest&) {
        return LoopbackReply::text(302, "").withHeader("Location", server.url("/a").toEncoded());
    });
    HttpClient http(clock);
    const auto r = await(http.get(HttpRequest{server.url("/a")}));
    ASSERT_TRUE(r.isErr()) << r.toString().toStdString();
    EXPECT_EQ(r.failure().messageKey, QStringLiteral("failure.server.redirectLoop"));
    EXPECT_EQ(r.failure().kind, FailureKind::server);
    EXPECT_FALSE(r.failure().status.has_value());
    EXPECT_GT(server.requestCount(QStringLiteral("/a")), 5);
}

namespace {

// An endless body: the same piece again and again.
LoopbackReply endless(QByteArray piece)
{
    LoopbackReply r = LoopbackReply::text(200, piece);
    r.sendContentLength = false;
    r.more = [piece] { return piece; };
    return r;
}

} // namespace

TEST_F(HttpClientTest, ABodyPastItsBoundFailsBeforeMemoryFollowsIt)
{
    constexpr qint64 kBound = 1024 * 1024;
    struct Row {
        const char* name;
        LoopbackReply reply;
        bool streamed;
    };
    LoopbackReply announced = LoopbackReply::text(200, QByteArray(64, 'x'));
    announced.declaredLength = 10LL * 1024 * 1024 * 1024; // and then a short body
    LoopbackReply chunked = LoopbackReply::text(200, QByteArray(3 * kBound, 'x'));
    chunked.chunked = true;
    Row rows[] = {
        {"whole, endless", endless(QByteArray(64 * 1024, 'x')), false},
        {"streamed, endless", endless(QByteArray(64 * 1024, 'x')), true},
        {"streamed, chunked", chunked, true},
        {"whole, announced", announced, false},
        {"streamed, announced", announced, true},
    };
    for (const Row& row : rows) {
        server.route("/big", [&row](const LoopbackRequest&) { return row.reply; });
        HttpClient http(clock);
        HttpRequest request{server.url("/big")};
        request.maxBodyBytes = kBound;
        qint64 handed = 0;
        auto result = row.streamed ? launch(http.stream(
                                         request, [](const HttpResponse&) { return std::optional<Failure>(); },
                                         [&](QByteArrayView piece) {
                                             handed += piece.size();
                                             return std::optional<Failure>();
                                         }))
                                   : launch(http.get(request));
        ASSERT_TRUE(spinUntil([&] { return result->has_value(); }, [&] { return QStringLiteral("the end of %1 after %2 bytes").arg(row.name).arg(handed); }));
        ASSERT_TRUE((*result)->isErr()) << row.name;
        EXPECT_EQ((*result)->failure(), HttpClient::tooLargeFailure(kBound)) << row.name << (*result)->toString().toStdString();
        EXPECT_LE(handed, kBound) << row.name;
        server.closeAllConnections();
    }

    // A body of exactly the bound is whole.
    server.route("/fits", [](const LoopbackRequest&) { return LoopbackReply::text(200, QByteArray(kBound, 'y')); });
    HttpClient http(clock);
    HttpRequest request{server.url("/fits")};
    request.maxBodyBytes = kBound;
    auto fits = await(http.get(request));
    ASSERT_TRUE(fits.isOk()) << fits.toString().toStdString();
    EXPECT_EQ(fits.value().body.size(), kBound);
}

TEST_F(HttpClientTest, ABodyMustKeepMovingButNeedNotBeFast)
{
    // The clock moves with what arrives, so that on the clock the body is as slow as the row
    // says, whatever the real pace and however the pieces fall.
    struct Row {
        const char* name;
        LoopbackReply reply;
        qint64 stepMs;       // clock time per piece of the server's (chunkSize bytes)
        qint64 pauseAtBytes; // hold the body back once this much came, for three windows; -1: never
        bool moves;          // the body is whole in the end, else a time-out
    };
    LoopbackReply drip = LoopbackReply::text(200, QByteArray(64 * 1024, 'x'));
    drip.chunkSize = 1;
    drip.chunkDelayMs = 5;
    QByteArray playlist(96 * 1024, 'p');
    LoopbackReply slowLine = LoopbackReply::text(200, playlist);
    slowLine.chunkSize = 4096;
    slowLine.chunkDelayMs = 5;
    Row rows[] = {
        // A byte a second: the gap time-out never fires, the pace rule does within its window.
        {"drip", drip, 1000, -1, false},
        // 4 KiB each 20 s: eight minutes in all, longer than any deadline had allowed.
        {"slow line", slowLine, 20000, -1, true},
        // Held back by its reader: the windows of the pause do not count.
        {"paused", slowLine, 20000, 8192, true},
    };
    for (const Row& row : rows) {
        server.route("/slow", [&row](const LoopbackRequest&) { return row.reply; });
        HttpClient http(clock);
        HttpRequest request{server.url("/slow")};
        request.gapTimeoutMs = 40000;
        request.minRateBytes = HttpClient::movingBytes;
        request.rateWindowMs = HttpClient::movingWindowMs;
        request.flow = std::make_shared<HttpFlow>();
        auto flow = request.flow;
        qint64 received = 0;
        bool paused = false;
        auto result = launch(http.stream(
            request, [](const HttpResponse&) { return std::optional<Failure>(); },
            [&](QByteArrayView piece) {
                received += piece.size();
                if (row.pauseAtBytes >= 0 && !paused && received >= row.pauseAtBytes) {
                    paused = true;
                    flow->pause();
                }
                return std::optional<Failure>();
            }));
        const qint64 start = clock.nowMs();
        qint64 seen = 0;
        bool resumed = false;
        while (!result->has_value() && clock.nowMs() - start < 20 * 60'000) {
            ASSERT_TRUE(spinUntil([&] { return result->has_value() || received > seen || (paused && !resumed); },
                                  [&] { return QStringLiteral("a piece of %1 after %2 bytes").arg(row.name).arg(received); }));
            if (paused && !resumed) {
                clock.advance(3 * HttpClient::movingWindowMs);
                resumed = true;
                flow->resume();
                continue;
            }
            clock.advance(std::min(row.stepMs, (received - seen) * row.stepMs / row.reply.chunkSize));
            seen = received;
        }
        ASSERT_TRUE(result->has_value()) << row.name << " still running after " << received << " bytes";
        if (row.moves) {
            ASSERT_TRUE((*result)->isOk()) << row.name << (*result)->toString().toStdString() << " "
                                           << (*result)->failure().cause.value_or(QString()).toStdString();
            EXPECT_EQ(received, playlist.size()) << row.name;
        } else {
            ASSERT_TRUE((*result)->isErr()) << row.name;
            EXPECT_EQ((*result)->failure().kind, FailureKind::timeout) << row.name;
            EXPECT_LE(clock.nowMs() - start, HttpClient::movingWindowMs + 1000) << row.name;
        }
        server.closeAllConnections();
    }
}
