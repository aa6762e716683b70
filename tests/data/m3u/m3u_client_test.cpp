// The M3U client against playlists and guides on the loopback server: sign-in, categories, list
// files, failures, time-outs of stalled bodies, the one shared guide load, and secrets kept out of
// failures and the log.

#include "async_test.h"
#include "core/gzip.h"
#include "core/log.h"
#include "data/client_factory.h"
#include "data/http_client.h"
#include "data/m3u/m3u_client.h"
#include "data/xtream/xtream_client.h"
#include "data/m3u/xmltv_feed.h"
#include "m3u_server.h"
#include "manual_clock.h"
#include "noise.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {


// Gives marker texts in place of an error, so a list file that was never written or is no gzip
// shows up in the caller's comparison. Neither marker can equal the "[]" that the empty lists are
// compared with.
QByteArray readGzip(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return gzipDecompress(f.readAll()).value_or("<not gzip>");
}

// In milliseconds, as the manual clock counts. Hours are written as products of it: 3 * 60 *
// kMinute is 10,800,000 ms. Being qint64, it keeps those products in 64 bits.
constexpr qint64 kMinute = 60'000;

} // namespace

// The order of the fields matters: members are destroyed from the last to the first, so the client
// goes before the server and the clock it was built with. Each test gets a fresh set of them, and
// time passes for the client only when a test advances the clock.
class M3uClientTest : public ::testing::Test {
protected:
    // The log is shared by the whole process, so it is emptied first: many tests expect an exact
    // number of entries, and those of an earlier test would be counted too. A server that cannot
    // listen ends the test here, before its body runs.
    void SetUp() override
    {
        log().clear();
        ASSERT_TRUE(server.listen());
    }

    // With no guide address given, the playlist's header is the only place left that can name a
    // guide. Most tests rely on that, and the one about the profile's own guide address passes it
    // in.
    Profile profile(std::optional<QUrl> epg = std::nullopt) const
    {
        Profile p;
        p.id = QStringLiteral("m1");
        p.name = QStringLiteral("Playlist");
        p.kind = PlaylistKind::m3u;
        p.baseUrl = server.playlistUrl();
        p.epgUrl = epg;
        return p;
    }

    // The new client is built before the assignment destroys the previous one, so a reference from
    // an earlier call dangles after this one. Tests that need two clients alive at once hold the
    // second in a unique_ptr of their own.
    M3uClient& makeClient(std::optional<Profile> p = std::nullopt)
    {
        client = std::make_unique<M3uClient>(p ? *p : profile(), clock);
        return *client;
    }

    // A playlist whose header names the loopback guide; a guide around the clock's now.
    void serveWithGuide(int channels = 4, int perChannel = 6, qint64 firstStartMs = -3 * 60 * kMinute)
    {
        // Playlist and guide are tied together by their ids: channel i of the playlist is expected
        // to carry the tvg-id "ch<i>.example", which is the id the guide below uses.
        PlaylistShape shape;
        shape.channels = channels;
        shape.headerGuide = server.guideUrl().toString();
        server.setPlaylist(M3uServer::playlist(shape));
        GuideShape g;
        for (int i = 0; i < channels; ++i)
            g.channels << QStringLiteral("ch%1.example").arg(i);
        // A channel the playlist does not have. Its programmes are read but must not be kept,
        // which is what makes the two counts in the log line differ: with 4 channels of 6
        // programmes, 24 are kept out of 5 * 6 = 30.
        g.extraChannels = {QStringLiteral("other.example")};
        g.perChannel = perChannel;
        // Counted from the manual clock and not from the real time, so which programmes are over
        // is the same in every run. By default the first of six hourly programmes starts three
        // hours back and the fourth starts exactly now.
        g.startMs = clock.nowMs() + firstStartMs;
        server.setGuide(M3uServer::guide(g));
    }

    // Matches the level exactly, not "this level or worse", so a test that expects an error does
    // not pass on a warning. The entries are copied and stay valid when the log is cleared or
    // grows afterwards.
    std::vector<LogEntry> entries(LogLevel level, const QString& tag) const
    {
        std::vector<LogEntry> out;
        for (const auto& e : log().entries())
            if (e.level == level && e.tag == tag)
                out.push_back(e);
        return out;
    }

    // Goes through the entries of every level and tag, both the message and the attached error,
    // since an address with the password in it could slip into either. A failure passed in is
    // checked the same way, in its message and in its cause.
    void expectNoSecret(const std::optional<Failure>& failure = std::nullopt) const
    {
        const QString secret = QString::fromLatin1(M3uServer::password);
        for (const auto& e : log().entries()) {
            EXPECT_FALSE(e.message.contains(secret)) << e.message.toStdString();
            EXPECT_FALSE(e.error.value_or(QString()).contains(secret));
        }
        if (failure) {
            EXPECT_FALSE(failure->message.contains(secret));
            EXPECT_FALSE(failure->cause.value_or(QString()).contains(secret)) << failure->cause->toStdString();
        }
    }

    ManualClock clock;
    M3uServer server;
    std::unique_ptr<M3uClient> client;
    QTemporaryDir dir;
};

// The two entries without an address come on top of the 120 channels: the log line must say 120
// read and 2 unusable, not 118. A playlist has no account behind it, so the account is plainly
// active, with no end date and no limit of connections.
TEST_F(M3uClientTest, SignInReadsThePlaylist)
{
    PlaylistShape shape;
    shape.channels = 120;
    shape.groups = 7;
    shape.withoutAddress = 2;
    server.setPlaylist(M3uServer::playlist(shape));
    auto& c = makeClient();
    const auto r = await(c.authenticate());
    ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
    EXPECT_TRUE(r.value().active);
    EXPECT_EQ(r.value().status, "Active");
    EXPECT_FALSE(r.value().isTrial);
    EXPECT_EQ(r.value().message, std::nullopt);
    EXPECT_EQ(r.value().expiresAt, std::nullopt);
    EXPECT_EQ(r.value().maxConnections, std::nullopt);
    const auto infos = entries(LogLevel::info, QStringLiteral("m3u"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].message, "read 120 channels in 7 groups (2 unusable)");

    // The player opens the streams with the headers of streamHeaders(), checked further down. The
    // playlist request must carry the same two, so that a provider sees one and the same player in
    // both.
    const auto& request = server.server().requests().first();
    EXPECT_EQ(request.header("User-Agent"), "VLC/3.0.20 LibVLC/3.0.20");
    EXPECT_EQ(request.header("Accept"), "*/*");

    // Categories come from the playlist held, without asking again.
    const auto cats = await(c.categories(MediaKind::live));
    ASSERT_TRUE(cats.isOk());
    EXPECT_EQ(cats.value().size(), 7u);
    EXPECT_EQ(cats.value()[0].categoryName, "Group 0");
    EXPECT_EQ(server.playlistRequests(), 1);
    EXPECT_FALSE(c.hasVod());

    // The stream address is exactly the playlist's address line.
    const Channel& first = c.playlist()->channels.front();
    EXPECT_EQ(c.liveStreamUrl(first, StreamFormat::hls).toString(), M3uServer::streamAddress(shape, 0));
    // A playlist offers no address for the past: the start and the length asked for change
    // nothing, and the answer is the live address. The stream format makes no difference either,
    // as hls and ts give the same line.
    EXPECT_EQ(c.timeshiftUrl(first, LocalDateTime::now(clock), std::chrono::minutes(30)), c.liveStreamUrl(first, StreamFormat::ts));
    const auto headers = c.streamHeaders();
    EXPECT_EQ(headers.value(QStringLiteral("User-Agent")), "VLC/3.0.20 LibVLC/3.0.20");
    EXPECT_EQ(headers.value(QStringLiteral("Accept")), "*/*");
    expectNoSecret();
}

// A file with a header and a comment but no entry is still a playlist, so the sign-in succeeds and
// the account's message tells the user why nothing is listed. Loading the list from such a
// playlist is a failure instead, see APlaylistOfNoChannelsIsNoList.
TEST_F(M3uClientTest, PlaylistWithoutChannelsStillSignsIn)
{
    server.setPlaylist("#EXTM3U\n# nothing here yet\n");
    Profile p = profile();
    // An agent set in the profile replaces the default one in both places, the request for the
    // playlist and the headers handed to the player.
    p.userAgent = QStringLiteral("MyPlayer/2");
    auto& c = makeClient(p);
    const auto r = await(c.authenticate());
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().message, "This playlist has no channels.");
    EXPECT_EQ(server.server().requests().first().header("User-Agent"), "MyPlayer/2");
    EXPECT_EQ(c.streamHeaders().value(QStringLiteral("User-Agent")), "MyPlayer/2");
}

