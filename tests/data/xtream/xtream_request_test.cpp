// The request path: addresses, headers, the gate, attempts and pauses, and the mapping of every
// answer and transport error to its failure.

#include "data/http_client.h"
#include "xtream_fixture.h"

#include <QUrlQuery>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Checks how a call becomes HTTP requests: what is sent, how many run at once, when an attempt is
// repeated and which failure comes out at the end. Tests that need control over timing launch film
// calls without waiting and let the panel hold, stall or fail them. They then spin until the panel
// or the log shows the expected state, and only after that move the clock or release answers,
// because a timer can run out only once it has been set. The film id in a recorded request tells
// which of several calls reached the panel.
QString vodIdOf(const LoopbackRequest& r) { return r.query.queryItemValue(QStringLiteral("vod_id")); }

} // namespace

TEST_F(XtreamTest, ApiAddressKeepsTheSubPathAndDropsTheScript)
{
    startPanel();
    auto& c = makeClient(profileFor(QStringLiteral("/sub/player_api.php?junk=1")));
    const auto r = await(c.categories(MediaKind::live));
    ASSERT_TRUE(r.isOk()) << r.toString().toStdString();

    ASSERT_EQ(panel->server().requests().size(), 1);
    const LoopbackRequest& sent = panel->server().requests().first();
    // The script name appears once although the profile already had it, and the junk parameter is
    // gone. The whole target is compared, so the order of the parameters counts too.
    EXPECT_EQ(sent.target, "/sub/player_api.php?username=u&password=s3cr3t-pw&action=get_live_categories");
    EXPECT_EQ(sent.header("User-Agent"), "VLC/3.0.20 LibVLC/3.0.20");
    EXPECT_EQ(sent.header("Accept"), "application/json, text/plain, */*");
    EXPECT_EQ(sent.header("Connection").toLower(), "keep-alive");
}

TEST_F(XtreamTest, CredentialsWithReservedCharactersAreEncoded)
{
    options.user = QStringLiteral("a b&c");
    options.password = QStringLiteral("p+w/d?#%=");
    startPanel();
    auto& c = makeClient();
    const auto r = await(c.authenticate());
    ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
    const QByteArray target = panel->server().requests().first().target;
    // The ampersand and the hash would otherwise end the value early, and a plus would be read as
    // a space, so they become %26, %23 and %2B. The space is written as %20. That the sign-in
    // succeeded shows that the panel decoded the same credentials.
    EXPECT_EQ(target, "/player_api.php?username=a%20b%26c&password=p%2Bw%2Fd%3F%23%25%3D");
}

TEST_F(XtreamTest, CustomUserAgentGoesToApiAndStreams)
{
    startPanel();
    Profile p = profileFor();
    p.userAgent = QStringLiteral("MyBox/1.0");
    auto& c = makeClient(p);
    ASSERT_TRUE(await(c.authenticate()).isOk());
    EXPECT_EQ(panel->server().requests().first().header("User-Agent"), "MyBox/1.0");
    // The player has to send the same User-Agent as the API requests, so the profile's value
    // replaces the default in both places.
    EXPECT_EQ(c.streamHeaders(), (StreamHeaders{{QStringLiteral("User-Agent"), QStringLiteral("MyBox/1.0")}}));
}

