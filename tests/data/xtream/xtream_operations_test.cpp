// Sign-in, categories, details, guides and the stream addresses, against the test panel.

#include "data/http_client.h"
#include "xtream_fixture.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUrlQuery>

using namespace tavrin;
using namespace tavrin::test;

// Runs an Xtream client against a loopback panel and checks what its calls make of good, odd and
// broken answers, and which stream addresses it builds. The options are filled in before the panel
// starts, which startPanel does or else makeClient. A test that needs an answer of its own puts a
// route on /player_api.php, which then replies in place of the panel. Calls are finished with
// await where no time has to pass, and with drive where failed attempts pause on the test clock.
// Results are then checked as values or failures, often along with the requests the panel
// recorded.
TEST_F(XtreamTest, SignInReadsTheAccount)
{
    options.maxConnections = 3;
    auto& c = makeClient();
    const auto r = await(c.authenticate());
    ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
    const AccountInfo& a = r.value();
    EXPECT_TRUE(a.active);
    EXPECT_EQ(a.status, QStringLiteral("Active"));
    EXPECT_EQ(a.maxConnections, 3);
    EXPECT_EQ(a.activeConnections, 0);
    EXPECT_FALSE(a.isTrial);
    ASSERT_TRUE(a.expiresAt);
    EXPECT_FALSE(a.isExpired(clock));
    EXPECT_EQ(a.message, QStringLiteral("Welcome to the test panel"));
    // A sign-in is told from other calls by having no action parameter; a category request, for
    // example, carries action=get_live_categories. The panel counts such requests under the name
    // "auth".
    EXPECT_EQ(panel->server().requests().first().query.hasQueryItem(QStringLiteral("action")), false);
    EXPECT_TRUE(c.hasVod());
}

TEST_F(XtreamTest, SignInFailures)
{
    struct Case {
        PanelFault fault;
        FailureKind kind;
        // The key is compared in every round, so an empty one would mean that no key may be set.
        // An empty message only skips the comparison of the text.
        std::optional<QString> key;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {PanelFault::wrongCredentials, FailureKind::auth, QStringLiteral("failure.auth.body"), QStringLiteral("Your username or password was rejected.")},
        {PanelFault::expired, FailureKind::auth, QStringLiteral("failure.auth.expired"), QStringLiteral("This subscription has expired.")},
        {PanelFault::notXtream, FailureKind::badResponse, QStringLiteral("failure.badResponse.notXtream"), std::nullopt},
        {PanelFault::notFound, FailureKind::notFound, QStringLiteral("failure.notFound.endpoint"),
         QStringLiteral("The server has no Xtream API at this address. Check the host, port and any sub-path.")},
        {PanelFault::forbidden, FailureKind::auth, QStringLiteral("failure.auth.body"), std::nullopt},
    };
    startPanel();
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.fault));
        log().clear();
        // One panel serves all the rounds, so the previous fault is taken off before the next is
        // set.
        panel->clearFaults();
        panel->setFault(k.fault, QStringLiteral("auth"));
        auto& c = makeClient();
        // The request count runs on from round to round, so only the difference from here belongs
        // to this sign-in.
        const int before = panel->apiRequests(QStringLiteral("auth"));
        const auto r = await(c.authenticate());
        ASSERT_TRUE(r.isErr());
        EXPECT_EQ(r.failure().kind, k.kind);
        EXPECT_EQ(r.failure().messageKey, k.key);
        if (k.message) {
            EXPECT_EQ(r.failure().message, *k.message);
        }
        // One request and no warning mean that the failure was taken as final. That holds even for
        // notXtream, whose kind is badResponse, a kind that is tried again when it comes from an
        // HTML page or broken JSON.
        EXPECT_EQ(panel->apiRequests(QStringLiteral("auth")) - before, 1);
        EXPECT_EQ(warnings(), 0);
    }

    // A wrong password on a healthy panel.
    Profile wrong = profileFor();
    // No fault is set for this profile: the panel itself compares the password and refuses it.
    wrong.password = QStringLiteral("nope");
    auto& c = makeClient(wrong);
    const auto r = await(c.authenticate());
    ASSERT_TRUE(r.isErr());
    EXPECT_EQ(r.failure().kind, FailureKind::auth);
}

