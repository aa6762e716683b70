// Full lists streamed into gzip files: progress, failures, and answers that are no list.

#include "core/gzip.h"
#include "data/http_client.h"
#include "xtream_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Records each progress report in order. The callback keeps a pointer to this object, so the
// object must stay in place until the transfer has ended.
struct Progress {
    std::vector<qint64> received;
    std::vector<std::optional<qint64>> totals;
    ListProgress callback()
    {
        return [this](qint64 r, std::optional<qint64> t) {
            received.push_back(r);
            totals.push_back(t);
        };
    }
};

// Gives a marker text instead of an error, so a failed comparison shows whether the file was
// absent or could not be unpacked.
QByteArray readGzip(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return gzipDecompress(f.readAll()).value_or("<not gzip>");
}

} // namespace

class XtreamListTest : public XtreamTest {
protected:
    QTemporaryDir dir;
    // The default name is the same on each call, so downloads in a loop write over the file of the
    // round before.
    QString file(const QString& name = QStringLiteral("list.json.gz")) const { return dir.filePath(name); }
};

TEST_F(XtreamListTest, ListsAreStreamedIntoGzipFiles)
{
    options.live = 30;
    options.movies = 12;
    options.series = 5;
    auto& c = makeClient();
    const std::pair<MediaKind, PanelList> kinds[] = {
        {MediaKind::live, PanelList::live}, {MediaKind::movie, PanelList::movies}, {MediaKind::series, PanelList::series}};
    for (const auto& [kind, list] : kinds) {
        Progress progress;
        const auto r = await(c.downloadList(kind, file(), progress.callback()));
        ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
        const QByteArray expected = panel->listJson(list);
        // The three lists go to one path, so equality also shows that nothing of the former list
        // is left behind it.
        EXPECT_EQ(readGzip(file()), expected);
        ASSERT_FALSE(progress.received.empty());
        // Progress counts the bytes of the list itself, not those of the smaller gzip file.
        EXPECT_EQ(progress.received.back(), expected.size());
        EXPECT_EQ(progress.totals.back(), expected.size());
    }
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_live_streams")), 1);
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_streams")), 1);
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_series")), 1);
    const auto infos = entries(LogLevel::info);
    ASSERT_FALSE(infos.empty());
    // Sizes are logged with one decimal, so a list below about 0.05 MB reads as 0.0.
    EXPECT_EQ(infos.front().message, hostLabel() + QStringLiteral(" get_live_streams streamed 0.0 MB"));
    // Asking for an uncompressed body is what lets the received and total counts be compared with
    // the list's own size.
    EXPECT_EQ(panel->server().requests().first().header("Accept-Encoding"), "identity");
}

TEST_F(XtreamListTest, FiftyMegabyteListWithProgress)
{
    options.live = 165'000;
    auto& c = makeClient();
    const QByteArray expected = panel->listJson(PanelList::live);
    // Guards the premise of the test: 165,000 channels must come to more than 50,000,000 bytes,
    // which is about 303 bytes each.
    ASSERT_GT(expected.size(), 50'000'000);
    Progress progress;
    const auto r = await(c.downloadList(MediaKind::live, file(), progress.callback()));
    ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
    ASSERT_GT(progress.received.size(), 10u);
    // Each report is a running total, not the size of a piece, and none repeats the one before.
    for (size_t i = 1; i < progress.received.size(); ++i)
        ASSERT_GT(progress.received[i], progress.received[i - 1]);
    EXPECT_EQ(progress.received.back(), expected.size());
    for (const auto& t : progress.totals)
        ASSERT_EQ(t, expected.size());
    // Less than a quarter of the list's size on disk shows that the data was compressed on its way
    // into the file.
    EXPECT_LT(QFile(file()).size(), expected.size() / 4);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 50 MB.
    EXPECT_TRUE(readGzip(file()) == expected);
    const auto infos = entries(LogLevel::info);
    ASSERT_EQ(infos.size(), 1u);
    // A megabyte is 1,048,576 bytes here, so 50,000,000 bytes would be logged as 47.7 MB.
    EXPECT_EQ(infos[0].message, hostLabel() + QStringLiteral(" get_live_streams streamed %1 MB")
                                                  .arg(QString::number(double(expected.size()) / 1048576.0, 'f', 1)));
}