TEST_F(XtreamTest, AnswersAndTransportErrorsMapToFailures)
{
    struct Case {
        PanelFault fault;
        FailureKind kind;
        std::optional<const char*> key;
        // Counts all requests for the call, the first included, so 1 means that the failure is not
        // retried.
        int attempts;
        // Empty means that no warning may be logged at all, not that the warning goes unchecked.
        std::optional<const char*> warning; // the start of the first warning
    };
    // A plain refusal or a missing address is final after one request. A block page is retried
    // although it comes with the same 401 or 403, since its content makes it blocked instead of
    // auth. A connection dropped before the answer is a network failure, but one dropped inside
    // the body is a bad response.
    const Case cases[] = {
        {PanelFault::unauthorized, FailureKind::auth, "failure.auth.body", 1, std::nullopt},
        {PanelFault::forbidden, FailureKind::auth, "failure.auth.body", 1, std::nullopt},
        {PanelFault::blockPage401, FailureKind::blocked, "failure.blocked.bodyBy", 3, "get_vod_info failed (blocked), retry 1/2 in "},
        {PanelFault::blockPage403, FailureKind::blocked, "failure.blocked.bodyBy", 3, "get_vod_info failed (blocked)"},
        {PanelFault::notFound, FailureKind::notFound, "failure.notFound.endpoint", 1, std::nullopt},
        {PanelFault::serverError, FailureKind::server, "failure.server.body", 3, "get_vod_info failed (server)"},
        {PanelFault::htmlPage, FailureKind::badResponse, "failure.badResponse.html", 3, "get_vod_info returned HTML ("},
        {PanelFault::truncatedJson, FailureKind::badResponse, "failure.badResponse.body", 3, "get_vod_info returned unparseable data ("},
        {PanelFault::malformedJson, FailureKind::badResponse, "failure.badResponse.body", 3, "get_vod_info returned unparseable data (28 bytes)"},
        {PanelFault::wrongCredentials, FailureKind::auth, "failure.auth.body", 1, std::nullopt},
        {PanelFault::drop, FailureKind::network, "failure.network.body", 3, "get_vod_info failed (network)"},
        {PanelFault::dropMidBody, FailureKind::badResponse, "failure.badResponse.body", 3, "get_vod_info failed (badResponse)"},
    };
    startPanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        log().clear();
        panel->clearFaults();
        panel->setFault(c.fault, QStringLiteral("get_vod_info"));
        auto& client = makeClient();
        // The panel keeps counting over all the cases, so the attempts are measured from here.
        const int before = panel->apiRequests(QStringLiteral("get_vod_info"));
        const auto r = drive(client.movieInfo(QStringLiteral("10001")));
        ASSERT_TRUE(r.isErr());
        EXPECT_EQ(r.failure().kind, c.kind) << r.failure().toString().toStdString();
        if (c.key) {
            EXPECT_EQ(r.failure().messageKey, QString::fromUtf8(*c.key));
        }
        // Qt itself may send a GET once more on a connection that died under it.
        if (c.kind == FailureKind::network)
            EXPECT_GE(panel->apiRequests(QStringLiteral("get_vod_info")) - before, c.attempts);
        else
            EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_info")) - before, c.attempts);
        // There is a pause between attempts but none after the last: three attempts make two
        // pauses and a single one makes none. A GET that Qt repeats by itself adds no pause, so
        // this count is exact for network failures too.
        EXPECT_EQ(int(pauses().size()), c.attempts - 1);
        if (c.warning) {
            // The log must not be empty before its first entry is read below.
            ASSERT_GE(warnings(), 1);
            EXPECT_TRUE(entries(LogLevel::warn).front().message.startsWith(hostLabel() + QLatin1Char(' ') + QString::fromUtf8(*c.warning)))
                << entries(LogLevel::warn).front().message.toStdString();
        } else {
            EXPECT_EQ(warnings(), 0);
        }
        for (const auto& e : entries(LogLevel::warn))
            EXPECT_EQ(e.tag, QStringLiteral("xtream"));
        // Even a call that has used up its attempts is reported through its failure and warnings,
        // not as a logged error.
        EXPECT_TRUE(entries(LogLevel::error).empty());
        // The request address holds the username and password, and neither may find its way into a
        // failure that is shown or logged.
        expectNoSecretIn(r.failure());
    }
}