// Categories do not need a sign-in before them. Films are answered as empty without asking the
// server, since a playlist has live channels only, while the live ones make the client fetch the
// playlist itself: the request count goes from 0 to 1.
TEST_F(M3uClientTest, CategoriesFetchWhenNothingIsHeld)
{
    server.setPlaylist(M3uServer::playlist(PlaylistShape{}));
    auto& c = makeClient();
    const auto films = await(c.categories(MediaKind::movie));
    ASSERT_TRUE(films.isOk());
    EXPECT_TRUE(films.value().empty());
    EXPECT_EQ(server.playlistRequests(), 0);
    const auto live = await(c.categories(MediaKind::live));
    ASSERT_TRUE(live.isOk());
    EXPECT_EQ(live.value().size(), 3u);
    EXPECT_EQ(server.playlistRequests(), 1);

    // Details of a film or a series do not exist for a playlist. The answer is a notFound failure
    // that names the kind of thing asked for, so the two messages differ.
    const auto film = await(c.movieInfo(QStringLiteral("1")));
    ASSERT_TRUE(film.isErr());
    EXPECT_EQ(film.failure().kind, FailureKind::notFound);
    EXPECT_TRUE(film.failure().message.contains(QStringLiteral("That film")));
    const auto series = await(c.seriesInfo(QStringLiteral("1")));
    ASSERT_TRUE(series.isErr());
    EXPECT_TRUE(series.failure().message.contains(QStringLiteral("That series")));
}

TEST_F(M3uClientTest, FetchFailures)
{
    struct Case {
        M3uFault fault;
        FailureKind kind;
        std::optional<int> status;
        std::optional<const char*> key;
    };
    // The status is compared in every row, so an empty one means that the failure must carry none:
    // only the server error is expected to keep its number, 503. An empty key just leaves the
    // message key unchecked.
    const Case cases[] = {
        {M3uFault::html, FailureKind::badResponse, std::nullopt, "failure.badResponse.notPlaylist"},
        {M3uFault::notFound, FailureKind::notFound, std::nullopt, std::nullopt},
        {M3uFault::serverError, FailureKind::server, 503, std::nullopt},
        {M3uFault::forbidden, FailureKind::auth, std::nullopt, std::nullopt},
        {M3uFault::blockPage, FailureKind::blocked, std::nullopt, std::nullopt},
        {M3uFault::drop, FailureKind::network, std::nullopt, std::nullopt},
    };
    server.setPlaylist(M3uServer::playlist(PlaylistShape{}));
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.fault));
        server.setPlaylistFault(k.fault);
        // A new client for each fault, so the check below that no playlist is held cannot be met
        // or broken by what an earlier round left behind.
        auto& c = makeClient();
        const auto r = await(c.authenticate());
        ASSERT_TRUE(r.isErr());
        EXPECT_EQ(r.failure().kind, k.kind) << r.failure().toString().toStdString();
        EXPECT_EQ(r.failure().status, k.status);
        if (k.key) {
            EXPECT_EQ(r.failure().messageKey, QString::fromLatin1(*k.key));
        }
        EXPECT_FALSE(c.playlist());
        expectNoSecret(r.failure());
    }
    // Run once more outside the table for the wording: the message has to speak of the playlist,
    // as the one for a missing film speaks of the film.
    const auto notFound = [&] {
        server.setPlaylistFault(M3uFault::notFound);
        return await(makeClient().authenticate());
    }();
    EXPECT_TRUE(notFound.failure().message.contains(QStringLiteral("That playlist")));
    // Nothing here is logged above info.
    EXPECT_TRUE(entries(LogLevel::error, QStringLiteral("m3u.fetch")).empty());
}

// Closing twice must do no harm, and every call afterwards has to give the very same closed
// failure without touching the network. The count of all requests at the end covers playlist and
// guide together.
TEST_F(M3uClientTest, ClosedClientAnswersWithTheClosedFailure)
{
    server.setPlaylist(M3uServer::playlist(PlaylistShape{}));
    auto& c = makeClient();
    c.close();
    c.close();
    EXPECT_TRUE(c.isClosed());
    const auto r = await(c.authenticate());
    ASSERT_TRUE(r.isErr());
    EXPECT_EQ(r.failure(), Failures::closed());
    const auto list = await(c.downloadList(MediaKind::live, dir.filePath(QStringLiteral("l.gz")), {}));
    EXPECT_EQ(list.failure(), Failures::closed());
    // A guide that still has to be loaded cannot be: the closed failure, so that a stored one serves.
    const auto guide = await(c.fullEpg(QStringLiteral("x")));
    ASSERT_TRUE(guide.isErr());
    EXPECT_EQ(guide.failure(), Failures::closed());
    EXPECT_EQ(server.server().totalRequests(), 0);
}