TEST_F(XtreamTest, SignInAnswerShapes)
{
    startPanel();
    QByteArray answer;
    // The handler holds a reference to answer, so each assignment below changes the next reply
    // without a new route.
    panel->server().route(QStringLiteral("/player_api.php"), [&answer](const LoopbackRequest&) { return LoopbackReply::json(answer); });
    auto& c = makeClient();

    // The account data is there and says auth 1, but inside an array. The top level has to be an
    // object, otherwise the answer does not count as Xtream at all.
    answer = "[{\"user_info\":{\"auth\":1}}]";
    EXPECT_EQ(await(c.authenticate()).failure(), Failures::notXtream());
    answer = "\"hello\"";
    EXPECT_EQ(await(c.authenticate()).failure(), Failures::notXtream());
    // With auth 0 the panel's own message becomes the text of the failure, and no message key is
    // set beside it.
    answer = "{\"user_info\":{\"auth\":0,\"message\":\"Too many devices\"}}";
    const auto inactive = await(c.authenticate());
    EXPECT_EQ(inactive.failure().message, QStringLiteral("Too many devices"));
    EXPECT_FALSE(inactive.failure().messageKey);
    // There is no auth field here, so the status alone decides. Banned is a refusal, and without a
    // message from the panel the general key is used.
    answer = "{\"user_info\":{\"status\":\"Banned\"}}";
    EXPECT_EQ(await(c.authenticate()).failure().messageKey, QStringLiteral("failure.auth.body"));
    // The status is compared without regard to case, a missing auth field does not refuse the
    // account, and a null exp_date does not make it expired.
    answer = "{\"user_info\":{\"status\":\"ACTIVE\",\"exp_date\":null}}";
    EXPECT_TRUE(await(c.authenticate()).isOk());
    // Expiry outweighs auth 1 and an Active status. The date arrives as text holding seconds since
    // 1970; 1600000000 lies in September 2020, before the time on the test clock.
    answer = "{\"user_info\":{\"auth\":1,\"status\":\"Active\",\"exp_date\":\"1600000000\"}}";
    EXPECT_EQ(await(c.authenticate()).failure(), Failures::expired());
}

TEST_F(XtreamTest, CategoriesOfEachKind)
{
    // The counts are of streams, not categories: 25 channels come in three categories and 5 films
    // in one, as the sizes below show.
    options.live = 25;
    options.movies = 5;
    auto& c = makeClient();
    const auto live = await(c.categories(MediaKind::live));
    ASSERT_TRUE(live.isOk());
    // ASSERT ends the test on a wrong size, so the indexing that follows cannot run past the end
    // of the list.
    ASSERT_EQ(live.value().size(), 3u);
    EXPECT_EQ(live.value()[0].categoryId, QStringLiteral("1"));
    EXPECT_EQ(live.value()[0].categoryName, QStringLiteral("Live 1"));
    EXPECT_EQ(live.value()[0].kind, MediaKind::live);
    EXPECT_EQ(live.value()[0].parentId, QStringLiteral("0"));

    const auto films = await(c.categories(MediaKind::movie));
    ASSERT_TRUE(films.isOk());
    ASSERT_EQ(films.value().size(), 1u);
    EXPECT_EQ(films.value()[0].categoryId, QStringLiteral("101"));
    EXPECT_EQ(films.value()[0].kind, MediaKind::movie);
    const auto series = await(c.categories(MediaKind::series));
    ASSERT_TRUE(series.isOk());
    EXPECT_EQ(series.value()[0].kind, MediaKind::series);

    // Entries without identity or name are left out; an object keyed by index is a list.
    panel->server().route(QStringLiteral("/player_api.php"), [](const LoopbackRequest&) {
        // Key 2 is written before key 1, yet A comes out first, so the order of the text is not
        // kept. The id of B is the number 2 and is read as the text "2". Of the four entries two
        // remain.
        return LoopbackReply::json("{\"2\":{\"category_id\":2,\"category_name\":\"B\"},\"1\":{\"category_id\":\"1\",\"category_name\":\"A\"},"
                                   "\"3\":{\"category_name\":\"no id\"},\"4\":{\"category_id\":\"4\"}}");
    });
    const auto odd = await(c.categories(MediaKind::live));
    ASSERT_TRUE(odd.isOk());
    ASSERT_EQ(odd.value().size(), 2u);
    EXPECT_EQ(odd.value()[0].categoryName, QStringLiteral("A"));
    EXPECT_EQ(odd.value()[1].categoryId, QStringLiteral("2"));
}