TEST_F(XtreamTest, BlockPageNamesTheProductNotTheWordReset)
{
    startPanel();
    panel->setFault(PanelFault::blockPage403, QStringLiteral("auth"));
    auto& c = makeClient();
    const auto r = drive(c.authenticate());
    ASSERT_TRUE(r.isErr());
    EXPECT_EQ(r.failure().kind, FailureKind::blocked);
    EXPECT_EQ(r.failure().param(QStringLiteral("who")), QStringLiteral("Kaspersky"));
    EXPECT_EQ(r.failure().param(QStringLiteral("host")), QStringLiteral("127.0.0.1"));
    // A sign-in gets three attempts at a block page, although other refused sign-ins end after
    // one.
    EXPECT_EQ(panel->apiRequests(QStringLiteral("auth")), 3);
    const auto p = pauses();
    ASSERT_EQ(p.size(), 2u);
    // The first pause lies between 400 and 649 ms and the second between 800 and 1,049, so the
    // base doubles while the part added to it stays below 250 ms. Tests that advance by 1,100 ms
    // therefore pass either pause.
    EXPECT_GE(p[0], 400);
    EXPECT_LE(p[0], 649);
    EXPECT_GE(p[1], 800);
    EXPECT_LE(p[1], 1049);
}

TEST_F(XtreamTest, PausesRunOnTheClock)
{
    startPanel();
    // The last argument limits the fault to one request, so the second attempt gets a proper
    // answer.
    panel->setFault(PanelFault::serverError, QStringLiteral("get_vod_info"), 1);
    auto& c = makeClient();
    auto slot = launch(c.movieInfo(QStringLiteral("10001")));
    ASSERT_TRUE(spinUntil([&] { return warnings() == 1; }));
    const int pause = pauses().at(0);
    // Stops one millisecond short of the pause to show that the retry is not sent early. The last
    // millisecond below then sets it off.
    clock.advance(pause - 1);
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_info")), 1);
    EXPECT_FALSE(slot->has_value());
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return slot->has_value(); }));
    ASSERT_TRUE((*slot)->isOk()) << (*slot)->toString().toStdString();
    EXPECT_EQ((*slot)->value().movie.name, QStringLiteral("Film 1"));
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_info")), 2);
}

TEST_F(XtreamTest, TimedOutAttemptIsRetriedAndTheSecondAnswerCounts)
{
    startPanel();
    panel->setFault(PanelFault::stall, QStringLiteral("get_vod_info"), 1);
    auto& c = makeClient();
    auto slot = launch(c.movieInfo(QStringLiteral("10002")));
    // The request has to be at the panel before time moves, so that the time-out covers an attempt
    // that is really under way.
    ASSERT_TRUE(spinUntil([&] { return panel->apiRequests(QStringLiteral("get_vod_info")) == 1; }));
    // One millisecond before the limit nothing has been given up yet. The next step makes it
    // 25,000 ms and ends the attempt.
    clock.advance(24'999);
    EXPECT_EQ(warnings(), 0);
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return warnings() == 1; }));
    EXPECT_TRUE(entries(LogLevel::warn).front().message.startsWith(hostLabel() + QStringLiteral(" get_vod_info failed (timeout), retry 1/2 in ")));
    const int pause = pauses().at(0);
    EXPECT_GE(pause, 400);
    EXPECT_LE(pause, 649);
    clock.advance(pause);
    ASSERT_TRUE(spinUntil([&] { return slot->has_value(); }));
    ASSERT_TRUE((*slot)->isOk()) << (*slot)->toString().toStdString();
    EXPECT_EQ((*slot)->value().movie.streamId, QStringLiteral("10002"));
    // The second attempt succeeded, so the warning about the first stays the only one.
    EXPECT_EQ(warnings(), 1);
}