TEST_F(M3uClientTest, StalledBodiesEndAsTimeOuts)
{
    PlaylistShape shape;
    shape.channels = 400;
    server.setPlaylist(M3uServer::playlist(shape));

    // No answer at all: 30 seconds for the answer to begin.
    server.setPlaylistFault(M3uFault::neverAnswer);
    auto& first = makeClient();
    auto signIn = launch(first.authenticate());
    // The request has to reach the server before the clock moves. Advanced too early, the time
    // would pass before the wait for the answer had begun, and the sign-in would go on waiting
    // with the clock standing still.
    ASSERT_TRUE(spinUntil([&] { return server.playlistRequests() == 1; }));
    // Both sides of the limit are checked: after 29,000 ms the sign-in is still running, and the
    // next 1,500 ms bring it to 30,500 ms, past the 30 seconds.
    clock.advance(29'000);
    clock.settle();
    EXPECT_FALSE(signIn->has_value());
    clock.advance(1'500);
    ASSERT_TRUE(spinUntil([&] { return signIn->has_value(); }));
    EXPECT_EQ((*signIn)->failure().kind, FailureKind::timeout);

    // Part of the body, then silence: the gap limit ends it.
    server.setPlaylistFault(M3uFault::stall);
    auto& second = makeClient();
    qint64 received = 0;
    auto download = launch(second.downloadList(MediaKind::live, dir.filePath(QStringLiteral("live.gz")),
                                               [&](qint64 r, std::optional<qint64>) { received = r; }));
    // Only once bytes have come does the limit for a gap in the body apply, in place of the one
    // for the beginning of the answer. The progress callback shows the moment.
    ASSERT_TRUE(spinUntil([&] { return received > 0; }));
    // One second short of the gap limit the download must still run. The next step of two seconds
    // lands one second past it, which has to end the download as a time-out.
    clock.advance(M3uClient::bodyGapTimeoutMs - 1'000);
    clock.settle();
    EXPECT_FALSE(download->has_value());
    clock.advance(2'000);
    ASSERT_TRUE(spinUntil([&] { return download->has_value(); }));
    ASSERT_TRUE((*download)->isErr());
    EXPECT_EQ((*download)->failure().kind, FailureKind::timeout);
    expectNoSecret((*download)->failure());
}

TEST_F(M3uClientTest, LiveListIsWrittenAsGzipJson)
{
    PlaylistShape shape;
    shape.channels = 50;
    server.setPlaylist(M3uServer::playlist(shape));
    // The same list has to come out whether the length is announced, missing, or the body arrives
    // in slow pieces. The client and the progress records are new in each round, but the file is
    // the same, so the later rounds also replace an existing list.
    for (const M3uFault fault : {M3uFault::none, M3uFault::noContentLength, M3uFault::slow}) {
        SCOPED_TRACE(int(fault));
        server.setPlaylistFault(fault);
        const QByteArray body = M3uServer::playlist(shape);
        // What the progress callback should report as the total. Without a Content-Length there is
        // no total to tell, and it must stay empty to the end rather than be guessed from the
        // bytes received.
        const std::optional<qint64> length = fault == M3uFault::noContentLength ? std::nullopt : std::optional<qint64>(body.size());
        // A body that ends with the close: Qt takes a close that comes before it has begun reading
        // the answer for a stale connection and quietly sends the request again. So the last byte
        // comes on its own once the rest is in, and the close only after it. A slow body is told
        // as it comes: its second half waits until the first has been told.
        const qint64 heldAt = fault == M3uFault::noContentLength ? body.size() - 1 : fault == M3uFault::slow ? body.size() / 2 : -1;
        server.holdPlaylistAfter(heldAt);
        auto& c = makeClient();
        // Neither folder exists in the first round, so the client has to create the whole path
        // before it writes.
        const QString file = dir.filePath(QStringLiteral("new/folder/live.json.gz"));
        std::vector<std::pair<qint64, std::optional<qint64>>> progress;
        const int before = server.playlistRequests();
        const auto download = launch(c.downloadList(MediaKind::live, file, [&](qint64 got, std::optional<qint64> total) {
            progress.emplace_back(got, total);
        }));
        // Only for the bodies held back. The wait is for a report of exactly the bytes sent so
        // far: a download that tells its progress just at the end would never give it, and this
        // wait would fail with the last figure told.
        if (heldAt >= 0) {
            ASSERT_TRUE(spinUntil([&] { return !progress.empty() && progress.back().first == heldAt; }, [&] {
                return "the progress of the " + std::to_string(heldAt) + " bytes sent before the held rest; told "
                    + (progress.empty() ? std::string("nothing") : std::to_string(progress.back().first));
            }));
            EXPECT_FALSE(download->has_value()) << "the download ended without the rest of its body";
            EXPECT_EQ(progress.back().second, length) << "the length is known part way";
            server.server().releaseHeld();
        }
        ASSERT_TRUE(spinUntil([&] { return download->has_value(); }, "the download to end"));
        const auto& r = **download;
        ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
        EXPECT_EQ(server.playlistRequests(), before + 1);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().first, body.size());
        EXPECT_EQ(progress.back().second, length);
        // Every report tells more than the one before.
        for (size_t i = 1; i < progress.size(); ++i)
            EXPECT_GT(progress[i].first, progress[i - 1].first) << "report " << i;

        const auto json = parseJson(readGzip(file).toStdString());
        ASSERT_TRUE(json && json->is_array());
        const auto& items = json->as_array();
        ASSERT_EQ(items.size(), 50u);
        // Item 7 is the eighth entry: names, addresses and tvg-ids count from 0, the channel
        // number from 1, hence "Channel 7" with num 8. Read back from the file it must equal the
        // channel held in memory, so that a stored list behaves like a fresh one.
        const auto back = Channel::fromJson(items[7]);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->name, "Channel 7");
        EXPECT_EQ(back->streamId, M3uServer::streamAddress(shape, 7));
        EXPECT_EQ(back->num, 8);
        EXPECT_EQ(back->epgChannelId, "ch7.example");
        EXPECT_EQ(*back, c.playlist()->channels[7]);
        EXPECT_EQ(c.liveStreamUrl(*back, StreamFormat::automatic).toString(), M3uServer::streamAddress(shape, 7));
    }
    // Films and series: an empty list, no request.
    const int before = server.playlistRequests();
    // The client of the last round is still in the fixture and is used on. The file has to hold a
    // real empty array: the reader of a list then finds valid JSON, and films need no special case
    // there.
    for (const MediaKind kind : {MediaKind::movie, MediaKind::series}) {
        const QString file = dir.filePath(QStringLiteral("empty.gz"));
        ASSERT_TRUE(await(client->downloadList(kind, file, {})).isOk());
        EXPECT_EQ(readGzip(file), "[]");
    }
    EXPECT_EQ(server.playlistRequests(), before);
}

TEST_F(M3uClientTest, UnwritableListFileIsAStorageFailure)
{
    server.setPlaylist(M3uServer::playlist(PlaylistShape{}));
    auto& c = makeClient();
    // A plain file stands where the path needs a folder, so the folder cannot be made and the list
    // cannot be written, whatever rights the test runs with. The download itself works, which is
    // why the failure must be one of storage and not of the network.
    QFile blocker(dir.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto r = await(c.downloadList(MediaKind::live, dir.filePath(QStringLiteral("plain-file/live.gz")), {}));
    ASSERT_TRUE(r.isErr());
    EXPECT_EQ(r.failure().kind, FailureKind::storage);
    EXPECT_EQ(entries(LogLevel::error, QStringLiteral("m3u.write")).size(), 1u);
}

// Channels on any network scheme the player opens, multicast ones included, survive the list
// file: read back, each still plays the address line of the playlist.
TEST_F(M3uClientTest, EveryNetworkAddressSurvivesTheListFile)
{
    const QStringList addresses{
        QStringLiteral("rtmp://h.example/app/a"), QStringLiteral("rtmpt://h.example:80/app/b"),
        QStringLiteral("rtmpe://h.example/app/c"), QStringLiteral("rtsp://h.example:554/d"),
        QStringLiteral("srt://h.example:9000?mode=caller"), QStringLiteral("mmsh://h.example/e"),
        QStringLiteral("mms://h.example/f"), QStringLiteral("udp://@239.0.0.1:1234"), QStringLiteral("rtp://@:1234"),
        QStringLiteral("http://h.example/live/u/p/1.ts"),
    };
    // Built by hand, since every entry needs a scheme of its own. The channels share one name and
    // have no id, so the address is all that tells them apart in the file.
    QByteArray text = "#EXTM3U\n";
    for (const QString& a : addresses)
        text += "#EXTINF:-1,Channel\n" + a.toUtf8() + "\n";
    server.setPlaylist(text);
    auto& c = makeClient();
    const QString file = dir.filePath(QStringLiteral("live.gz"));
    ASSERT_TRUE(await(c.downloadList(MediaKind::live, file, {})).isOk());
    EXPECT_EQ(c.playlist()->unusable, 0);
    const auto json = parseJson(readGzip(file).toStdString());
    ASSERT_TRUE(json && json->is_array());
    ASSERT_EQ(json->as_array().size(), size_t(addresses.size()));
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i].toStdString());
        const auto back = Channel::fromJson(json->as_array()[size_t(i)]);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->url, addresses[i]);
        EXPECT_EQ(c.liveStreamUrl(*back, StreamFormat::automatic).toString(), addresses[i]);
        EXPECT_EQ(c.liveStreamUrl(c.playlist()->channels[size_t(i)], StreamFormat::automatic).toString(), addresses[i]);
    }
}

TEST_F(M3uClientTest, StreamAddressesNeverPointAtLocalFiles)
{
    // Two entries with the same local logo, one with a local address and one with a multicast
    // address. The first is dropped and counted as unusable. The second stays, but without its
    // logo, so a local path is refused for pictures as well as for streams.
    server.setPlaylist("#EXTM3U\n#EXTINF:-1 tvg-logo=\"file:///etc/passwd\",Local\nfile:///home/user/video.ts\n"
                       "#EXTINF:-1 tvg-logo=\"file:///etc/passwd\",Remote\nudp://@239.1.1.1:1234\n");
    auto& c = makeClient();
    ASSERT_TRUE(await(c.authenticate()).isOk());
    ASSERT_EQ(c.playlist()->channels.size(), 1u);
    EXPECT_EQ(c.playlist()->unusable, 1);
    EXPECT_EQ(c.playlist()->channels[0].streamIcon, std::nullopt);
    EXPECT_EQ(c.liveStreamUrl(c.playlist()->channels[0], StreamFormat::automatic).toString(), "udp://@239.1.1.1:1234");
    // A stored channel whose identity is a local path gives no address at all.
    Channel stored;
    // This channel never went through the playlist reader, so the check made on reading does not
    // cover it. The address is checked again when it is asked for, and a refused one comes out
    // empty.
    stored.streamId = QStringLiteral("file:///etc/passwd");
    EXPECT_TRUE(c.liveStreamUrl(stored, StreamFormat::automatic).isEmpty());
}

TEST_F(M3uClientTest, GuideIsLoadedOnceAndMappedToStreams)
{
    // Two channels share a tvg-id: both get its programmes.
    serveWithGuide(4, 6);
    PlaylistShape shape;
    shape.channels = 4;
    shape.headerGuide = server.guideUrl().toString();
    QByteArray playlist = M3uServer::playlist(shape);
    // Two more entries behind the four: one repeats the tvg-id of channel 1 under another address,
    // the other has no tvg-id. That makes six channels, five of which the guide can cover.
    playlist += "#EXTINF:-1 tvg-id=\"ch1.example\",Channel 1 again\nhttp://streams.example/again.ts\n"
                "#EXTINF:-1,No guide\nhttp://streams.example/none.ts\n";
    server.setPlaylist(playlist);
    auto& c = makeClient();
    ASSERT_TRUE(await(c.authenticate()).isOk());

    const auto full = await(c.fullEpg(M3uServer::streamAddress(shape, 1)));
    ASSERT_TRUE(full.isOk());
    ASSERT_EQ(full.value().programmes().size(), 6u);
    EXPECT_EQ(full.value().programmes()[0].title, "ch1.example show 0");
    EXPECT_EQ(full.value().programmes()[0].description, "About show 0.");
    const auto again = await(c.fullEpg(QStringLiteral("http://streams.example/again.ts")));
    // Programmes are kept by guide id and looked up by stream, so the second stream with that id
    // gets an equal guide. A channel without an id and a stream the playlist does not know are no
    // failures: both get an empty guide.
    EXPECT_EQ(again.value(), full.value());
    EXPECT_TRUE(await(c.fullEpg(QStringLiteral("http://streams.example/none.ts"))).value().isEmpty());
    EXPECT_TRUE(await(c.shortEpg(QStringLiteral("unknown"))).value().isEmpty());
    EXPECT_EQ(server.guideRequests(), 1);
    EXPECT_EQ(server.playlistRequests(), 1);

    const auto infos = entries(LogLevel::info, QStringLiteral("m3u.epg"));
    ASSERT_EQ(infos.size(), 1u);
    // Of the guide's 30 programmes, 4 * 6 = 24 belong to the playlist. The channel count is that
    // of playlist entries and not of ids, so the shared tvg-id counts twice: 5 of 6.
    EXPECT_EQ(infos[0].message, "guide: 24 of 30 programmes cover 5 of 6 channels");
    EXPECT_EQ(server.server().requests().last().header("User-Agent"), "VLC/3.0.20 LibVLC/3.0.20");
    expectNoSecret();
}