TEST_F(XtreamTest, CategoriesComeOnlyFromAList)
{
    struct Case {
        const char* name;
        QByteArray body;
        // Set only where the answer holds words to show. Otherwise the failure must carry the
        // general key for an unreadable body.
        std::optional<QString> words; // the panel's own words, as the message
    };
    // The comma at the end lets the record be repeated into a list; chopped(1) below removes the
    // last one so that the JSON stays valid.
    const QByteArray nonRecord = R"({"num":1,"name":"No identity"},)";
    // What sets these apart from a list with a few bad entries is that no category can be read
    // from them. The non-records list is valid JSON with 3,000 objects, none of which has a
    // category_id. The wrapped one does hold a good category, but a list under "data" is not
    // searched for.
    const Case bad[] = {
        {"error object", R"({"error":"Too many connections"})", QStringLiteral("Too many connections")},
        {"message object", R"({"result":false,"message":"Your IP is banned"})", QStringLiteral("Your IP is banned")},
        {"scalars", R"([1,"three",null])", std::nullopt},
        {"non-records", "[" + nonRecord.repeated(3000).chopped(1) + "]", std::nullopt},
        {"wrapped", R"({"data":[{"category_id":"1","category_name":"A"}]})", std::nullopt},
        {"a text", R"("nothing")", std::nullopt},
    };
    auto& c = makeClient();
    QByteArray body;
    panel->server().route(QStringLiteral("/player_api.php"), [&body](const LoopbackRequest&) { return LoopbackReply::json(body); });
    for (const Case& k : bad) {
        SCOPED_TRACE(k.name);
        log().clear();
        body = k.body;
        // Uses drive because an unusable answer can be asked for again, and the pause before that
        // passes only when the test clock moves.
        const auto r = drive(c.categories(MediaKind::live));
        ASSERT_TRUE(r.isErr());
        EXPECT_EQ(r.failure().kind, FailureKind::badResponse);
        if (k.words) {
            EXPECT_EQ(r.failure().message, *k.words);
            // The panel's words and a message key exclude each other, as they do for a refused
            // sign-in.
            EXPECT_EQ(r.failure().messageKey, std::nullopt);
        } else {
            EXPECT_EQ(r.failure().messageKey, QStringLiteral("failure.badResponse.body"));
        }
        // The log was cleared at the start of the round, so the first warning is about this body.
        // It must name the host and the action that was asked for.
        const auto warned = entries(LogLevel::warn);
        ASSERT_FALSE(warned.empty());
        EXPECT_TRUE(warned.front().message.startsWith(hostLabel() + QStringLiteral(" get_live_categories returned ")))
            << warned.front().message.toStdString();
    }
    // Nothing at all is no categories.
    for (const QByteArray& empty : {QByteArray("[]"), QByteArray("{}")}) {
        // An empty object counts as an empty list, unlike the objects above, whose members show
        // that something other than categories was sent.
        body = empty;
        const auto r = await(c.categories(MediaKind::live));
        ASSERT_TRUE(r.isOk()) << empty.toStdString() << r.toString().toStdString();
        EXPECT_TRUE(r.value().empty());
    }
}