TEST_F(XtreamListTest, RefusedAndFailedAnswers)
{
    // The two optional fields differ in meaning: an empty status requires a failure without a
    // status, while an empty key leaves the message key unchecked.
    struct Case {
        PanelFault fault;
        FailureKind kind;
        std::optional<int> status;
        std::optional<const char*> key;
    };
    const Case cases[] = {
        {PanelFault::blockPage401, FailureKind::blocked, std::nullopt, "failure.blocked.bodyBy"},
        {PanelFault::forbidden, FailureKind::auth, std::nullopt, "failure.auth.body"},
        {PanelFault::notFound, FailureKind::server, 404, std::nullopt},
        {PanelFault::serverError, FailureKind::server, 503, std::nullopt},
        {PanelFault::drop, FailureKind::network, std::nullopt, std::nullopt},
        {PanelFault::dropMidBody, FailureKind::badResponse, std::nullopt, std::nullopt},
    };
    options.live = 200;
    startPanel();
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.fault));
        // The panel is kept for all cases, so the fault of the last one has to go before the next
        // is set.
        panel->clearFaults();
        panel->setFault(k.fault, QStringLiteral("get_live_streams"));
        auto& c = makeClient();
        // The panel goes on counting from case to case; only the difference belongs to this
        // download.
        const int before = panel->apiRequests(QStringLiteral("get_live_streams"));
        const auto r = await(c.downloadList(MediaKind::live, file(), {}));
        ASSERT_TRUE(r.isErr());
        EXPECT_EQ(r.failure().kind, k.kind) << r.failure().toString().toStdString();
        EXPECT_EQ(r.failure().status, k.status);
        if (k.key) {
            EXPECT_EQ(r.failure().messageKey, QString::fromUtf8(*k.key));
        }
        if (k.kind == FailureKind::blocked) {
            EXPECT_EQ(r.failure().param(QStringLiteral("who")), QStringLiteral("Kaspersky"));
        }
        // No attempts beyond the first, no pauses.
        if (k.kind != FailureKind::network) {
            EXPECT_EQ(panel->apiRequests(QStringLiteral("get_live_streams")) - before, 1);
        }
        // The log is not emptied between the cases, so a retry pause in an earlier one would show
        // here too.
        EXPECT_EQ(pauses().size(), 0u);
        expectNoSecretIn(r.failure());
    }
}