TEST_F(M3uClientTest, GuidesAreJudgedByTheirFirstBytes)
{
    struct Case {
        bool gzip;
        QByteArray type;
        M3uFault fault;
    };
    const Case cases[] = {
        {true, "application/xml", M3uFault::none},             // compressed under a plain name
        {false, "application/gzip", M3uFault::none},           // plain under a compressed type
        {true, "application/octet-stream", M3uFault::noContentLength}, // read on the worker
        {false, "text/xml", M3uFault::noContentLength},
        {true, "application/xml", M3uFault::slow},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type.toStdString() + (k.gzip ? " gzip" : " plain"));
        // Sets up the playlist that names the guide. The guide it also sets is replaced below by
        // one with the same ids, this time with the compression and the content type of the case.
        serveWithGuide(3, 5);
        GuideShape g;
        g.channels = {QStringLiteral("ch0.example"), QStringLiteral("ch1.example"), QStringLiteral("ch2.example")};
        g.perChannel = 5;
        g.startMs = clock.nowMs() - 3 * 60 * kMinute;
        server.setGuide(M3uServer::guide(g), k.gzip, k.type);
        server.setGuideFault(k.fault);
        auto& c = makeClient();
        // Addresses count from 1000, so 1002 is the third channel and its programmes are those of
        // "ch2.example". The last title is checked too: a body read only in part would lack it.
        const auto r = await(c.fullEpg(QStringLiteral("http://streams.example/live/u/p/1002.ts")));
        ASSERT_TRUE(r.isOk());
        ASSERT_EQ(r.value().programmes().size(), 5u);
        EXPECT_EQ(r.value().programmes()[4].title, "ch2.example show 4");
    }
}

TEST_F(M3uClientTest, LargeGuideReadOnTheWorkerKeepsOnlyTheWindow)
{
    // About 6 MB without a length: read on the worker, piece by piece.
    PlaylistShape shape;
    shape.channels = 3;
    shape.headerGuide = server.guideUrl().toString();
    server.setPlaylist(M3uServer::playlist(shape));
    GuideShape g;
    g.channels = {QStringLiteral("ch0.example"), QStringLiteral("ch1.example"), QStringLiteral("ch2.example")};
    for (int i = 0; i < 300; ++i)
        g.extraChannels << QStringLiteral("extra%1.example").arg(i);
    // Hourly programmes on whole hours from the clock's now. The number of each tells its start:
    // number n begins at n - 48 hours, so 42 begins six hours back and 95 begins 47 hours ahead.
    g.perChannel = 96; // 4 days of hours, starting 2 days back
    g.startMs = clock.nowMs() - 48 * 60 * kMinute;
    const QByteArray xml = M3uServer::guide(g);
    // Makes sure that the guide stays as large as the test needs if the generator's output ever
    // gets shorter. Otherwise the test would go on passing without trying a large one.
    ASSERT_GT(xml.size(), 4 * 1024 * 1024);
    server.setGuide(xml, true);
    server.setGuideFault(M3uFault::noContentLength);
    auto& c = makeClient();
    const auto r = await(c.fullEpg(M3uServer::streamAddress(shape, 0)));
    ASSERT_TRUE(r.isOk());
    // Six hours back (the one running then included) to 48 hours ahead.
    const auto& list = r.value().programmes();
    ASSERT_FALSE(list.empty());
    // The window keeps numbers 42 to 95, which is 54. Number 41 ends exactly six hours back and is
    // out, as an end has to lie after that moment; number 96 would begin at 48 hours and does not
    // exist. Three channels give the 162 in the log line, out of 303 * 96 read.
    EXPECT_EQ(list.size(), 54u);
    EXPECT_GT(list.front().end, LocalDateTime::now(clock).addMs(-6 * 60 * kMinute));
    EXPECT_LT(list.back().start, LocalDateTime::now(clock).addMs(48 * 60 * kMinute));
    const auto infos = entries(LogLevel::info, QStringLiteral("m3u.epg"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].message, QStringLiteral("guide: 162 of %1 programmes cover 3 of 3 channels").arg(303 * 96));
}

TEST_F(M3uClientTest, LargeCompressedGuideAtFullSpeedLeavesTheLoopRunning)
{
    // Several megabytes of hardly compressible guide at loopback speed: the reader falls behind
    // and the transfer is held back, while this thread's event loop goes on turning.
    PlaylistShape shape;
    shape.channels = 3;
    shape.headerGuide = server.guideUrl().toString();
    server.setPlaylist(M3uServer::playlist(shape));
    // XMLTV writes times as digits followed by an offset. The digits are made in UTC, so "+0000"
    // is the right offset whatever time zone the machine is in.
    auto stamp = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + " +0000";
    };
    auto programme = [&](const QByteArray& channel, qint64 startMs, const QByteArray& title, const QByteArray& desc) {
        return "<programme start=\"" + stamp(startMs) + "\" stop=\"" + stamp(startMs + 60 * kMinute) + "\" channel=\"" + channel
            + "\"><title>" + title + "</title><desc>" + desc + "</desc></programme>\n";
    };
    const qint64 first = clock.nowMs() - 48 * 60 * kMinute;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    // The bulk: 1500 channels of 10 programmes, none of them in the playlist. Each description is
    // noise of its own seed, as repeated text would compress to almost nothing and leave no
    // transfer worth holding back.
    for (int e = 0; e < 1500; ++e)
        for (int i = 0; i < 10; ++i)
            xml += programme("extra" + QByteArray::number(e) + ".example", first + i * 60 * kMinute, "Other",
                             noiseBytes(quint32(e * 10 + i), 420).toBase64());
    // The channels of the playlist come last, so their programmes are found only if the reader
    // gets through all the bulk before them. A transfer held back and never taken up again would
    // lose them.
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 96; ++i)
            xml += programme("ch" + QByteArray::number(ch) + ".example", first + i * 60 * kMinute,
                             "Show " + QByteArray::number(i), "About show " + QByteArray::number(i));
    xml += "</tv>\n";
    server.setGuide(xml, true);
    // More than three times what the queue may hold, measured on the compressed bytes that travel.
    // The body can then not simply sit in the queue as a whole, and the transfer has to wait for
    // the reader.
    ASSERT_GT(gzipCompress(xml).size(), 3 * XmltvFeed::queueLimit);

    // The timer fires on this thread's event loop, so a tick counted during the load shows that
    // the loop was not blocked by the reading. The bound is only "more than none", since how many
    // fit in depends on the machine.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    auto& c = makeClient();
    const auto r = await(c.fullEpg(M3uServer::streamAddress(shape, 1)));
    timer.stop();
    EXPECT_GT(ticks, 0);
    ASSERT_TRUE(r.isOk());
    const auto& list = r.value().programmes();
    ASSERT_EQ(list.size(), 54u);
    // The first kept programme starts at 42 - 48 = -6 hours and is still running at the edge of
    // the window, the last at 95 - 48 = 47 hours. The total in the log line is the 15,000 of the
    // bulk and 3 * 96 of the playlist's channels.
    EXPECT_EQ(list.front().title, "Show 42");
    EXPECT_EQ(list.front().description, "About show 42");
    EXPECT_EQ(list.back().title, "Show 95");
    const auto infos = entries(LogLevel::info, QStringLiteral("m3u.epg"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].message, QStringLiteral("guide: 162 of %1 programmes cover 3 of 3 channels").arg(15000 + 3 * 96));
}

TEST_F(M3uClientTest, ConcurrentGuideRequestsShareOneLoad)
{
    serveWithGuide();
    // The server takes the request but keeps the answer back, so all ten calls below are certain
    // to be made while the one load is under way. With a quick answer the later ones might just
    // find the guide loaded.
    server.setGuideFault(M3uFault::hold);
    auto& c = makeClient();
    ASSERT_TRUE(await(c.authenticate()).isOk());
    // The outer optional stays empty while a call runs and is filled when it ends, so has_value()
    // tells whether it is done, not whether it succeeded.
    std::vector<std::shared_ptr<std::optional<Result<ChannelGuide>>>> waiting;
    // Short and full guides alternate, since both have to join the same load. The sign-in above
    // has already fetched the playlist, so the guide is the only request that can be held.
    for (int i = 0; i < 10; ++i)
        waiting.push_back(launch(i % 2 ? c.fullEpg(QStringLiteral("http://streams.example/live/u/p/1000.ts"))
                                       : c.shortEpg(QStringLiteral("http://streams.example/live/u/p/1000.ts"))));
    ASSERT_TRUE(spinUntil([&] { return server.server().heldCount() == 1; }));
    for (const auto& w : waiting)
        EXPECT_FALSE(w->has_value());
    server.server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(waiting.begin(), waiting.end(), [](const auto& w) { return w->has_value(); });
    }));
    for (const auto& w : waiting)
        EXPECT_FALSE((*w)->value().isEmpty());
    EXPECT_EQ(server.guideRequests(), 1);
}