TEST_F(XtreamTest, EveryAttemptTimingOutGivesTimeout)
{
    startPanel();
    panel->setFault(PanelFault::hold, QStringLiteral("get_vod_info"));
    auto& c = makeClient();
    auto slot = launch(c.movieInfo(QStringLiteral("10002")));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(spinUntil([&] { return panel->apiRequests(QStringLiteral("get_vod_info")) == attempt; }));
        // Each attempt has the full time-out to itself; it does not share one limit with the
        // attempts before it.
        clock.advance(XtreamClient::defaultTimeoutMs);
        if (attempt < 3) {
            // The warning shows that the time-out was handled and the pause begun. Moving the
            // clock sooner could pass before the pause has its timer. The third attempt has no
            // pause after it, so this part is skipped then.
            ASSERT_TRUE(spinUntil([&] { return warnings() == attempt; }));
            clock.advance(1100);
        }
    }
    ASSERT_TRUE(spinUntil([&] { return slot->has_value(); }));
    ASSERT_TRUE((*slot)->isErr());
    EXPECT_EQ((*slot)->failure().kind, FailureKind::timeout);
    expectNoSecretIn((*slot)->failure());
}

// However the answer comes (not at all, or a byte now and then), the sign-in ends at its
// deadline, within its second attempt, as a time-out that says so.
TEST_F(XtreamTest, ASignInThatNeverEndsStopsAtItsDeadline)
{
    startPanel();
    for (const PanelFault fault : {PanelFault::hold, PanelFault::trickle}) {
        SCOPED_TRACE(fault == PanelFault::hold ? "no answer" : "a byte now and then");
        log().clear();
        panel->clearFaults();
        panel->setFault(fault, QStringLiteral("auth"));
        auto& c = makeClient();
        // Both faults run against one panel, so the second round starts with requests already
        // counted.
        const int before = panel->apiRequests(QStringLiteral("auth"));
        const qint64 start = clock.nowMs();
        auto slot = launch(c.authenticate());
        // Time moves to the client's next timer once the server has each attempt's request: the
        // first attempt's time-out, the pause, then the deadline inside the second attempt.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            ASSERT_TRUE(spinUntil([&] { return panel->apiRequests(QStringLiteral("auth")) - before == attempt; }))
                << "attempt " << attempt << " at the panel";
            // In the first round of the loop this is the time-out of the attempt. In the second it
            // is the deadline for the whole sign-in, which falls due before that attempt's own
            // time-out.
            clock.advance(clock.nextDueInMs());
            if (attempt == 1) {
                ASSERT_TRUE(spinUntil([&] { return warnings() == 1; })) << "the retry warning";
                clock.advance(clock.nextDueInMs());
            }
        }
        ASSERT_TRUE(spinUntil([&] { return slot->has_value(); }));
        ASSERT_TRUE((*slot)->isErr());
        const Failure& f = (*slot)->failure();
        EXPECT_EQ(f.kind, FailureKind::timeout) << f.toString().toStdString();
        EXPECT_EQ(f.messageKey, QStringLiteral("failure.timeout.body"));
        EXPECT_EQ(f.cause, QStringLiteral("no whole answer from %1 auth within %2 ms").arg(hostLabel()).arg(XtreamClient::signInDeadlineMs));
        // The pause varies in length, yet the total is exact, because the deadline runs from the
        // start of the call and not from an attempt.
        EXPECT_EQ(clock.nowMs() - start, XtreamClient::signInDeadlineMs);
        EXPECT_EQ(panel->apiRequests(QStringLiteral("auth")) - before, 2);
        // One warning for the retry after the first attempt and one for giving up. The second
        // attempt, cut off by the deadline, adds no retry warning of its own.
        ASSERT_EQ(warnings(), 2);
        EXPECT_EQ(entries(LogLevel::warn)[1].message,
                  QStringLiteral("%1 auth gave up at its deadline of %2 ms").arg(hostLabel()).arg(XtreamClient::signInDeadlineMs));
        expectNoSecretIn(f);
    }
}