TEST_F(XtreamTest, AnAnswerPastItsBoundFailsBeforeMemoryFollowsIt)
{
    // Valid categories, more of them than any panel has: announced, or only counted as they come.
    const QByteArray one = R"({"category_id":"1","category_name":"Category","parent_id":0},)";
    // The division rounds down, so one more repeat makes the records at least one byte longer than
    // the bound. Taking off the last comma and adding two brackets leaves a body at least two
    // bytes over it, and still valid JSON, so size is the only reason to refuse it.
    const QByteArray body = "[" + one.repeated(int(XtreamClient::maxAnswerBytes / one.size()) + 1).chopped(1) + "]";
    ASSERT_GT(body.size(), XtreamClient::maxAnswerBytes);
    auto& c = makeClient();
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "counted");
        panel->server().route(QStringLiteral("/player_api.php"), [&body, announced](const LoopbackRequest&) {
            LoopbackReply r = LoopbackReply::json(body);
            // Without a Content-Length the client cannot know the size beforehand and has to count
            // the bytes as they arrive. Both ways must end in the same failure.
            r.sendContentLength = announced;
            return r;
        });
        const auto r = drive(c.categories(MediaKind::live));
        ASSERT_TRUE(r.isErr());
        EXPECT_EQ(r.failure(), HttpClient::tooLargeFailure(XtreamClient::maxAnswerBytes)) << r.toString().toStdString();
        // The refused body may still be on its way, so its connection is ended and the next round
        // begins on a new one.
        panel->server().closeAllConnections();
    }
}

TEST_F(XtreamTest, LargeAnswersAndLatin1TextAreRead)
{
    auto& c = makeClient();
    // 4,000 categories (far beyond what is decoded in place), one name in Latin-1.
    QByteArray body = "[";
    // The comma goes before each entry but the first. For i = 2 the name is "Cat 2 Caf" followed
    // by the single byte E9, which is an accented e in Latin-1 but not valid UTF-8 in front of a
    // quote.
    for (int i = 1; i <= 4000; ++i)
        body += (i > 1 ? "," : "") + QByteArray(R"({"category_id":")") + QByteArray::number(i) + R"(","category_name":"Cat )"
            + QByteArray::number(i) + (i == 2 ? " Caf\xE9" : "") + R"(","parent_id":0})";
    body += "]";
    // An entry takes 57 bytes or more, so 4,000 of them come to at least 228,000, well over the
    // 131,072 required here. A shorter list would not reach the path meant for large answers.
    ASSERT_GT(body.size(), 128 * 1024);
    panel->server().route(QStringLiteral("/player_api.php"), [body](const LoopbackRequest&) { return LoopbackReply::json(body); });
    const auto many = await(c.categories(MediaKind::live));
    ASSERT_TRUE(many.isOk()) << many.toString().toStdString();
    ASSERT_EQ(many.value().size(), 4000u);
    // The stray byte turns into one replacement character, not into the accented letter. The name
    // is kept, and so is the rest of the list.
    EXPECT_EQ(many.value()[1].categoryName, QStringLiteral("Cat 2 Caf\uFFFD"));
    EXPECT_EQ(many.value()[3999].categoryId, QStringLiteral("4000"));
}