TEST_F(M3uClientTest, ShortGuideSkipsEndedProgrammes)
{
    // Six hourly programmes, three of them over; then three of which two are over.
    serveWithGuide(1, 6, -3 * 60 * kMinute - 1);
    auto& c = makeClient();
    const QString stream = QStringLiteral("http://streams.example/live/u/p/1000.ts");
    // The start is three hours and 1 ms back, so the third programme ended 1 ms ago and the fourth
    // has been running for 1 ms. The short guide begins with that one, show 3, and leaves the full
    // guide untouched at six.
    const auto shortGuide = await(c.shortEpg(stream));
    ASSERT_EQ(shortGuide.value().programmes().size(), 3u);
    EXPECT_EQ(shortGuide.value().programmes()[0].title, "ch0.example show 3");
    EXPECT_EQ(await(c.fullEpg(stream)).value().programmes().size(), 6u);

    // Now skipping the two that are over would leave a single programme. The short guide then
    // gives all three instead, beginning with show 0, so that a channel whose guide is running out
    // does not look almost empty. A new client is needed, as the old one keeps the guide it has
    // loaded.
    serveWithGuide(1, 3, -2 * 60 * kMinute - 1);
    auto& other = makeClient();
    const auto few = await(other.shortEpg(stream));
    ASSERT_EQ(few.value().programmes().size(), 3u);
    EXPECT_EQ(few.value().programmes()[0].title, "ch0.example show 0");
}

TEST_F(M3uClientTest, GuideAddressOfTheProfileComesFirst)
{
    serveWithGuide();
    // The header names an address nobody serves; the profile's address wins.
    PlaylistShape shape;
    shape.channels = 4;
    // The path has no guide behind it but lies on the same server, so a request for it would be
    // counted. That count staying at 0 shows that the header's address is not even tried when the
    // profile has one.
    shape.headerGuide = server.server().url(QStringLiteral("/elsewhere.xml")).toString();
    server.setPlaylist(M3uServer::playlist(shape));
    auto& c = makeClient(profile(server.guideUrl()));
    const auto r = await(c.fullEpg(M3uServer::streamAddress(shape, 2)));
    EXPECT_EQ(r.value().programmes().size(), 6u);
    EXPECT_EQ(server.server().requestCount(QStringLiteral("/elsewhere.xml")), 0);
    EXPECT_EQ(server.guideRequests(), 1);
    // Fetched on demand when no playlist was held.
    EXPECT_EQ(server.playlistRequests(), 1);
}

TEST_F(M3uClientTest, PlaylistsWithoutAGuideGiveAnEmptyOneForGood)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
    };
    const QString stream = QStringLiteral("http://streams.example/live/u/p/1000.ts");
    // Two ways to have no guide: the playlist names none, or it names one but no channel has an id
    // to match it by. In the second case the guide must not be downloaded at all, since nothing in
    // it could be used.
    const Case cases[] = {
        {"no guide address", [&] { server.setPlaylist(M3uServer::playlist(PlaylistShape{})); }, QString()},
        {"no tvg-id",
         [&] {
             PlaylistShape shape;
             shape.withoutTvgId = shape.channels;
             shape.headerGuide = server.guideUrl().toString();
             server.setPlaylist(M3uServer::playlist(shape));
         },
         QStringLiteral("the playlist carries no tvg-id, so no guide")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log().clear();
        k.arrange();
        // The server and its counters go on from case to case, so the count is taken as a
        // difference. The guide needs no such care, as it must stay at 0 requests throughout.
        const int playlistsBefore = server.playlistRequests();
        auto& c = makeClient();
        // Each round moves the clock on by the longest back-off. Were the missing guide treated as
        // a failed load, the next round would fetch something again; one playlist request for all
        // three rounds shows that the empty answer is final.
        for (int i = 0; i < 3; ++i) {
            const auto r = await(i == 1 ? c.shortEpg(stream) : c.fullEpg(stream));
            ASSERT_TRUE(r.isOk());
            EXPECT_TRUE(r.value().isEmpty());
            clock.advance(M3uClient::guideRetryLongestMs);
        }
        EXPECT_EQ(server.guideRequests(), 0);
        EXPECT_EQ(server.playlistRequests(), playlistsBefore + 1);
        if (!k.message.isEmpty()) {
            const auto logged = entries(LogLevel::info, QStringLiteral("m3u.epg"));
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].message, k.message);
        }
    }
}