TEST_F(XtreamListTest, AnswersThatAreNoListNeverPassAsOne)
{
    // A case without a warning requires that none is logged, not that the warning goes unchecked.
    struct Case {
        const char* name;
        QByteArray body;
        FailureKind kind;
        std::optional<const char*> key;
        std::optional<const char*> warning;
    };
    // An account object of more than 70,000 bytes. It is used further down as one value inside a
    // list, where its "auth":0 must not be read as a refusal of the whole answer.
    const QByteArray bigAccount = "{\"user_info\":{\"auth\":0},\"pad\":\"" + QByteArray(70'000, 'x') + "\"}";
    const Case cases[] = {
        {"html", "\r\n  <!DOCTYPE html><html><body>Maintenance</body></html>", FailureKind::badResponse, "failure.badResponse.html", "returned HTML"},
        {"refused account", "{\"user_info\":{\"auth\":0}}", FailureKind::auth, "failure.auth.body", std::nullopt},
        {"account instead of a list", "{\"user_info\":{\"auth\":1,\"status\":\"Active\"},\"server_info\":{}}", FailureKind::badResponse,
         "failure.badResponse.body", "returned unparseable data"},
        {"plain text", "Server busy", FailureKind::badResponse, "failure.badResponse.body", "returned unparseable data"},
        {"empty", "", FailureKind::badResponse, "failure.badResponse.body", "returned unparseable data"},
        {"blanks", "   \n ", FailureKind::badResponse, "failure.badResponse.body", "returned unparseable data"},
        {"null", "null", FailureKind::badResponse, "failure.badResponse.body", "returned unparseable data"},
    };
    startPanel();
    QByteArray body;
    // The handler reads the body by reference at each request, so assigning the variable changes
    // the next answer without a new route.
    panel->server().route(QStringLiteral("/player_api.php"), [&body](const LoopbackRequest&) { return LoopbackReply::json(body); });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The warning count below must cover this case alone.
        log().clear();
        body = k.body;
        // The scratch file holds a good list from before; it must not become a list again.
        auto& c = makeClient();
        const auto r = await(c.downloadList(MediaKind::movie, file(), {}));
        ASSERT_TRUE(r.isErr());
        EXPECT_EQ(r.failure().kind, k.kind) << r.failure().toString().toStdString();
        EXPECT_EQ(r.failure().messageKey, k.key ? std::optional<QString>(QString::fromUtf8(*k.key)) : std::nullopt);
        if (k.warning) {
            ASSERT_EQ(warnings(), 1);
            EXPECT_TRUE(entries(LogLevel::warn)[0].message.startsWith(hostLabel() + QStringLiteral(" get_vod_streams ") + QString::fromUtf8(*k.warning)))
                << entries(LogLevel::warn)[0].message.toStdString();
        } else {
            EXPECT_EQ(warnings(), 0);
        }
        // A missing or unreadable file passes as well, because readGzip() then returns its marker.
        // What must not be found is the refused text in a file that unpacks as if it were a list.
        EXPECT_FALSE(readGzip(file()).contains("user_info"));
        EXPECT_FALSE(readGzip(file()).contains("<html>"));
    }

    // Lists in other shapes pass: keyed by index, a bare "[]", a byte-order mark, and a long
    // answer that starts like an object.
    const QByteArray good[] = {"{\"0\":{\"stream_id\":1,\"name\":\"A\"}}", "[]", "\xEF\xBB\xBF[{\"stream_id\":1,\"name\":\"A\"}]",
                               "{\"0\":{\"stream_id\":1,\"name\":\"A\"},\"1\":" + bigAccount + "}"};
    for (const QByteArray& g : good) {
        body = g;
        auto& c = makeClient();
        const auto r = await(c.downloadList(MediaKind::movie, file(), {}));
        ASSERT_TRUE(r.isOk()) << g.left(40).toStdString() << r.toString().toStdString();
        // The file holds the answer byte for byte: the byte-order mark is kept and the object
        // keyed by index is not turned into an array.
        EXPECT_EQ(readGzip(file()), g);
    }
}