TEST_F(XtreamTest, FilmAndSeriesDetails)
{
    auto& c = makeClient();
    const auto film = await(c.movieInfo(QStringLiteral("10002")));
    ASSERT_TRUE(film.isOk()) << film.toString().toStdString();
    EXPECT_EQ(film.value().movie.name, QStringLiteral("Film 2"));
    EXPECT_EQ(film.value().movie.containerExtension, QStringLiteral("mp4"));
    EXPECT_EQ(film.value().durationSeconds, 5402);
    EXPECT_EQ(panel->server().requests().last().query.queryItemValue(QStringLiteral("vod_id")), QStringLiteral("10002"));

    // An unknown film is a failure of the same kind as a missing address, but with a text about
    // the film instead of one about the server.
    const auto missing = await(c.movieInfo(QStringLiteral("999")));
    ASSERT_TRUE(missing.isErr());
    EXPECT_EQ(missing.failure().kind, FailureKind::notFound);
    EXPECT_EQ(missing.failure().message, QStringLiteral("That film could not be found."));

    const auto series = await(c.seriesInfo(QStringLiteral("20003")));
    ASSERT_TRUE(series.isOk());
    EXPECT_EQ(series.value().series.seriesId, QStringLiteral("20003"));
    EXPECT_EQ(series.value().series.name, QStringLiteral("Series 3"));
    EXPECT_EQ(series.value().seasons(), (std::vector<qint64>{1, 2}));
    // The episodes are keyed by season number, so at(1) means season 1, not the second group.
    const auto& first = series.value().episodes.at(1);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].episodeNum, 1);
    EXPECT_EQ(first[1].episodeNum, 2);
    EXPECT_EQ(first[2].containerExtension, QStringLiteral("mkv"));

    // An unknown series still gives a value.
    const auto unknown = await(c.seriesInfo(QStringLiteral("5")));
    ASSERT_TRUE(unknown.isOk());
    // The id is the one that was asked for. An unknown series therefore differs from an unknown
    // film: it yields a detail without episodes instead of a failure.
    EXPECT_EQ(unknown.value().series.seriesId, QStringLiteral("5"));
    EXPECT_EQ(unknown.value().episodeCount(), 0);
}

TEST_F(XtreamTest, ShortAndFullGuides)
{
    auto& c = makeClient();
    const auto shortGuide = await(c.shortEpg(QStringLiteral("4")));
    ASSERT_TRUE(shortGuide.isOk()) << shortGuide.toString().toStdString();
    const auto& now = shortGuide.value().programmes();
    ASSERT_EQ(now.size(), 4u);
    // The limit is the number of listings asked for and agrees with the size above. That the
    // channel id is also 4 has no bearing on it.
    EXPECT_EQ(panel->server().requests().last().query.queryItemValue(QStringLiteral("limit")), QStringLiteral("4"));
    // Live is judged in local time taken from the test clock, so the result does not depend on
    // when the test runs.
    EXPECT_TRUE(now[0].isLive(LocalDateTime::now(clock)));
    EXPECT_TRUE(now[0].title.startsWith(QStringLiteral("Programme ")));
    EXPECT_TRUE(now[0].title.endsWith(QStringLiteral(" on Channel 4")));
    // The channel id comes from the listing here, not from the stream id 4 that was requested.
    EXPECT_EQ(now[0].channelId, QStringLiteral("ch4.test"));
    EXPECT_LT(now[0].start, now[1].start);

    const auto full = await(c.fullEpg(QStringLiteral("4")));
    ASSERT_TRUE(full.isOk());
    ASSERT_EQ(full.value().programmes().size(), 48u);
    EXPECT_TRUE(full.value().programmes().front().hasArchive);
    EXPECT_FALSE(full.value().programmes().back().hasArchive);
    EXPECT_EQ(panel->server().requests().last().query.queryItemValue(QStringLiteral("action")), QStringLiteral("get_simple_data_table"));

    // A bare array of listings reads like "epg_listings"; the requested id is the fallback channel.
    panel->server().route(QStringLiteral("/player_api.php"), [](const LoopbackRequest&) {
        // QQ== is Base64 for A, while Early is not valid Base64 and stays as it is. Times are read
        // from start_timestamp and stop_timestamp or from start and end. The third listing ends
        // when it starts and is dropped. The others are sorted by start, so Early at 1700000000
        // comes before A at 1700003600.
        return LoopbackReply::json("[{\"title\":\"QQ==\",\"start_timestamp\":\"1700003600\",\"stop_timestamp\":\"1700007200\"},"
                                   "{\"title\":\"Early\",\"start\":\"1700000000\",\"end\":\"1700003600\"},"
                                   "{\"title\":\"broken\",\"start\":\"1700000000\",\"end\":\"1700000000\"}]");
    });
    const auto bare = await(c.shortEpg(QStringLiteral("77")));
    ASSERT_TRUE(bare.isOk());
    ASSERT_EQ(bare.value().programmes().size(), 2u);
    EXPECT_EQ(bare.value().programmes()[0].title, QStringLiteral("Early"));
    EXPECT_EQ(bare.value().programmes()[1].title, QStringLiteral("A"));
    EXPECT_EQ(bare.value().programmes()[1].channelId, QStringLiteral("77"));

    // Anything else reads as an empty guide.
    panel->server().route(QStringLiteral("/player_api.php"), [](const LoopbackRequest&) { return LoopbackReply::json("{\"epg_listings\":false}"); });
    const auto empty = await(c.fullEpg(QStringLiteral("1")));
    ASSERT_TRUE(empty.isOk());
    EXPECT_TRUE(empty.value().isEmpty());
}