// Whatever spoils one guide download, the requests answer with a failure (so that a stored guide
// serves), the guide is not asked for again within the back-off, and the first request after it
// loads the guide the server gives by then.
TEST_F(M3uClientTest, AFailedGuideIsAFailureAndIsLoadedAgainAfterABackOff)
{
    struct Case {
        const char* name;
        std::function<void()> spoil; // the next guide download only
        LogLevel level;
        QString message;
    };
    // The cases that spoil the body write here, and the lambdas hold it by reference. It therefore
    // has to be declared before the table and to outlive it.
    QByteArray spoilt; // a guide body served once in place of the real one
    // Most faults are set for one request. A dropped connection needs three, as Qt may send the
    // request twice more and would get a good answer on the second try; the redirect loop gets
    // 100, so that every hop meets another redirect. Only the two answers with a status have their
    // log text fixed.
    const Case cases[] = {
        {"404", [&] { server.failNextGuides(M3uFault::notFound); }, LogLevel::warn, QStringLiteral("guide returned 404")},
        {"503", [&] { server.failNextGuides(M3uFault::serverError); }, LogLevel::warn, QStringLiteral("guide returned 503")},
        {"web page", [&] { server.failNextGuides(M3uFault::html); }, LogLevel::error, QString()},
        {"garbage", [&] { server.failNextGuides(M3uFault::garbage); }, LogLevel::error, QString()},
        {"cut", [&] { server.failNextGuides(M3uFault::cut); }, LogLevel::error, QString()},
        {"dropped", [&] { server.failNextGuides(M3uFault::drop, 3); }, LogLevel::error, QString()},
        {"redirect loop", [&] { server.failNextGuides(M3uFault::redirectLoop, 100); }, LogLevel::error, QString()},
        {"malformed", [&] { spoilt = "<?xml version=\"1.0\"?><tv><programme channel=\"ch0.example\"><title>x</tv>"; },
         LogLevel::error, QString()},
        {"cut short gzip",
         [&] {
             GuideShape g;
             g.channels = {QStringLiteral("ch0.example")};
             g.startMs = clock.nowMs();
             // Gzip ends with 8 bytes of checksum and length. Cutting 20 takes those and the last
             // 12 bytes of the compressed data, so the stream itself stops early and not just its
             // check.
             spoilt = gzipCompress(M3uServer::guide(g)).chopped(20);
         },
         LogLevel::error, QString()},
        {"empty body", [&] { spoilt = QByteArray(""); }, LogLevel::error, QString()},
    };
    const QString stream = QStringLiteral("http://streams.example/live/u/p/1000.ts");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log().clear();
        serveWithGuide();
        spoilt = QByteArray();
        k.spoil();
        // Null and empty differ here: a null array means that the case set no body, while
        // QByteArray("") is empty but not null and is served as an empty guide. A test with
        // isEmpty() would skip that last case.
        if (!spoilt.isNull())
            server.setGuide(spoilt);
        auto& c = makeClient();
        const int before = server.guideRequests();

        const auto failed = await(c.fullEpg(stream));
        // Qt resends a dropped request up to twice on its own: faults it did not use are forgotten.
        server.setGuideFault(M3uFault::none);
        ASSERT_TRUE(failed.isErr());
        const int afterFirst = server.guideRequests();
        // Not an exact count, because a dropped request may have been sent again. From here on the
        // count is compared with this figure, so the resends do not disturb the later checks.
        EXPECT_GT(afterFirst, before);
        const auto logged = entries(k.level, QStringLiteral("m3u.epg"));
        ASSERT_EQ(logged.size(), 1u);
        if (!k.message.isEmpty())
            EXPECT_EQ(logged[0].message, k.message);
        expectNoSecret(failed.failure());

        // The server mends at once, but within the back-off nobody asks it.
        serveWithGuide();
        server.setGuideFault(M3uFault::none);
        // One second before the back-off ends. Both kinds of guide must repeat the failure without
        // a request, even though the server would give a good guide by now.
        clock.advance(M3uClient::guideRetryFirstMs - 1'000);
        EXPECT_TRUE(await(c.shortEpg(stream)).isErr());
        EXPECT_TRUE(await(c.fullEpg(stream)).isErr());
        EXPECT_EQ(server.guideRequests(), afterFirst);

        // Brings the time since the failure to exactly guideRetryFirstMs, so the back-off is over
        // at its end and not only after it. One request more, and the same client has its guide.
        clock.advance(1'000);
        const auto loaded = await(c.fullEpg(stream));
        ASSERT_TRUE(loaded.isOk());
        EXPECT_EQ(loaded.value().programmes().size(), 6u);
        EXPECT_EQ(server.guideRequests(), afterFirst + 1);
        // Kept from then on.
        clock.advance(M3uClient::guideRetryLongestMs);
        EXPECT_EQ(await(c.fullEpg(stream)).value().programmes().size(), 6u);
        EXPECT_EQ(server.guideRequests(), afterFirst + 1);
    }
}

TEST_F(M3uClientTest, TheBackOffGrowsWithEveryFailureInARow)
{
    serveWithGuide();
    server.setGuideFault(M3uFault::serverError);
    auto& c = makeClient();
    const QString stream = QStringLiteral("http://streams.example/live/u/p/1000.ts");
    ASSERT_TRUE(await(c.fullEpg(stream)).isErr());
    EXPECT_EQ(server.guideRequests(), 1);
    // Mirrors the wait the client should keep. Every round checks both edges: at wait - 1 ms
    // nothing is asked, 1 ms later one request goes out, fails again and doubles the wait up to
    // the longest.
    qint64 wait = M3uClient::guideRetryFirstMs;
    for (int failures = 2; failures <= 8; ++failures) {
        clock.advance(wait - 1);
        // The answer within the back-off is a failure too, but it must not count as a new one: if
        // it restarted or doubled the wait, the request expected 1 ms later would not come.
        ASSERT_TRUE(await(c.fullEpg(stream)).isErr());
        EXPECT_EQ(server.guideRequests(), failures - 1) << "asked again before the back-off of " << wait << " ms ended";
        clock.advance(1);
        ASSERT_TRUE(await(c.fullEpg(stream)).isErr());
        EXPECT_EQ(server.guideRequests(), failures);
        wait = std::min(wait * 2, M3uClient::guideRetryLongestMs);
    }
    // Shows that eight failures are enough to reach the longest wait. If the limits were changed
    // so that they are not, the rounds above would no longer try the cap.
    EXPECT_EQ(wait, M3uClient::guideRetryLongestMs);
}

// The network layer ends a refused answer itself; the client must not end it a second time.
TEST_F(M3uClientTest, ARefusedGuideIsEndedOnlyOnce)
{
    // Static because Qt takes the message handler as a plain function pointer: the lambda cannot
    // capture anything, and a static needs no capture. It is cleared as it would outlast one run
    // of the test in a repeated run.
    static QStringList qtMessages;
    qtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        qtMessages << text;
    });
    const QString stream = QStringLiteral("http://streams.example/live/u/p/1000.ts");
    // Between installing the handler and putting the old one back there are only EXPECT checks. An
    // ASSERT would return from the test and leave this handler in place for all tests after it.
    for (const M3uFault fault : {M3uFault::notFound, M3uFault::serverError, M3uFault::forbidden}) {
        serveWithGuide();
        server.setGuideFault(fault);
        auto& c = makeClient();
        EXPECT_TRUE(await(c.fullEpg(stream)).isErr());
        // The condition is never met on purpose: this only keeps the event loop running for a
        // short while, so that a message Qt gives after the answer is still caught.
        spinUntil([] { return false; }, 50);
    }
    qInstallMessageHandler(previous);
    // Qt warns of an "Internal problem" when a reply is given an error a second time. The texts
    // are checked after the old handler is back, so a failed check is reported in the usual way.
    for (const QString& text : qtMessages)
        EXPECT_FALSE(text.contains(QStringLiteral("Internal problem"))) << text.toStdString();
}