TEST_F(XtreamListTest, AListIsWholeOnlyWhenItsDocumentEnds)
{
    // Each shape alters a reply that already carries the whole list, so a case states only what
    // differs from a good answer.
    struct Case {
        const char* name;
        std::function<void(LoopbackReply&)> shape;
        std::vector<FailureKind> kinds; // the failures it may end with; none: the list passes whole
        std::optional<const char*> cause;
    };
    // A repeated element takes 27 bytes, so the list is 1 + 5,000 * 27 + 26 + 1 = 135,028 bytes
    // long. The cut at three fifths keeps 81,016 bytes and ends 15 bytes into element 3,001.
    // Without a declared length such a body ends just as a whole one would, and only the missing
    // bracket tells them apart.
    const QByteArray list = "[" + QByteArray("{\"stream_id\":1,\"name\":\"A\"},").repeated(5'000) + "{\"stream_id\":2,\"name\":\"B\"}]";
    // 10 MiB without a quote, comma or bracket after the first. It stays under the 16 MB bound on
    // one element, so the finding must come from the text and not from its size.
    const QByteArray garbage = "[" + QByteArray(10 * 1024 * 1024, 'g');
    const Case cases[] = {
        {"cut, the end told by the closing connection", [&](LoopbackReply& r) { r.body = list.first(list.size() * 3 / 5); r.sendContentLength = false; },
         {FailureKind::badResponse}, "the list ends before its closing bracket"},
        {"a line of garbage", [&](LoopbackReply& r) { r.body = garbage; }, {FailureKind::badResponse}, "the list holds text that is no JSON"},
        {"a length shorter than the list", [&](LoopbackReply& r) { r.declaredLength = list.size() / 2; }, {FailureKind::badResponse},
         "the list ends before its closing bracket"},
        {"a length longer than the list", [&](LoopbackReply& r) { r.declaredLength = list.size() * 2; }, {FailureKind::badResponse}, std::nullopt},
        // Qt may end a chunked body cut by the close as if it were whole: then the list's end tells.
        {"a chunked stream broken off", [&](LoopbackReply& r) { r.cutChunked = true; }, {FailureKind::badResponse}, std::nullopt},
        {"a whole chunked stream", [&](LoopbackReply& r) { r.chunked = true; }, {}, std::nullopt},
        {"a whole list without a length", [&](LoopbackReply& r) { r.sendContentLength = false; }, {}, std::nullopt},
    };
    startPanel();
    // The handler follows this pointer on each request, so the loop sets it before it starts a
    // download.
    const Case* current = nullptr;
    panel->server().route(QStringLiteral("/player_api.php"), [&](const LoopbackRequest&) {
        LoopbackReply r = LoopbackReply::json(list);
        current->shape(r);
        return r;
    });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        current = &k;
        auto& c = makeClient();
        const auto r = await(c.downloadList(MediaKind::live, file(), {}));
        if (k.kinds.empty()) {
            ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
            // EXPECT_TRUE keeps the 135 KB texts out of the output on a mismatch.
            EXPECT_TRUE(readGzip(file()) == list);
            continue;
        }
        ASSERT_TRUE(r.isErr());
        EXPECT_NE(std::find(k.kinds.begin(), k.kinds.end(), r.failure().kind), k.kinds.end()) << r.failure().toString().toStdString();
        // Where the case names no cause, only the kind of failure is fixed.
        if (k.cause) {
            EXPECT_EQ(r.failure().cause, QString::fromUtf8(*k.cause));
            EXPECT_EQ(r.failure().messageKey, QStringLiteral("failure.badResponse.body"));
        }
    }
}

TEST_F(XtreamListTest, TextThatIsNoListEndsTheTransferThoughTheAnswerStalls)
{
    // The panel goes silent just past the fault and the clock stands still: no time-out and no
    // later piece can end the transfer, only the finding on the writer's thread.
    struct Case {
        const char* name;
        QByteArray fault;
        const char* cause;
    };
    // 540,000 bytes of good elements stand before the fault and again after it, so the check has
    // to work deep inside the stream and not just on its first bytes.
    const QByteArray elements = QByteArray("{\"stream_id\":1,\"name\":\"A\"},").repeated(20'000);
    const Case cases[] = {
        {"a proxy's page between the elements", "<html><body>Proxy error</body></html>", "the list holds text that is no JSON"},
        {"an element beyond the bound", "{\"name\":\"" + QByteArray(17 * 1024 * 1024, 'x') + "\"},", "a list element is larger than 16 MB"},
    };
    startPanel();
    const Case* current = nullptr;
    qint64 sent = 0;
    panel->server().route(QStringLiteral("/player_api.php"), [&](const LoopbackRequest&) {
        LoopbackReply r = LoopbackReply::json("[" + elements + current->fault + elements + "{}]");
        // Counts the opening bracket, the good elements, the fault and 100 bytes more. For the
        // proxy's page of 37 bytes that is 1 + 540,000 + 37 + 100 = 540,138, so the fault has been
        // sent in full while the closing bracket has not.
        r.stallAfter = sent = 1 + elements.size() + current->fault.size() + 100;
        return r;
    });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        current = &k;
        log().clear();
        auto& c = makeClient();
        Progress progress;
        auto slot = launch(c.downloadList(MediaKind::live, file(), progress.callback()));
        // The second function words the failure of the wait: the last progress report against the
        // bytes sent tells whether the fault had arrived at all. It checks for an empty record
        // first, as no report may have come yet.
        ASSERT_TRUE(spinUntil([&] { return slot->has_value(); }, [&] {
            return QStringLiteral("the transfer's end; %1 of %2 bytes received")
                .arg(progress.received.empty() ? 0 : progress.received.back())
                .arg(sent);
        }));
        ASSERT_TRUE((*slot)->isErr());
        EXPECT_EQ((*slot)->failure().kind, FailureKind::badResponse) << (*slot)->failure().toString().toStdString();
        EXPECT_EQ((*slot)->failure().cause, QString::fromUtf8(k.cause));
        EXPECT_EQ((*slot)->failure().messageKey, QStringLiteral("failure.badResponse.body"));
        ASSERT_EQ(warnings(), 1);
        EXPECT_TRUE(entries(LogLevel::warn)[0].message.contains(QStringLiteral("is no whole list: ") + QString::fromUtf8(k.cause)))
            << entries(LogLevel::warn)[0].message.toStdString();
        // The failed transfer must have given its place back, or later requests of this client
        // would find one place fewer.
        EXPECT_EQ(c.running(), 0);
    }
}