TEST_F(XtreamTest, RefusedAccountInAnActionAnswerIsAnAuthFailure)
{
    startPanel();
    panel->server().route(QStringLiteral("/player_api.php"), [](const LoopbackRequest& r) {
        // The action answer has auth as the text "0" and also carries a list. The refusal counts
        // first, so the call fails instead of returning categories.
        if (r.query.hasQueryItem(QStringLiteral("action")))
            return LoopbackReply::json("{\"user_info\":{\"auth\":\"0\"},\"categories\":[]}");
        return LoopbackReply::json("{\"user_info\":{\"auth\":0,\"status\":\"Active\",\"message\":\"Account disabled\"}}");
    });
    auto& c = makeClient();
    const auto cats = await(c.categories(MediaKind::movie));
    ASSERT_TRUE(cats.isErr());
    EXPECT_EQ(cats.failure().kind, FailureKind::auth);
    EXPECT_EQ(cats.failure().messageKey, QStringLiteral("failure.auth.body"));
    // The sign-in judges the same answer itself, with the panel's words.
    const auto auth = await(c.authenticate());
    ASSERT_TRUE(auth.isErr());
    EXPECT_EQ(auth.failure().kind, FailureKind::auth);
    EXPECT_EQ(auth.failure().message, QStringLiteral("Account disabled"));
    // An action answer gets the general key, whereas the sign-in passes on the panel's text and
    // leaves the key empty.
    EXPECT_FALSE(auth.failure().messageKey);
}

TEST_F(XtreamTest, GateServesTwoAtOnceInArrivalOrder)
{
    startPanel();
    panel->setFault(PanelFault::hold, QStringLiteral("get_vod_info"));
    auto& c = makeClient();
    std::vector<std::shared_ptr<std::optional<Result<MovieDetail>>>> pending;
    // Four calls are started at once: 10001 and 10002 take the two places, 10003 and 10004 wait.
    for (int i = 1; i <= 4; ++i)
        pending.push_back(launch(c.movieInfo(QString::number(10000 + i))));
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 2; }));
    // Lets any work that is already due run, so that a third request sent by mistake would show in
    // the count.
    clock.settle();
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_info")), 2);
    EXPECT_EQ(c.running(), 2);
    EXPECT_EQ(c.waiting(), 2);

    // The release frees one place: the first call ends and 10003 moves up, which makes two held
    // again and leaves one waiting.
    panel->server().releaseHeld(1);
    ASSERT_TRUE(spinUntil([&] { return pending[0]->has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 2; }));
    clock.settle();
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_info")), 3);
    EXPECT_EQ(vodIdOf(panel->server().requests().at(2)), QStringLiteral("10003"));
    EXPECT_EQ(c.waiting(), 1);

    // Both held answers go out, for 10002 and 10003. Only 10004 is left to be sent, so the next
    // held count is one.
    panel->server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 1; }));
    panel->server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return pending[3]->has_value(); }));
    EXPECT_EQ(vodIdOf(panel->server().requests().at(3)), QStringLiteral("10004"));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pending[i]->has_value());
        ASSERT_TRUE((*pending[i])->isOk());
        // Each call must get its own film whatever the order of the answers: index 0 belongs to
        // 10001 and index 3 to 10004.
        EXPECT_EQ((*pending[i])->value().movie.streamId, QString::number(10001 + i));
    }
    EXPECT_EQ(c.running(), 0);
}

TEST_F(XtreamTest, AccountLimitsSetTheGate)
{
    startPanel();
    struct Case {
        std::optional<qint64> max;
        int limit;
        bool logged;
    };
    // No value, zero and a negative number leave the limit at 2, and so does 2 itself; nothing is
    // logged as nothing changes. One and three are taken as they are, and ten is cut to 4. The log
    // line gives the limit in use, not the number the account reported.
    const Case cases[] = {{std::nullopt, 2, false}, {0, 2, false}, {-3, 2, false}, {2, 2, false},
                          {1, 1, true},             {3, 3, true},  {10, 4, true}};
    for (const Case& k : cases) {
        log().clear();
        // A new client for each case, so that every one starts from the limit of 2 and not from
        // what the previous case set.
        auto& c = makeClient();
        AccountInfo info;
        info.active = true;
        info.maxConnections = k.max;
        c.applyAccountLimits(info);
        EXPECT_EQ(c.limit(), k.limit) << k.max.value_or(-99);
        const auto infos = entries(LogLevel::info);
        if (k.logged) {
            ASSERT_EQ(infos.size(), 1u);
            EXPECT_EQ(infos[0].tag, QStringLiteral("xtream"));
            EXPECT_EQ(infos[0].message, QStringLiteral("API concurrency set to %1 from max_connections").arg(k.limit));
        } else {
            EXPECT_TRUE(infos.empty());
        }
    }
}

