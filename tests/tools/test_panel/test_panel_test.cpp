// The loopback test panel itself: its catalogue reads back through the model, its faults switch
// on and off as asked, its streams and clips are served, and the program starts as documented.

#include "async_test.h"
#include "data/http_client.h"
#include "data/models/catalog_models.h"
#include "manual_clock.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QProcess>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Waits for the answer. A request that fails outright marks the test as failed but still returns
// an empty response, so the caller can read on. An HTTP error status is not such a failure: the
// tests below read 403, 404 and 503 from status.
HttpResponse fetch(HttpClient& http, const QUrl& url, const QByteArray& range = {})
{
    HttpRequest r;
    r.url = url;
    if (!range.isEmpty())
        r.headers.emplaceBack("Range", range);
    auto result = await(http.get(r));
    EXPECT_TRUE(result.isOk()) << url.toString().toStdString();
    return result.isOk() ? result.value() : HttpResponse{};
}

// The query is appended as it stands, so it must be empty or begin with "&". Left empty, the
// request has no action and is the login, which the faults call "auth".
QUrl api(const TestPanel& p, const QString& query)
{
    return QUrl(p.baseUrl() + QStringLiteral("/player_api.php?username=user&password=pass") + query);
}

} // namespace

class TestPanelTest : public TempDirTest {
protected:
    // No test here moves it, so the HTTP client is given a clock that stands still.
    ManualClock clock;
};

TEST_F(TestPanelTest, CatalogueIsDeterministicAndReadable)
{
    PanelOptions o;
    o.live = 77;
    o.movies = 31;
    o.series = 9;
    TestPanel a(o), b(o);
    // Both panels have to listen before their lists are compared, since the lists contain each
    // panel's address.
    ASSERT_TRUE(a.listen());
    ASSERT_TRUE(b.listen());
    // Icons name the panel's own address; everything else is the same on every run.
    auto portless = [](QByteArray s, const TestPanel& p) { return s.replace(p.baseUrl().toUtf8(), "BASE"); };
    EXPECT_EQ(portless(a.listJson(PanelList::live), a), portless(b.listJson(PanelList::live), b));

    int channels = 0, withIcon = 0, archived = 0;
    // The view points into a temporary byte array that is gone after this statement, so the
    // decoded value must not refer back to it.
    const auto liveList = tryDecodeJson(std::string_view(a.listJson(PanelList::live).constData()));
    ASSERT_TRUE(liveList);
    for (const Json& item : jsonListOf(*liveList)) {
        auto c = Channel::fromJson(item);
        ASSERT_TRUE(c);
        ++channels;
        withIcon += c->streamIcon ? 1 : 0;
        archived += c->tvArchive ? 1 : 0;
    }
    EXPECT_EQ(channels, 77);
    EXPECT_LT(withIcon, 77); // some icons are "" or null, as on real panels
    // Integer division: 77 channels give 19 with an archive.
    EXPECT_EQ(archived, 77 / 4);

    int films = 0;
    const auto filmList = tryDecodeJson(std::string_view(a.listJson(PanelList::movies).constData()));
    // Only films that the model can read are counted, so an unreadable entry among the 31 would
    // make the total fall short.
    for (const Json& item : jsonListOf(*filmList))
        films += Movie::fromJson(item) ? 1 : 0;
    EXPECT_EQ(films, 31);
    int series = 0;
    const auto seriesList = tryDecodeJson(std::string_view(a.listJson(PanelList::series).constData()));
    for (const Json& item : jsonListOf(*seriesList))
        series += Series::fromListJson(item) ? 1 : 0;
    EXPECT_EQ(series, 9);

    HttpClient http(clock);
    const HttpResponse cats = fetch(http, api(a, QStringLiteral("&action=get_live_categories")));
    EXPECT_EQ(cats.status, 200);
    EXPECT_EQ(jsonListOf(*tryDecodeJson(std::string_view(cats.body.constData(), cats.body.size()))).size(), 8u);
    // An action the panel does not know is answered with an empty list, not with an error.
    const HttpResponse unknown = fetch(http, api(a, QStringLiteral("&action=get_everything")));
    EXPECT_EQ(unknown.body, "[]");
    // Wrong credentials on the API are told in the body, as auth 0. Streams differ: there a wrong
    // password gets status 403, as a later test checks.
    const HttpResponse wrong = fetch(http, QUrl(a.baseUrl() + QStringLiteral("/player_api.php?username=user&password=x&action=get_series")));
    EXPECT_EQ(wrong.body, "{\"user_info\":{\"auth\":0}}");
}