TEST_F(XtreamListTest, ProgressWithoutDeclaredLength)
{
    startPanel();
    // 20,000 elements of 27 bytes, the opening bracket and the last three bytes make 540,004
    // bytes. The empty object at the end does no harm, since the others have an identity.
    const QByteArray list = "[" + QByteArray("{\"stream_id\":1,\"name\":\"A\"},").repeated(20'000) + "{}]";
    panel->server().route(QStringLiteral("/player_api.php"), [&list](const LoopbackRequest&) {
        LoopbackReply r = LoopbackReply::json(list);
        r.sendContentLength = false;
        return r;
    });
    auto& c = makeClient();
    Progress progress;
    const auto r = await(c.downloadList(MediaKind::live, file(), progress.callback()));
    ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
    EXPECT_EQ(progress.received.back(), list.size());
    // With no length declared, the callback gets an empty total, not zero and not the bytes
    // received so far.
    for (const auto& t : progress.totals)
        EXPECT_FALSE(t.has_value());
    EXPECT_EQ(readGzip(file()), list);
}

TEST_F(XtreamListTest, SilenceEndsTheTransferWithATimeOut)
{
    options.live = 2'000;
    startPanel();
    panel->setFault(PanelFault::stall, QStringLiteral("get_live_streams"));
    auto& c = makeClient();
    Progress progress;
    auto slot = launch(c.downloadList(MediaKind::live, file(), progress.callback()));
    const qint64 half = panel->listJson(PanelList::live).size() / 2;
    // The clock may move only once the last piece before the stall is in. Silence is counted from
    // that piece, so a piece arriving after the clock had moved would put off the time-out checked
    // below.
    ASSERT_TRUE(spinUntil([&] { return !progress.received.empty() && progress.received.back() == half; }));
    // The limit on silence after data is 40 s: at 39,999 ms the transfer still runs, and the next
    // millisecond ends it.
    clock.advance(39'999);
    EXPECT_FALSE(slot->has_value());
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return slot->has_value(); }));
    ASSERT_TRUE((*slot)->isErr());
    EXPECT_EQ((*slot)->failure().kind, FailureKind::timeout);
    expectNoSecretIn((*slot)->failure());
    // The partial file is closed and left for the caller.
    EXPECT_TRUE(QFile::exists(file()));
    QFile partial(file());
    EXPECT_TRUE(partial.open(QIODevice::ReadWrite));
    EXPECT_EQ(c.running(), 0);

    // Nothing at all within 30 s.
    panel->setFault(PanelFault::hold, QStringLiteral("get_live_streams"));
    // The same client is used again, so this also shows that a time-out leaves it able to start
    // another download.
    auto silent = launch(c.downloadList(MediaKind::live, file(QStringLiteral("b.gz")), {}));
    // The request must have reached the panel before the clock jumps; otherwise the 30 s would not
    // be spent waiting for an answer.
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 1; }));
    clock.advance(30'000);
    ASSERT_TRUE(spinUntil([&] { return silent->has_value(); }));
    EXPECT_EQ((*silent)->failure().kind, FailureKind::timeout);
}