TEST_F(M3uClientTest, StalledGuideEndsAsATimeOut)
{
    // Forty channels of twenty programmes make a body long enough to stop part way. The sign-in
    // comes first, so that no wait of a playlist download is mixed with those of the guide.
    serveWithGuide(40, 20);
    server.setGuideFault(M3uFault::stall);
    auto& c = makeClient();
    ASSERT_TRUE(await(c.authenticate()).isOk());
    const QString stream = QStringLiteral("http://streams.example/live/u/p/1000.ts");
    auto first = launch(c.fullEpg(stream));
    ASSERT_TRUE(spinUntil([&] { return server.guideRequests() == 1; }));
    // Let the answer begin: until then only the longer wait for it runs, and the advance below
    // would end nothing. Once it has, the gap wait is the one timer left.
    ASSERT_TRUE(spinUntil([&] { return clock.nextDueInMs() == M3uClient::bodyGapTimeoutMs; }, 60'000));
    clock.advance(M3uClient::bodyGapTimeoutMs + 1'000);
    ASSERT_TRUE(spinUntil([&] { return first->has_value(); }));
    ASSERT_TRUE((*first)->isErr());
    EXPECT_EQ((*first)->failure().kind, FailureKind::timeout);
    const auto errors = entries(LogLevel::error, QStringLiteral("m3u.epg"));
    // One line for the whole time-out, and it has to name the limit that was passed, so that a log
    // tells a stalled body from a server that never answered.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].message.contains(QStringLiteral("40000 ms"))) << errors[0].message.toStdString();
    // Later requests within the back-off answer at once with the failure.
    EXPECT_TRUE(await(c.fullEpg(stream)).isErr());
    EXPECT_EQ(server.guideRequests(), 1);
    expectNoSecret();
}

TEST_F(M3uClientTest, GuideFetchesNoExternalEntities)
{
    PlaylistShape shape;
    shape.channels = 1;
    shape.headerGuide = server.guideUrl().toString();
    server.setPlaylist(M3uServer::playlist(shape));
    // Both addresses point back to the loopback server, where a fetch would be counted. One is the
    // external part of the DTD, the other an entity used inside a title, as a parser may load
    // either on its own.
    const QByteArray dtd = server.server().url(QStringLiteral("/evil.dtd")).toEncoded();
    const QByteArray entity = server.server().url(QStringLiteral("/entity.txt")).toEncoded();
    server.setGuide("<?xml version=\"1.0\"?>\n<!DOCTYPE tv SYSTEM \"" + dtd + "\" [<!ENTITY ext SYSTEM \"" + entity
                    + "\">]>\n<tv><programme channel=\"ch0.example\" start=\"20231114220000 +0000\" stop=\"20231114230000 +0000\">"
                      "<title>A &ext; B</title></programme></tv>");
    auto& c = makeClient();
    (void)await(c.fullEpg(M3uServer::streamAddress(shape, 0)));
    // Shows that the guide was really fetched, without which the two zeros below would mean
    // nothing. Whether such a guide is taken or refused is left open: its result is dropped above.
    EXPECT_EQ(server.guideRequests(), 1);
    EXPECT_EQ(server.server().requestCount(QStringLiteral("/evil.dtd")), 0);
    EXPECT_EQ(server.server().requestCount(QStringLiteral("/entity.txt")), 0);
}

TEST_F(M3uClientTest, ClientForMakesTheClientOfTheProfileKind)
{
    Profile m3u = profile();
    auto made = clientFor(m3u, clock);
    ASSERT_NE(dynamic_cast<M3uClient*>(made.get()), nullptr);
    EXPECT_EQ(made->profile(), m3u);
    EXPECT_FALSE(made->hasVod());

    // Only the kind differs from the profile before, so the choice of the client cannot rest on
    // the address or on anything else in it.
    Profile xtream = m3u;
    xtream.kind = PlaylistKind::xtream;
    auto other = clientFor(xtream, clock);
    ASSERT_NE(dynamic_cast<XtreamClient*>(other.get()), nullptr);
    EXPECT_EQ(other->profile(), xtream);
    EXPECT_TRUE(other->hasVod());
    // Gives a request queued while a client was made the chance to go out. Making a client must
    // cost nothing on the network; only its calls may.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.server().totalRequests(), 0);
}

TEST_F(M3uClientTest, LargePlaylistIsReadOnAWorker)
{
    PlaylistShape shape;
    shape.channels = 30'000;
    shape.groups = 40;
    const QByteArray text = M3uServer::playlist(shape);
    // Keeps the playlist above the size this test is about, should the generator write shorter
    // lines one day.
    ASSERT_GT(text.size(), 4 * 1024 * 1024);
    server.setPlaylist(text);
    auto& c = makeClient();
    const auto r = await(c.categories(MediaKind::live));
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().size(), 40u);
    ASSERT_EQ(c.playlist()->channels.size(), 30'000u);
    // The last channel is checked as well as the number of them, since a list cut or put together
    // in the wrong order would show there. Its index is 29,999 while its number, counted from 1,
    // is 30,000.
    EXPECT_EQ(c.playlist()->channels.back().streamId, M3uServer::streamAddress(shape, 29'999));
    EXPECT_EQ(c.playlist()->channels.back().num, 30'000);
}

TEST_F(M3uClientTest, OneDownloadAndOneReadPerSignInAndLoad)
{
    PlaylistShape shape;
    shape.channels = 30;
    server.setPlaylist(M3uServer::playlist(shape));
    const QString file = dir.filePath(QStringLiteral("live.gz"));
    auto reads = [&] { return entries(LogLevel::info, QStringLiteral("m3u")).size(); };

    // The playlist form's check, then the session's sign-in and the catalogue's load.
    auto form = std::make_unique<M3uClient>(profile(), clock);
    ASSERT_TRUE(await(form->authenticate()).isOk());
    form->close();
    auto& session = makeClient();
    ASSERT_TRUE(await(session.authenticate()).isOk());
    ASSERT_TRUE(await(session.downloadList(MediaKind::live, file, {})).isOk());
    // One download serves three steps: the form's sign-in fetches, the session's sign-in takes
    // over what the closed client has read, and the load of the list uses that same read.
    EXPECT_EQ(server.playlistRequests(), 1);
    EXPECT_EQ(reads(), 2u); // "read 30 channels ..." once, and the hand-over
    EXPECT_EQ(entries(LogLevel::info, QStringLiteral("m3u"))[0].message, QStringLiteral("read 30 channels in 3 groups"));
    const auto json = parseJson(readGzip(file).toStdString());
    ASSERT_TRUE(json && json->is_array());
    EXPECT_EQ(json->as_array().size(), 30u);

    // A later load (a refresh) downloads again.
    ASSERT_TRUE(await(session.downloadList(MediaKind::live, file, {})).isOk());
    EXPECT_EQ(server.playlistRequests(), 2);
    form.reset();

    // What was read at a sign-in long ago is not the list of a load now.
    auto& later = makeClient();
    ASSERT_TRUE(await(later.authenticate()).isOk());
    // The form's client was reset and the session's was replaced by makeClient(), so nobody is
    // left to take a playlist over from and this sign-in has to download.
    EXPECT_EQ(server.playlistRequests(), 3); // the closed clients that held a playlist are gone
    // One millisecond past the time a read counts as fresh. The client still holds its playlist,
    // but a load must not pass it off as the current list, so a fourth request follows.
    clock.advance(M3uClient::freshReadMs + 1);
    ASSERT_TRUE(await(later.downloadList(MediaKind::live, file, {})).isOk());
    EXPECT_EQ(server.playlistRequests(), 4);

    // Another source is never served another's playlist.
    auto other = std::make_unique<M3uClient>(profile(), clock);
    ASSERT_TRUE(await(other->authenticate()).isOk());
    other->close();
    Profile agent = profile();
    agent.userAgent = QStringLiteral("OtherBox/1");
    auto& withAgent = makeClient(agent);
    ASSERT_TRUE(await(withAgent.authenticate()).isOk());
    // The fifth request is the sign-in of the other client, which downloads although the one
    // before it, still open, has just read the same playlist. The sixth is this one's: the closed
    // client is there and its read is fresh, but it was made with another user agent, for which a
    // server may answer differently.
    EXPECT_EQ(server.playlistRequests(), 6);
}

TEST_F(M3uClientTest, APlaylistMustKeepMovingButNeedNotBeFast)
{
    PlaylistShape shape;
    shape.channels = 2000;
    const QByteArray body = M3uServer::playlist(shape);
    bool drip = true;
    // Replaces the server's own answer for the playlist. The variable is read at each request, so
    // one route serves both speeds.
    server.server().route(QStringLiteral("/get.php"), [&](const LoopbackRequest&) {
        LoopbackReply r = LoopbackReply::text(200, body, "audio/x-mpegurl");
        r.chunkSize = drip ? 1 : 4096; // a byte now and then, never a silence as long as the gap limit
        r.chunkDelayMs = drip ? 5 : 10;
        return r;
    });
    // The clock moves with what arrives: a byte each 10 s, or 4 KiB each 30 s (a slow line: the
    // playlist takes far longer than any deadline would have allowed).
    for (const qint64 stepMs : {10'000, 30'000}) {
        drip = stepMs == 10'000;
        SCOPED_TRACE(drip ? "drip" : "slow line");
        auto& c = makeClient();
        qint64 received = 0;
        auto download = launch(c.downloadList(MediaKind::live, dir.filePath(QStringLiteral("live.gz")),
                                              [&](qint64 r, std::optional<qint64>) { received = r; }));
        // Time is taken from the manual clock. The three hours in the loop are a last bound, so a
        // download that never ends fails the check below and does not hang the run.
        const qint64 start = clock.nowMs();
        while (!download->has_value() && clock.nowMs() - start < 3 * 60 * kMinute) {
            const qint64 before = received;
            ASSERT_TRUE(spinUntil([&] { return received > before || download->has_value(); },
                                  [&] { return QStringLiteral("a piece after %1 bytes").arg(received); }));
            // Advances in step with the bytes that came: 2048 bytes on the slow line are worth
            // 15,000 ms, one byte of the drip 10,000. Several pieces read at once are capped at
            // one step, as a longer jump could pass the gap limit and end the download for the
            // wrong reason.
            if (!download->has_value())
                clock.advance(std::min(stepMs, (received - before) * stepMs / (drip ? 1 : 4096)));
        }
        ASSERT_TRUE(download->has_value()) << "still running after " << received << " bytes";
        if (drip) {
            ASSERT_TRUE((*download)->isErr());
            EXPECT_EQ((*download)->failure().kind, FailureKind::timeout);
            // The clock moves in whole steps, so the end may be noticed up to one step after the
            // window has closed. Fewer bytes than the body has show that the rate ended it and not
            // the end of the data.
            EXPECT_LE(clock.nowMs() - start, HttpClient::movingWindowMs + stepMs);
            EXPECT_LT(received, body.size());
        } else {
            ASSERT_TRUE((*download)->isOk()) << (*download)->toString().toStdString();
            EXPECT_EQ(received, body.size());
            ASSERT_TRUE(c.playlist());
            EXPECT_EQ(c.playlist()->channels.size(), 2000u);
        }
    }
}

TEST_F(M3uClientTest, AGuideThatDripsFailsWithinTheRateWindow)
{
    serveWithGuide();
    GuideShape g;
    g.channels = {QStringLiteral("ch0.example")};
    // Only the length matters here: 400 programmes sent byte by byte last far longer than the
    // window that must end them.
    g.perChannel = 400;
    g.startMs = clock.nowMs();
    const QByteArray body = M3uServer::guide(g);
    server.server().route(QStringLiteral("/xmltv.php"), [&](const LoopbackRequest&) {
        LoopbackReply r = LoopbackReply::text(200, body, "application/xml");
        r.chunkSize = 1; // a byte now and then, never a silence as long as the gap limit
        r.chunkDelayMs = 5;
        return r;
    });
    auto& c = makeClient();
    auto guide = launch(c.fullEpg(QStringLiteral("http://streams.example/live/u/p/1000.ts")));
    ASSERT_TRUE(spinUntil([&] { return server.server().requestCount(QStringLiteral("/xmltv.php")) > 0 || guide->has_value(); },
                          [] { return QStringLiteral("the guide to be asked for"); }));
    // The clock runs 5 s for every 20 ms here, while a byte comes each 5 ms: well under 1 KiB a
    // minute. The window starts at the head, which a busy machine may hand over some ticks late:
    // the bound allows for that and still lies far below the half hour the drip would last.
    const qint64 start = clock.nowMs();
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        // Stops the clock after half an hour of its own time. A guide that is not ended by its
        // rate then leaves the wait below to run out, with no later time limit to end it by
        // chance.
        if (clock.nowMs() - start < 30 * kMinute)
            clock.advance(5'000);
    });
    ticks.start(20);
    ASSERT_TRUE(spinUntil([&] { return guide->has_value(); }, [] { return QStringLiteral("the dripping guide to end"); }));
    ticks.stop();
    ASSERT_TRUE((*guide)->isErr());
    EXPECT_EQ((*guide)->failure().kind, FailureKind::timeout);
    EXPECT_LE(clock.nowMs() - start, 2 * HttpClient::movingWindowMs);
}

TEST_F(M3uClientTest, APlaylistAnnouncedPastItsBoundIsNotTaken)
{
    // Failing before a byte of it is held; one that grows past the bound without announcing it
    // ends there the same way (the helper's bound, tested with the helper).
    server.server().route(QStringLiteral("/get.php"), [](const LoopbackRequest&) {
        LoopbackReply r = LoopbackReply::text(200, "#EXTM3U\n", "audio/x-mpegurl");
        // One byte more than allowed, and only announced: the body itself is a few bytes long. The
        // failure can therefore come from the header alone.
        r.declaredLength = M3uClient::playlistMaxBytes + 1;
        return r;
    });
    auto& c = makeClient();
    const auto r = await(c.authenticate());
    ASSERT_TRUE(r.isErr());
    // The whole failure is compared, which ties the message to the bound of playlists and not to
    // that of some other download.
    EXPECT_EQ(r.failure(), HttpClient::tooLargeFailure(M3uClient::playlistMaxBytes));
    EXPECT_FALSE(c.playlist());
}

TEST_F(M3uClientTest, APlaylistOfNoChannelsIsNoList)
{
    // Signing in to it is fine (the account says so), but it never stands for a list of nothing.
    for (const QByteArray& text : {QByteArray("#EXTM3U\n"), QByteArray("#EXTM3U\n# maintenance\n#EXTINF:-1,No address\n")}) {
        server.setPlaylist(text);
        auto& c = makeClient();
        const QString file = dir.filePath(QStringLiteral("live.gz"));
        // The two rounds use the same path, so it is cleared first. A file found afterwards can
        // then only come from this download, and an empty list written there would replace a good
        // one with nothing.
        QFile::remove(file);
        const auto r = await(c.downloadList(MediaKind::live, file, {}));
        ASSERT_TRUE(r.isErr()) << text.toStdString();
        EXPECT_EQ(r.failure().kind, FailureKind::badResponse);
        EXPECT_FALSE(QFile::exists(file));
        ASSERT_FALSE(entries(LogLevel::warn, QStringLiteral("m3u")).empty());
    }
    // Films and series of a playlist are an empty list as ever.
    auto& c = makeClient();
    const auto films = await(c.downloadList(MediaKind::movie, dir.filePath(QStringLiteral("vod.gz")), {}));
    ASSERT_TRUE(films.isOk());
    EXPECT_EQ(readGzip(dir.filePath(QStringLiteral("vod.gz"))), "[]");
}

TEST_F(M3uClientTest, EveryGuideOfTheHeaderIsTriedInOrder)
{
    serveWithGuide();
    PlaylistShape shape;
    shape.channels = 4;
    // Three addresses in one header, parted by commas, once with a space behind. The first gives
    // no guide, the second does, and the third would be counted if the client went on after a
    // success.
    shape.headerGuide = server.server().url(QStringLiteral("/missing.xml")).toString() + QStringLiteral(", ")
        + server.guideUrl().toString() + QStringLiteral(",") + server.server().url(QStringLiteral("/third.xml")).toString();
    server.setPlaylist(M3uServer::playlist(shape));
    auto& c = makeClient();
    ASSERT_TRUE(await(c.authenticate()).isOk());
    const auto r = await(c.fullEpg(M3uServer::streamAddress(shape, 1)));
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().programmes().size(), 6u);
    // A guide found at the second address is as good as any: the failed try before it must not
    // mark the result as incomplete.
    EXPECT_FALSE(r.value().isIncomplete());
    EXPECT_EQ(server.server().requestCount(QStringLiteral("/missing.xml")), 1);
    EXPECT_EQ(server.guideRequests(), 1);
    EXPECT_EQ(server.server().requestCount(QStringLiteral("/third.xml")), 0);
}

TEST_F(M3uClientTest, AGuideThatEndsEarlyIsKeptAsIncomplete)
{
    serveWithGuide(4, 6);
    GuideShape g;
    for (int i = 0; i < 4; ++i)
        g.channels << QStringLiteral("ch%1.example").arg(i);
    g.perChannel = 6;
    g.startMs = clock.nowMs() - 3 * 60 * kMinute;
    const QByteArray whole = M3uServer::guide(g);
    // Cut inside the third programme of channel 0: two of its programmes are whole.
    qsizetype at = 0;
    // Each search starts one character after the last find, so three rounds end at the third
    // "<programme". The cut 20 bytes further falls inside its opening tag.
    for (int k = 0; k < 3; ++k)
        at = whole.indexOf("<programme", at + 1);
    server.setGuide(whole.first(at + 20));
    // Without a length the body ends where the connection does, and nothing in the transfer tells
    // that something is missing. Only the XML does, by stopping before its end.
    server.setGuideFault(M3uFault::noContentLength);
    auto& c = makeClient();
    const auto r = await(c.fullEpg(M3uServer::streamAddress(PlaylistShape{.channels = 4}, 0)));
    ASSERT_TRUE(r.isOk());
    // Two whole programmes are better than none, so this is a success with a mark. The mark lets a
    // caller tell a short guide from a shortened one.
    EXPECT_EQ(r.value().programmes().size(), 2u);
    EXPECT_TRUE(r.value().isIncomplete());
    const auto warnings = entries(LogLevel::warn, QStringLiteral("m3u.epg"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].message.contains(QStringLiteral("ended before its end"))) << warnings[0].message.toStdString();
}

// A playlist cut against its length or dropped half way is a bad answer: a sign-in fails and
// holds nothing, and a refresh keeps the playlist and list file it had. (A chunked stream broken
// off is not among them: Qt 6.4 finishes a reply it still reads when it finds the socket closed,
// length or chunks unchecked, and shows no chunk state; when it reports the close, the HTTP
// helper's cases cover it.)
TEST_F(M3uClientTest, APlaylistCutInsideItsTransferIsNoPlaylist)
{
    PlaylistShape shape;
    shape.channels = 3000;
    const QByteArray body = M3uServer::playlist(shape);
    // Changes the reply before it is sent, and does nothing at first, so the playlist can be
    // loaded whole. The route looks at it on each request, so giving it another function spoils
    // the answers from then on.
    std::function<void(LoopbackReply&)> shape_ = [](LoopbackReply&) {};
    server.server().route(QStringLiteral("/get.php"), [&](const LoopbackRequest&) {
        LoopbackReply r = LoopbackReply::text(200, body, "audio/x-mpegurl");
        shape_(r);
        return r;
    });
    const QString file = dir.filePath(QStringLiteral("live.gz"));
    // Kept outside the fixture, since the loop makes new clients there and this one has to hold
    // its playlist through both cuts.
    auto held = std::make_unique<M3uClient>(profile(), clock);
    ASSERT_TRUE(await(held->authenticate()).isOk());
    ASSERT_TRUE(await(held->downloadList(MediaKind::live, file, {})).isOk());
    const auto whole = held->playlist();
    ASSERT_EQ(whole->channels.size(), 3000u);
    const QByteArray stored = readGzip(file);
    const QString fresh = dir.filePath(QStringLiteral("fresh.gz"));
    // Empties the log of the two good reads above. The loop then expects no info line at all,
    // which a cut playlist counted as read would leave.
    log().clear();

    const std::function<void(LoopbackReply&)> cuts[] = {
        [](LoopbackReply& r) { r.declaredLength = r.body.size() + 4096; },
        [](LoopbackReply& r) { r.dropAfter = r.body.size() / 2; },
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(&cut == &cuts[0] ? "a length longer than the body" : "the connection closed half way");
        shape_ = cut;
        // A refresh of the playlist held.
        const auto refresh = await(held->downloadList(MediaKind::live, file, {}));
        ASSERT_TRUE(refresh.isErr()) << refresh.toString().toStdString();
        EXPECT_EQ(refresh.failure().kind, FailureKind::badResponse) << refresh.toString().toStdString();
        // Compares pointers: the client must still hold the very same playlist, not one read again
        // with equal content.
        EXPECT_EQ(held->playlist(), whole);
        // Written as a plain truth check so that a mismatch does not print two lists of 3000
        // channels.
        EXPECT_TRUE(readGzip(file) == stored);
        // A sign-in and a load of a client that holds nothing.
        QFile::remove(fresh);
        auto& c = makeClient();
        const auto signIn = await(c.authenticate());
        ASSERT_TRUE(signIn.isErr()) << signIn.toString().toStdString();
        EXPECT_EQ(signIn.failure().kind, FailureKind::badResponse) << signIn.toString().toStdString();
        EXPECT_EQ(c.playlist(), nullptr);
        // The sign-in just before has failed and left nothing to take over, so this load downloads
        // for itself and meets the same cut. It must not leave even a part of a list file behind.
        const auto load = await(c.downloadList(MediaKind::live, fresh, {}));
        ASSERT_TRUE(load.isErr()) << load.toString().toStdString();
        EXPECT_FALSE(QFile::exists(fresh));
        EXPECT_TRUE(entries(LogLevel::info, QStringLiteral("m3u")).empty());
    }
}