TEST_F(XtreamTest, StreamAddressesForEveryShape)
{
    Channel channel;
    channel.streamId = QStringLiteral("1234");
    channel.name = QStringLiteral("News");
    Movie plain;
    plain.streamId = QStringLiteral("55");
    Movie mkv = plain;
    mkv.containerExtension = QStringLiteral("mkv");
    Episode episode;
    episode.id = QStringLiteral("901");
    episode.containerExtension = QStringLiteral("mkv");
    Episode bareEpisode;
    bareEpisode.id = QStringLiteral("902");
    // Given in local time, and the address carries the same wall-clock time: 21:05 on 7 March 2025
    // becomes 2025-03-07:21-05.
    const LocalDateTime start = LocalDateTime::fromQDateTime(QDateTime(QDate(2025, 3, 7), QTime(21, 5), Qt::LocalTime));

    struct Case {
        const char* base;
        const char* live;
        const char* hls;
        const char* movie;
        const char* episode;
        const char* timeshift;
    };
    // The base is tidied before paths are added. A player_api.php at the end and a trailing slash
    // go, the sub-path stays, scheme and host become lower case, and port 443 disappears under
    // https because it is the default, while 8080 is kept.
    const Case cases[] = {
        {"http://panel.example:8080", "http://panel.example:8080/live/u/p/1234.ts", "http://panel.example:8080/live/u/p/1234.m3u8",
         "http://panel.example:8080/movie/u/p/55.mp4", "http://panel.example:8080/series/u/p/901.mkv",
         "http://panel.example:8080/streaming/timeshift.php?username=u&password=p&stream=1234&start=2025-03-07:21-05&duration=45"},
        {"https://panel.example:443/sub/player_api.php", "https://panel.example/sub/live/u/p/1234.ts",
         "https://panel.example/sub/live/u/p/1234.m3u8", "https://panel.example/sub/movie/u/p/55.mp4",
         "https://panel.example/sub/series/u/p/901.mkv",
         "https://panel.example/sub/streaming/timeshift.php?username=u&password=p&stream=1234&start=2025-03-07:21-05&duration=45"},
        {"HTTP://Panel.Example/a/b/", "http://panel.example/a/b/live/u/p/1234.ts", "http://panel.example/a/b/live/u/p/1234.m3u8",
         "http://panel.example/a/b/movie/u/p/55.mp4", "http://panel.example/a/b/series/u/p/901.mkv",
         "http://panel.example/a/b/streaming/timeshift.php?username=u&password=p&stream=1234&start=2025-03-07:21-05&duration=45"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.base);
        Profile p;
        p.baseUrl = QUrl(QString::fromUtf8(k.base));
        p.username = QStringLiteral("u");
        p.password = QStringLiteral("p");
        XtreamClient c(p, clock);
        auto text = [](const QUrl& u) { return u.toString(QUrl::FullyEncoded).toStdString(); };
        EXPECT_EQ(text(c.liveStreamUrl(channel, StreamFormat::ts)), k.live);
        // The automatic format gives the same .ts address as the explicit one.
        EXPECT_EQ(text(c.liveStreamUrl(channel, StreamFormat::automatic)), k.live);
        EXPECT_EQ(text(c.liveStreamUrl(channel, StreamFormat::hls)), k.hls);
        EXPECT_EQ(text(c.movieStreamUrl(plain)), k.movie);
        EXPECT_TRUE(c.movieStreamUrl(mkv).toString().endsWith(QLatin1String("/55.mkv")));
        EXPECT_EQ(text(c.episodeStreamUrl(episode)), k.episode);
        // Without a container extension the address ends in .mp4, for episodes as for films.
        EXPECT_TRUE(c.episodeStreamUrl(bareEpisode).toString().endsWith(QLatin1String("/902.mp4")));
        const QUrl timeshift = c.timeshiftUrl(channel, start, std::chrono::minutes(45));
        const QUrl expected(QString::fromUtf8(k.timeshift));
        // The address and the query are compared apart, the query in decoded form, so it does not
        // matter whether a character such as the colon in the start time is escaped.
        EXPECT_EQ(timeshift.adjusted(QUrl::RemoveQuery), expected.adjusted(QUrl::RemoveQuery));
        EXPECT_EQ(QUrlQuery(timeshift).queryItems(QUrl::FullyDecoded), QUrlQuery(expected).queryItems(QUrl::FullyDecoded));
        // The duration is sent in whole minutes, rounded down: 44 * 60 + 59 is 2,699 seconds, one
        // short of 45 minutes, and gives 44.
        const QUrl shorter = c.timeshiftUrl(channel, start, std::chrono::seconds(44 * 60 + 59));
        EXPECT_EQ(QUrlQuery(shorter).queryItemValue(QStringLiteral("duration")), QStringLiteral("44"));
        EXPECT_EQ(c.streamHeaders(), (StreamHeaders{{QStringLiteral("User-Agent"), QStringLiteral("VLC/3.0.20 LibVLC/3.0.20")}}));
        c.close();
        // Addresses are computed from the profile without a request, so they must come out the
        // same after close.
        EXPECT_EQ(text(c.liveStreamUrl(channel, StreamFormat::ts)), k.live);
    }

    // Credentials that are not allowed in a path are escaped there.
    Profile odd;
    odd.baseUrl = QUrl(QStringLiteral("http://h"));
    odd.username = QStringLiteral("a b");
    // Each of these would change the meaning of the address if left as it is: the slash would add
    // a path segment, the question mark would start a query and the hash a fragment. They become
    // %2F, %3F and %23.
    odd.password = QStringLiteral("x/y?z#");
    XtreamClient c(odd, clock);
    EXPECT_EQ(c.liveStreamUrl(channel, StreamFormat::ts).toString(QUrl::FullyEncoded).toStdString(),
              "http://h/live/a%20b/x%2Fy%3Fz%23/1234.ts");
}