TEST_F(XtreamListTest, DownloadsShareTheGateWithApiRequests)
{
    options.live = 500;
    startPanel();
    // Both downloads are held at the panel and fill the two places, so whatever is asked for next
    // has to wait.
    panel->setFault(PanelFault::hold, QStringLiteral("get_live_streams"));
    panel->setFault(PanelFault::hold, QStringLiteral("get_series"));
    auto& c = makeClient();
    auto a = launch(c.downloadList(MediaKind::live, file(QStringLiteral("a.gz")), {}));
    auto b = launch(c.downloadList(MediaKind::series, file(QStringLiteral("b.gz")), {}));
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 2; }));
    auto info = launch(c.movieInfo(QStringLiteral("10001")));
    // Gives the third request its chance to go out, so that finding it still waiting means
    // something.
    clock.settle();
    EXPECT_EQ(c.waiting(), 1);
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_info")), 0);
    // Letting one go ends the first download and frees its place for the info request. The series
    // download stays held throughout, so the info can only have used the freed place.
    panel->server().releaseHeld(1);
    ASSERT_TRUE(spinUntil([&] { return a->has_value() && info->has_value(); }));
    EXPECT_TRUE((*a)->isOk());
    EXPECT_TRUE((*info)->isOk());

    // Closing aborts the running transfer.
    c.close();
    // The panel still holds this answer, so only the closing can end the transfer; it is reported
    // as a network failure.
    ASSERT_TRUE(spinUntil([&] { return b->has_value(); }));
    EXPECT_EQ((*b)->failure().kind, FailureKind::network);
    EXPECT_EQ(c.running(), 0);
}

TEST_F(XtreamListTest, UnwritableFileIsAFailureNotACrash)
{
    auto& c = makeClient();
    // The folders do not exist, so the file cannot be created.
    const auto r = await(c.downloadList(MediaKind::live, dir.filePath(QStringLiteral("missing/folder/list.gz")), {}));
    ASSERT_TRUE(r.isErr());
    // A fault on the local disk must not be reported as a bad answer or as a network failure.
    EXPECT_EQ(r.failure().kind, FailureKind::unknown);
    const auto errors = entries(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    // The tag names the panel and the action, which is enough to find the download without the
    // full URL and its password.
    EXPECT_EQ(errors[0].tag, QStringLiteral("xtream.download:") + hostLabel() + QStringLiteral(" get_live_streams"));
    EXPECT_EQ(c.running(), 0);
}

TEST_F(XtreamListTest, AListWithoutAUsableRecordIsABadAnswer)
{
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> words; // the panel's own words, shown as the message
        const char* warning;
    };
    // The panel's words are tidied before they are shown: "  Account\nsuspended " becomes "Account
    // suspended", with the ends trimmed and the line break turned into one space. In the other
    // cases the elements are counted but none is usable: a name or a "num" without a "stream_id"
    // is no identity, and records nested in an inner array do not count. The object around "data"
    // therefore has one element, the array.
    const Case cases[] = {
        {"error object", R"({"error":"Too many connections"})", QStringLiteral("Too many connections"),
         "returned an error: Too many connections"},
        {"message object", R"({"status":false,"message":"  Account\nsuspended "})", QStringLiteral("Account suspended"),
         "returned an error: Account suspended"},
        {"scalars", R"([1,"three",null])", std::nullopt, "is no whole list: no usable record among 3 elements"},
        {"records without identity", R"([{"name":"A"},{"num":2,"name":"B"}])", std::nullopt,
         "is no whole list: no usable record among 2 elements"},
        {"list wrapped in an object", R"({"data":[{"stream_id":1,"name":"A"}]})", std::nullopt,
         "is no whole list: no usable record among 1 elements"},
        {"arrays", R"([[1],[{"stream_id":1,"name":"A"}]])", std::nullopt, "is no whole list: no usable record among 2 elements"},
    };
    startPanel();
    QByteArray body;
    panel->server().route(QStringLiteral("/player_api.php"), [&body](const LoopbackRequest&) { return LoopbackReply::json(body); });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log().clear();
        body = k.body;
        auto& c = makeClient();
        const auto r = await(c.downloadList(MediaKind::live, file(), {}));
        ASSERT_TRUE(r.isErr());
        EXPECT_EQ(r.failure().kind, FailureKind::badResponse) << r.failure().toString().toStdString();
        if (k.words) {
            EXPECT_EQ(r.failure().message, *k.words);
            // The panel's own words stand as the message, so no key for a prepared text may come
            // with them.
            EXPECT_EQ(r.failure().messageKey, std::nullopt);
        } else {
            EXPECT_EQ(r.failure().messageKey, QStringLiteral("failure.badResponse.body"));
        }
        ASSERT_EQ(warnings(), 1);
        EXPECT_TRUE(entries(LogLevel::warn)[0].message.startsWith(hostLabel() + QStringLiteral(" get_live_streams ") + QString::fromUtf8(k.warning)))
            << entries(LogLevel::warn)[0].message.toStdString();
    }

    // One usable record among others is a list; so is one with nothing in it.
    for (const QByteArray& good : {QByteArray(R"([1,{"name":"A"},{"stream_id":7,"name":"B"}])"), QByteArray("[ ]"), QByteArray("{}")}) {
        body = good;
        auto& c = makeClient();
        const auto r = await(c.downloadList(MediaKind::live, file(), {}));
        ASSERT_TRUE(r.isOk()) << good.toStdString() << r.toString().toStdString();
        // Empty lists are kept as they came, down to the blank in "[ ]".
        EXPECT_EQ(readGzip(file()), good);
    }
}