TEST_F(TestPanelTest, FaultsApplyToTheirScopeAndCount)
{
    TestPanel p;
    ASSERT_TRUE(p.listen());
    HttpClient http(clock);
    // Two faults wait together: two 503s for the film list and one 403 for whatever comes. The
    // first film request takes its own fault and leaves the "*" one to the live request. The
    // second live request is then clean, and the film list fails once more before it recovers.
    p.setFault(PanelFault::serverError, QStringLiteral("get_vod_streams"), 2);
    p.setFault(PanelFault::forbidden, QStringLiteral("*"), 1);
    EXPECT_EQ(fetch(http, api(p, QStringLiteral("&action=get_vod_streams"))).status, 503);
    EXPECT_EQ(fetch(http, api(p, QStringLiteral("&action=get_live_streams"))).status, 403);
    EXPECT_EQ(fetch(http, api(p, QStringLiteral("&action=get_live_streams"))).status, 200);
    EXPECT_EQ(fetch(http, api(p, QStringLiteral("&action=get_vod_streams"))).status, 503);
    EXPECT_EQ(fetch(http, api(p, QStringLiteral("&action=get_vod_streams"))).status, 200);
    // Requests answered with a fault are counted too: three for films and two for live make five.
    // Further API requests would change the totals, so they are checked before the next part.
    EXPECT_EQ(p.apiRequests(QStringLiteral("get_vod_streams")), 3);
    EXPECT_EQ(p.apiRequests(), 5);

    p.setFault(PanelFault::blockPage403, QStringLiteral("auth"));
    const HttpResponse block = fetch(http, api(p, QString()));
    EXPECT_EQ(block.status, 403);
    EXPECT_EQ(block.body, TestPanel::blockPage());
    // Lifts the login fault, so the same request that just got the block page now succeeds.
    p.clearFaults();
    EXPECT_EQ(fetch(http, api(p, QString())).status, 200);

    // A short pause keeps the test quick. What is checked is that a slow answer still arrives with
    // the right content, not how long it took.
    p.slowMs = 20;
    p.setFault(PanelFault::slow, QStringLiteral("get_live_categories"), 1);
    const HttpResponse slow = fetch(http, api(p, QStringLiteral("&action=get_live_categories")));
    EXPECT_EQ(slow.status, 200);
    EXPECT_TRUE(slow.body.startsWith("[{\"category_id\":\"1\""));

    p.setFault(PanelFault::notFound, QStringLiteral("stream"));
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/live/user/pass/1.ts"))).status, 404);
    // Setting none for a scope lifts the fault there: the same address goes from 404 to 200.
    p.setFault(PanelFault::none, QStringLiteral("stream"));
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/live/user/pass/1.ts"))).status, 200);
}

TEST_F(TestPanelTest, StreamsHonourRangesAndCredentials)
{
    TestPanel p;
    ASSERT_TRUE(p.listen());
    HttpClient http(clock);
    // Both ends of a range are included, so this asks for 375 - 188 + 1 = 188 bytes, exactly the
    // second MPEG-TS packet. Such a packet begins with the sync byte 0x47, which shows that the
    // range starts at the right place.
    const HttpResponse part = fetch(http, QUrl(p.baseUrl() + QStringLiteral("/movie/user/pass/10001.mkv")), "bytes=188-375");
    EXPECT_EQ(part.status, 206);
    ASSERT_EQ(part.body.size(), 188);
    EXPECT_EQ(part.body.at(0), 0x47);
    const HttpResponse hls = fetch(http, QUrl(p.baseUrl() + QStringLiteral("/live/user/pass/1.m3u8")));
    EXPECT_TRUE(hls.body.startsWith("#EXTM3U"));
    EXPECT_TRUE(hls.body.contains("/hls/seg0.ts"));
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/hls/seg0.ts"))).status, 200);
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/streaming/timeshift.php?username=user&password=pass&stream=1&start=2025-03-07:21-05&duration=30"))).status, 200);
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/series/user/nope/300111.mp4"))).status, 403);
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/elsewhere"))).status, 404);
    // All six fetches above count, including the one refused for its password and the one for an
    // unknown path.
    EXPECT_EQ(p.streamRequests(), 6);
}