TEST_F(XtreamTest, StreamAddressesReachThePanel)
{
    // The space, slash and plus have to survive escaping by the client and decoding by the panel,
    // in paths as well as in the timeshift query. Otherwise the panel would refuse the addresses.
    options.user = QStringLiteral("us er");
    options.password = QStringLiteral("pa/ss+");
    startPanel();
    struct Case {
        const char* sub;
    };
    for (const char* sub : {"", "/sub/player_api.php"}) {
        SCOPED_TRACE(sub);
        auto& c = makeClient(profileFor(QString::fromUtf8(sub)));
        Channel channel;
        channel.streamId = QStringLiteral("3");
        Movie movie;
        movie.streamId = QStringLiteral("10001");
        movie.containerExtension = QStringLiteral("mkv");
        Episode episode;
        episode.id = QStringLiteral("300111");
        // One address of each kind. The timeshift starts 3,600,000 ms, one hour, before the
        // clock's time and lasts 30 minutes.
        const QList<QUrl> addresses{
            c.liveStreamUrl(channel, StreamFormat::ts), c.liveStreamUrl(channel, StreamFormat::hls), c.movieStreamUrl(movie),
            c.episodeStreamUrl(episode),
            c.timeshiftUrl(channel, LocalDateTime::now(clock).addMs(-3'600'000), std::chrono::minutes(30))};
        HttpClient http(clock);
        for (const QUrl& address : addresses) {
            HttpRequest request;
            request.url = address;
            const StreamHeaders headers = c.streamHeaders();
            for (auto it = headers.cbegin(); it != headers.cend(); ++it)
                request.headers.emplaceBack(it.key().toUtf8(), it.value().toUtf8());
            // Asks for the first 188 bytes only. A server may honour the range with 206 or ignore
            // it and send 200, so both are accepted below.
            request.headers.emplaceBack("Range", "bytes=0-187");
            const auto r = await(http.get(request));
            ASSERT_TRUE(r.isOk()) << address.toString().toStdString();
            EXPECT_TRUE(r.value().status == 200 || r.value().status == 206) << address.toString().toStdString() << " " << r.value().status;
            EXPECT_FALSE(r.value().body.isEmpty());
        }
    }
    // A wrong password is refused on stream paths too.
    Profile wrong = profileFor();
    wrong.password = QStringLiteral("x");
    XtreamClient bad(wrong, clock);
    HttpClient http(clock);
    Channel channel;
    channel.streamId = QStringLiteral("3");
    HttpRequest refusedRequest;
    refusedRequest.url = bad.liveStreamUrl(channel, StreamFormat::ts);
    const auto refused = await(http.get(refusedRequest));
    // For the plain HTTP client an answer with status 403 is still an answer, so the refusal shows
    // in the status and not as a failure.
    ASSERT_TRUE(refused.isOk());
    EXPECT_EQ(refused.value().status, 403);
}