TEST_F(XtreamTest, LoweringTheLimitLetsRunningRequestsDrainFirst)
{
    startPanel();
    panel->setFault(PanelFault::hold, QStringLiteral("get_vod_info"));
    auto& c = makeClient();
    auto a = launch(c.movieInfo(QStringLiteral("10001")));
    auto b = launch(c.movieInfo(QStringLiteral("10002")));
    auto w = launch(c.movieInfo(QStringLiteral("10003")));
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 2 && c.waiting() == 1; }));

    AccountInfo one;
    one.maxConnections = 1;
    // The limit falls to 1 while two requests are running. Neither is broken off; the lower limit
    // only decides when the next may start.
    c.applyAccountLimits(one);
    EXPECT_EQ(c.limit(), 1);

    panel->server().releaseHeld(1);
    ASSERT_TRUE(spinUntil([&] { return a->has_value(); }));
    clock.settle();
    // One running request already fills the new limit, so the place that came free is not given to
    // the waiting call, and the panel still has seen just two requests.
    EXPECT_EQ(c.running(), 1);
    EXPECT_EQ(c.waiting(), 1);
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_info")), 2);

    // Only when the second request ends does the running count fall below the limit, and the third
    // call is sent.
    panel->server().releaseHeld(1);
    ASSERT_TRUE(spinUntil([&] { return b->has_value() && panel->server().heldCount() == 1; }));
    EXPECT_EQ(c.running(), 1);
    EXPECT_EQ(c.waiting(), 0);
    panel->server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return w->has_value(); }));
    EXPECT_TRUE((*w)->isOk());
    EXPECT_EQ(c.running(), 0);
}

TEST_F(XtreamTest, RaisingTheLimitWakesWaitingRequestsAtOnce)
{
    startPanel();
    panel->setFault(PanelFault::hold, QStringLiteral("get_vod_info"));
    auto& c = makeClient();
    std::vector<std::shared_ptr<std::optional<Result<MovieDetail>>>> pending;
    for (int i = 1; i <= 5; ++i)
        pending.push_back(launch(c.movieInfo(QString::number(10000 + i))));
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 2 && c.waiting() == 3; }));

    AccountInfo many;
    many.maxConnections = 10;
    c.applyAccountLimits(many);
    EXPECT_EQ(c.limit(), 4);
    // Checked without spinning: two of the three waiting calls take their places inside
    // applyAccountLimits itself. Their requests reach the panel later, which is why the held count
    // is waited for.
    EXPECT_EQ(c.running(), 4);
    EXPECT_EQ(c.waiting(), 1);
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 4; }));
    // All four held answers go out together, and the fifth call takes one of the places they
    // leave.
    panel->server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 1; }));
    panel->server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return pending[4]->has_value(); }));
    for (auto& s : pending) {
        ASSERT_TRUE(s->has_value());
        EXPECT_TRUE((*s)->isOk());
    }
    EXPECT_EQ(c.running(), 0);
}