TEST_F(XtreamListTest, AListMustKeepMovingButNeedNotBeFast)
{
    options.live = 2'000;
    startPanel();
    const QByteArray list = panel->listJson(PanelList::live);
    // Read by the handler when a request comes in, so the loop sets it before it starts the
    // download.
    bool drip = true;
    panel->server().route(QStringLiteral("/player_api.php"), [&](const LoopbackRequest&) {
        LoopbackReply r = LoopbackReply::json(list);
        r.chunkSize = drip ? 1 : 4096;
        // These short real delays only space the pieces out. The time-outs run on the manual
        // clock, which the loop below moves by itself.
        r.chunkDelayMs = drip ? 5 : 10;
        return r;
    });
    // The clock moves with what arrives: a byte a second never lets the gap time-out fire; 4 KiB
    // each 30 s takes over an hour for the whole list.
    for (const qint64 stepMs : {1'000, 30'000}) {
        // The step also picks the way of sending: 1,000 ms goes with single bytes, 30,000 ms with
        // pieces of 4,096.
        drip = stepMs == 1'000;
        SCOPED_TRACE(drip ? "drip" : "slow line");
        auto& c = makeClient();
        qint64 received = 0;
        auto slot = launch(c.downloadList(MediaKind::live, file(), [&](qint64 r, std::optional<qint64>) { received = r; }));
        const qint64 start = clock.nowMs();
        // Three hours on the manual clock bound the loop in case neither a result nor a time-out
        // comes.
        while (!slot->has_value() && clock.nowMs() - start < 3 * 3'600'000) {
            const qint64 before = received;
            ASSERT_TRUE(spinUntil([&] { return received > before || slot->has_value(); },
                                  [&] { return QStringLiteral("a piece after %1 bytes").arg(received); }));
            if (!slot->has_value())
                clock.advance(std::min(stepMs, (received - before) * stepMs / (drip ? 1 : 4096)));
        }
        ASSERT_TRUE(slot->has_value()) << "still running after " << received << " bytes";
        if (drip) {
            ASSERT_TRUE((*slot)->isErr());
            EXPECT_EQ((*slot)->failure().kind, FailureKind::timeout);
            // The clock moves by at most one step at a time, so the end may be noticed up to one
            // step after the window has run out.
            EXPECT_LE(clock.nowMs() - start, HttpClient::movingWindowMs + stepMs);
            EXPECT_EQ(c.running(), 0);
        } else {
            ASSERT_TRUE((*slot)->isOk()) << (*slot)->toString().toStdString();
            EXPECT_EQ(readGzip(file()), list);
        }
    }
}