TEST_F(XtreamTest, HostileAnswersNeverCrash)
{
    startPanel();
    QByteArray body;
    panel->server().route(QStringLiteral("/player_api.php"), [&body](const LoopbackRequest&) { return LoopbackReply::json(body); });
    auto& c = makeClient();
    // 5,000 arrays inside one another, to see that deep nesting ends in a result and does not
    // exhaust the stack.
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    // The bodies mix valid JSON of the wrong shape, numbers and dates out of range, a lone
    // surrogate and text that is not JSON. The three zero bytes need their length given, as a C
    // string would end at the first of them.
    const QByteArray bodies[] = {
        "[1,2,3]", "\"text\"", "12", "true", "{\"epg_listings\":{\"a\":1}}", "{\"info\":null,\"movie_data\":\"x\"}",
        "{\"episodes\":{\"x\":[{\"id\":null}],\"1\":\"no\"},\"info\":[]}", "[{\"category_id\":{},\"category_name\":[]}]",
        "{\"user_info\":[]}", "{\"user_info\":{\"auth\":1,\"exp_date\":\"99999999999999999999\",\"max_connections\":\"-5\"}}",
        "[{\"start\":\"garbage\",\"end\":\"\"},{\"start_timestamp\":1e300,\"stop_timestamp\":-1e300}]", deep,
        "{\"a\":\"\\ud800\"}", QByteArray("\0\0\0", 3),
    };
    for (const QByteArray& b : bodies) {
        SCOPED_TRACE(b.left(60).toStdString());
        body = b;
        // Each ends, well or with a failure; retries pause on the clock.
        (void)drive(c.authenticate());
        (void)drive(c.categories(MediaKind::live));
        (void)drive(c.movieInfo(QStringLiteral("1")));
        const auto series = drive(c.seriesInfo(QStringLiteral("1")));
        // Either outcome is allowed. If there is a value, its id must be the requested one, since
        // none of these bodies supplies it.
        if (series.isOk()) {
            EXPECT_EQ(series.value().series.seriesId, QStringLiteral("1"));
        }
        (void)drive(c.shortEpg(QStringLiteral("1")));
        (void)drive(c.fullEpg(QStringLiteral("1")));
    }
    // However the calls ended, each must have given back its place at the gate; one that was kept
    // would hold up later requests.
    EXPECT_EQ(c.running(), 0);
    EXPECT_EQ(c.waiting(), 0);
}