TEST_F(XtreamTest, CloseWakesWaitingRequestsAndRefusesNewOnes)
{
    startPanel();
    panel->setFault(PanelFault::hold, QStringLiteral("get_vod_info"));
    auto& c = makeClient();
    const Channel channel{QStringLiteral("7"), QStringLiteral("Seven")};
    const QUrl before = c.liveStreamUrl(channel, StreamFormat::ts);
    std::vector<std::shared_ptr<std::optional<Result<MovieDetail>>>> pending;
    for (int i = 1; i <= 3; ++i)
        pending.push_back(launch(c.movieInfo(QString::number(10000 + i))));
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 2 && c.waiting() == 1; }));

    c.close();
    // Closing a second time must change nothing.
    c.close();
    EXPECT_TRUE(c.isClosed());
    // The waiting call leaves the queue during close, before any event is processed or time
    // passes.
    EXPECT_EQ(c.waiting(), 0);
    // Woken and aborted requests fail on the closed HTTP client, after the usual pauses.
    for (int step = 0; step < 6 && !(pending[0]->has_value() && pending[1]->has_value() && pending[2]->has_value()); ++step) {
        clock.settle();
        // 1,100 ms is more than the longest pause, so each step carries a call past one retry. The
        // number of steps is bounded so that a call that never ends makes the test fail instead of
        // hang.
        clock.advance(1100);
    }
    for (auto& s : pending) {
        ASSERT_TRUE(s->has_value());
        ASSERT_TRUE((*s)->isErr());
        EXPECT_EQ((*s)->failure().kind, FailureKind::network);
    }
    // The third call was waiting when the client closed, and its request never reached the panel.
    // Nor did any retry of the first two.
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_info")), 2);

    const int requests = panel->server().totalRequests();
    const auto auth = await(c.authenticate());
    ASSERT_TRUE(auth.isErr());
    // Calls made after the close are refused with a failure of their own, unlike those already
    // begun, which end as network failures.
    EXPECT_EQ(auth.failure(), Failures::closed());
    const auto guide = await(c.fullEpg(QStringLiteral("1")));
    EXPECT_EQ(guide.failure(), Failures::closed());
    // The folder in this path does not exist, yet the failure is the closed one: that check comes
    // before any trouble with the file is reported.
    const auto list = await(c.downloadList(MediaKind::live, QStringLiteral("/nonexistent/list.gz"), {}));
    EXPECT_EQ(list.failure(), Failures::closed());
    EXPECT_EQ(panel->server().totalRequests(), requests);
    EXPECT_EQ(c.liveStreamUrl(channel, StreamFormat::ts), before);
}

TEST_F(XtreamTest, ClosingDuringARetryPauseEndsTheRequestAtOnce)
{
    startPanel();
    panel->setFault(PanelFault::serverError, QStringLiteral("get_vod_info"));
    auto& c = makeClient();
    auto slot = launch(c.movieInfo(QStringLiteral("10001")));
    ASSERT_TRUE(spinUntil([&] { return warnings() == 1; }));
    // Taken during the pause, so that a retry sent after the close would raise the count.
    const int requests = panel->server().totalRequests();

    c.close();
    // No time passes on the clock: the pause ends with the close, not with its timer.
    ASSERT_TRUE(spinUntil([&] { return slot->has_value(); }));
    ASSERT_TRUE((*slot)->isErr());
    // The outcome is the failure of the closed HTTP client, not the server error that led to the
    // pause.
    EXPECT_EQ((*slot)->failure(), HttpClient::closedFailure());
    EXPECT_EQ(warnings(), 1);
    // Goes far past the end of the old pause to show that no late retry is sent. No timer may be
    // left on the clock either.
    clock.advance(5000);
    EXPECT_EQ(panel->server().totalRequests(), requests);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(XtreamTest, DestroyingTheClientWithRequestsInFlightIsSafe)
{
    startPanel();
    panel->setFault(PanelFault::hold, QStringLiteral("get_vod_info"));
    auto& c = makeClient();
    std::vector<std::shared_ptr<std::optional<Result<MovieDetail>>>> pending;
    for (int i = 1; i <= 3; ++i)
        pending.push_back(launch(c.movieInfo(QString::number(10000 + i))));
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 2; }));
    // Destroys the client while two answers are held and one call may still be waiting. The
    // reference c is dangling from here on and must not be used.
    client.reset();
    for (int step = 0; step < 6; ++step)
        clock.advance(1100);
    for (auto& s : pending) {
        // The slots are shared with the test and outlive the client. Each must still be filled,
        // with a failure, so no caller is left waiting for a client that is gone.
        ASSERT_TRUE(s->has_value());
        EXPECT_TRUE((*s)->isErr());
    }
}