TEST_F(TestPanelTest, ClipsMadeByFfmpegAreServed)
{
    QString error;
    // Made in the test's own temporary folder, so they are encoded afresh for this test and
    // removed with the folder.
    ASSERT_TRUE(TestPanel::generateClips(path(QStringLiteral("clips")), &error, 1)) << error.toStdString();
    PanelOptions o;
    o.clipsDir = path(QStringLiteral("clips"));
    TestPanel p(o);
    ASSERT_TRUE(p.listen());
    HttpClient http(clock);
    const HttpResponse ts = fetch(http, QUrl(p.baseUrl() + QStringLiteral("/live/user/pass/3.ts")));
    EXPECT_EQ(ts.body, readFile(QStringLiteral("clips/clip.ts")));
    // The ending of the address picks the file: .ts gets clip.ts and .mp4 gets clip.mp4, compared
    // byte for byte.
    const HttpResponse mp4 = fetch(http, QUrl(p.baseUrl() + QStringLiteral("/movie/user/pass/10002.mp4")));
    EXPECT_EQ(mp4.body, readFile(QStringLiteral("clips/clip.mp4")));
    const HttpResponse hls = fetch(http, QUrl(p.baseUrl() + QStringLiteral("/live/user/pass/3.m3u8")));
    EXPECT_TRUE(hls.body.contains("/hls/seg0.ts"));
    // Fetches the segment that the playlist just named, to show that its entry leads to the real
    // file.
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/hls/seg0.ts"))).body, readFile(QStringLiteral("clips/hls/seg0.ts")));
}

TEST_F(TestPanelTest, FilmsEpisodesAndCatchUpComeFromTheLongerClip)
{
    QString error;
    ASSERT_TRUE(TestPanel::generateClips(path(QStringLiteral("clips")), &error, 1)) << error.toStdString();
    // The length is part of the file names, film-3s here, so filmSeconds below is given the same
    // 3.
    ASSERT_TRUE(TestPanel::generateFilmClip(path(QStringLiteral("clips")), 3, &error)) << error.toStdString();
    PanelOptions o;
    o.clipsDir = path(QStringLiteral("clips"));
    o.filmSeconds = 3;
    TestPanel p(o);
    ASSERT_TRUE(p.listen());
    HttpClient http(clock);
    const QByteArray filmTs = readFile(QStringLiteral("clips/film-3s.ts"));
    // readFile() gives empty bytes for a missing file; without this check, two empty bodies could
    // pass as equal.
    ASSERT_FALSE(filmTs.isEmpty());
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/movie/user/pass/10002.mp4"))).body, readFile(QStringLiteral("clips/film-3s.mp4")));
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/series/user/pass/300111.ts"))).body, filmTs);
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/streaming/timeshift.php?username=user&password=pass&stream=1&start=2025-03-07:21-05&duration=30"))).body,
              filmTs);
    const HttpResponse part = fetch(http, QUrl(p.baseUrl() + QStringLiteral("/movie/user/pass/10003.ts")), "bytes=188-375");
    EXPECT_EQ(part.status, 206);
    // Offset 188 and length 188 are the same bytes as the range 188-375.
    EXPECT_EQ(part.body, filmTs.mid(188, 188));
    // Live channels keep the short clip.
    EXPECT_EQ(fetch(http, QUrl(p.baseUrl() + QStringLiteral("/live/user/pass/3.ts"))).body, readFile(QStringLiteral("clips/clip.ts")));
}

TEST_F(TestPanelTest, ProgramAnnouncesItsAddressAndServes)
{
    QProcess program;
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the real one is
    // read from the program's output. Without clips the program need not encode anything before it
    // answers.
    program.start(QStringLiteral(TAVRIN_TEST_PANEL_EXE),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-clips"), QStringLiteral("--user"),
                   QStringLiteral("me"), QStringLiteral("--password"), QStringLiteral("pw"), QStringLiteral("--live"),
                   QStringLiteral("3"), QStringLiteral("--max-connections"), QStringLiteral("3")});
    ASSERT_TRUE(program.waitForStarted());
    // Also ends when the program exits, so a failed start does not use up the whole minute. The
    // line is then empty or holds other text, and the next check fails and prints it.
    ASSERT_TRUE(spinUntil([&] { return program.canReadLine() || program.state() != QProcess::Running; }, 60000));
    const QString line = QString::fromUtf8(program.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith(QStringLiteral("listening on http://127.0.0.1:"))) << line.toStdString();
    // What remains is scheme, host and port, to which the paths below are appended.
    const QString base = line.mid(QStringLiteral("listening on ").size());

    HttpClient http(clock);
    const HttpResponse auth = fetch(http, QUrl(base + QStringLiteral("/player_api.php?username=me&password=pw")));
    // The value is a JSON string, hence the quotes around 3. It shows that the command-line option
    // reached the login answer.
    EXPECT_TRUE(auth.body.contains("\"max_connections\":\"3\""));
    const HttpResponse live = fetch(http, QUrl(base + QStringLiteral("/player_api.php?username=me&password=pw&action=get_live_streams")));
    EXPECT_EQ(jsonListOf(*tryDecodeJson(std::string_view(live.body.constData(), live.body.size()))).size(), 3u);

    // Reached only when the assertions above hold; after an early return, QProcess's destructor
    // kills the program.
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(kPatienceMs));
}
