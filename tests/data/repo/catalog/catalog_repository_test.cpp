/*
 * Runs CatalogRepository against loopback servers and a LocalStore in a temporary folder, and
 * checks what it downloads, what it stores and what it answers when the provider fails. A test
 * first starts a panel or playlist server, then builds a repository whose client points at it,
 * then awaits lists, categories, guides or a search index. Staleness comes from two sources: list
 * and index files are aged on disk, while categories and guides age by moving the manual clock.
 * The outcome is read from three places: the request counts of the server, the files in the
 * store's folder and the lines in the shared log. Most races are made repeatable by holding a
 * server reply until the test has set up the state it wants.
 */
#include "async_test.h"
#include "core/log.h"
#include "data/m3u/m3u_client.h"
#include "data/repo/catalog_repository.h"
#include "data/xtream/xtream_client.h"
#include "m3u_server.h"
#include "manual_clock.h"
#include "panel_client.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// 24 × 60 × 60 × 1000 milliseconds: the default age limit given to repositories, and the unit in
// which tests age files and advance the clock.
constexpr qint64 kDayMs = 86'400'000;

// Fixture that owns the whole chain of a test: clock, store, panel, clients and repositories.
// Repositories of one test share the store, so a second one with the same profile id sees the
// files of the first.
class CatalogRepositoryTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // The log outlives a single test, and many checks search it by substring, so lines left by
        // an earlier test could satisfy them wrongly.
        log().clear();
        // File times are real: the manual clock starts at the real now.
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        // The store takes the same manual clock as the clients, so advancing it ages stored
        // documents too. A failed assertion here ends the set-up and GoogleTest skips the test
        // body.
        auto opened = await(LocalStore::open(*clock, path()));
        ASSERT_TRUE(opened.isOk());
        store = opened.value();
    }
    void TearDown() override
    {
        // Repositories are disposed while store, panel and clock still exist. The wait that
        // follows has a predicate that never holds, so it runs for its full time.
        for (auto& r : repos)
            r->dispose();
        // Let detached work (background refreshes, cache writes) finish before the folder goes.
        spinUntil([] { return false; }, 50);
    }

    // Starts the panel, with the credentials overwritten to match those in profile(); other
    // options stay as the caller set them. A second call replaces the panel, and request counts
    // and faults begin anew. A failed assertion returns from this helper alone, not from the test.
    void startPanel(PanelOptions options = {})
    {
        options.user = QStringLiteral("u");
        options.password = QStringLiteral("p");
        panel = std::make_unique<TestPanel>(options);
        ASSERT_TRUE(panel->listen());
    }

    // Reads the address of the running panel, so startPanel() must have been called before this
    // and before makeRepo().
    Profile profile(const QString& id = QStringLiteral("prof1")) const
    {
        Profile p;
        p.id = id;
        p.name = QStringLiteral("Test");
        p.baseUrl = QUrl(panel->baseUrl());
        p.username = QStringLiteral("u");
        p.password = QStringLiteral("p");
        return p;
    }

    // Builds a repository with a client of its own; passing std::nullopt as staleAfter means that
    // age alone never triggers a refresh. The returned reference stays valid when more
    // repositories are added, because the vector holds pointers and growing it moves those, not
    // the repositories.
    CatalogRepository& makeRepo(CatalogRepository::StaleAfter staleAfter = std::chrono::milliseconds(kDayMs),
                                const QString& id = QStringLiteral("prof1"))
    {
        auto client = std::make_shared<PanelClient>(profile(id), *clock);
        clients.push_back(client);
        repos.push_back(std::make_unique<CatalogRepository>(client, profile(id), staleAfter, store));
        return *repos.back();
    }

    // Store key of a document or list: profile "prof1" and name "live_all" give
    // "p_prof1_live_all".
    QString key(const QString& name, const QString& id = QStringLiteral("prof1")) const { return DocumentCache::key(id, name); }
    // Path of a list file of the default profile. A plain name such as "live_all" is the full list
    // as downloaded, and the same name with "_c" is its compact copy.
    QString listFile(const QString& name) const { return store->cacheFile(key(name)); }

    // Moves a file's modification time into the past, measured from the real time at which the
    // manual clock started. The file must exist already, since opening it with ReadWrite would
    // otherwise create an empty one.
    static void setAge(const QString& file, qint64 ageMs)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime));
    }

    // Entries of exactly this level, each joined as "tag: message", which is why expected texts
    // can begin with "catalog: ".
    static std::vector<QString> logLines(LogLevel level)
    {
        std::vector<QString> out;
        for (const LogEntry& e : log().entries())
            if (e.level == level)
                out.push_back(e.tag + QStringLiteral(": ") + e.message);
        return out;
    }
    // Substring search, so a text without its tag or its tail still matches. A message logged at
    // another level does not count.
    static bool logged(LogLevel level, const QString& text)
    {
        for (const QString& line : logLines(level))
            if (line.contains(text))
                return true;
        return false;
    }
    // A file that cannot be opened gives a marker instead of an empty array, so a stored file that
    // vanished never compares equal to one that was empty.
    static QByteArray bytesOf(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // A repository of the playlist profile "m1" of the server, for the next connection.
    CatalogRepository* openPlaylist(M3uServer& server)
    {
        // Each call builds a new client and repository for the same profile id, so a later one
        // starts with nothing in memory and must rely on the server or the store. The pointer is
        // owned by repos, and earlier repositories stay alive until the fixture goes.
        Profile p;
        p.id = QStringLiteral("m1");
        p.name = QStringLiteral("Playlist");
        p.kind = PlaylistKind::m3u;
        p.baseUrl = server.playlistUrl();
        repos.push_back(std::make_unique<CatalogRepository>(std::make_shared<M3uClient>(p, *clock), p,
                                                            std::chrono::milliseconds(kDayMs), store));
        return repos.back().get();
    }
    // Downloads and document writes go through "*.writing" scratch files. An empty result after a
    // load means each was either committed or removed.
    QStringList writingFiles() const { return QDir(store->folder()).entryList({QStringLiteral("*.writing")}, QDir::Files); }

    // Members are destroyed in reverse order: repositories first, then clients, panel, store and
    // at last the clock, which the clients were given by reference. Keep this order when adding
    // members.
    std::unique_ptr<ManualClock> clock;
    std::shared_ptr<LocalStore> store;
    std::unique_ptr<TestPanel> panel;
    // Holds just the clients made by makeRepo(), so that a test can still ask one whether its
    // repository closed it.
    std::vector<std::shared_ptr<PanelClient>> clients;
    std::vector<std::unique_ptr<CatalogRepository>> repos;
};

} // namespace

TEST_F(CatalogRepositoryTest, FirstCallDownloadsReadsWithProgressAndCompacts)
{
    // 6,000 is above 5,000, the count at which the test expects a progress report, so one falls in
    // the middle of the parse.
    startPanel({.live = 6000});
    auto& repo = makeRepo();
    std::vector<std::optional<CatalogLoadProgress>> seen;
    // Connected before the load starts, or the first report would be missed. The signal carries no
    // progress itself, so the handler reads the slot at that moment, and an empty slot is recorded
    // as nullopt.
    QObject::connect(&repo, &CatalogRepository::progressChanged, [&] { seen.push_back(repo.progress(MediaKind::live)); });

    auto channels = await(repo.channels());
    ASSERT_TRUE(channels.isOk()) << channels.toString().toStdString();
    EXPECT_EQ(channels.value().size(), 6000u);

    ASSERT_GE(seen.size(), 5u);
    // The first report comes before a single byte: downloading, nothing received and nothing
    // parsed yet.
    EXPECT_EQ(seen.front(), (CatalogLoadProgress{true, 0, std::nullopt, 0}));
    bool bytes = false, counted = false;
    for (const auto& p : seen) {
        // A fraction of exactly 1.0 while still downloading is the report for the last bytes,
        // before parsing takes over.
        bytes = bytes || (p && p->downloading && p->received > 0 && p->fraction() == 1.0);
        counted = counted || (p && !p->downloading && p->parsed == 5000);
    }
    EXPECT_TRUE(bytes);
    EXPECT_TRUE(counted);
    // The slot is emptied before the last signal goes out, so a listener that reads it then sees
    // that the load is over.
    EXPECT_FALSE(seen.back().has_value());
    EXPECT_FALSE(repo.progress(MediaKind::live).has_value());

    EXPECT_TRUE(QFile::exists(listFile(QStringLiteral("live_all"))));
    EXPECT_TRUE(QFile::exists(listFile(QStringLiteral("live_all_c"))));
    EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("catalog: parsed \"live_all\": 6000 items in ")));
    EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("catalog: compacted \"live_all\" for faster launches")));
    EXPECT_TRUE(writingFiles().isEmpty());

    // The second call reads the compact copy and asks nobody.
    log().clear();
    auto again = await(repo.channels());
    ASSERT_TRUE(again.isOk());
    EXPECT_EQ(again.value(), channels.value());
    // Still one request after two calls. The "(compact)" in the log line below tells which of the
    // two files was read.
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_live_streams")), 1);
    EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("parsed \"live_all (compact)\": 6000 items")));
}

// A stale list is answered at once from disk while one refresh runs behind it, however many
// callers notice the age.
TEST_F(CatalogRepositoryTest, StaleCompactCopyIsServedAndRefreshedOnceInBackground)
{
    startPanel({.live = 30});
    auto& repo = makeRepo(std::chrono::milliseconds(kDayMs));
    ASSERT_TRUE(await(repo.channels()).isOk());
    // Both files are past the one-day limit, and the full list is a minute older than its compact
    // copy, as after a normal load. The order matters: when the full list is the newer one, it is
    // read in place of the copy, as the end of this test shows.
    setAge(listFile(QStringLiteral("live_all")), 2 * kDayMs + 60'000);
    setAge(listFile(QStringLiteral("live_all_c")), 2 * kDayMs);

    // Holding one reply keeps the refresh unfinished while both calls are answered, which proves
    // that neither waits for it and that the second finds a refresh already running.
    panel->setFault(PanelFault::hold, QStringLiteral("get_live_streams"), 1);
    auto first = await(repo.channels());
    auto second = await(repo.channels());
    ASSERT_TRUE(first.isOk());
    ASSERT_TRUE(second.isOk());
    EXPECT_EQ(first.value().size(), 30u);
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 1; }));
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_live_streams")), 2); // the first load and one refresh

    panel->server().releaseHeld();
    // The refresh has no caller to await it, so its debug line, which names the whole store key,
    // is the sign that the new list is in place.
    ASSERT_TRUE(spinUntil([&] { return logged(LogLevel::debug, QStringLiteral("refreshed \"p_prof1_live_all\"")); }));
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_live_streams")), 2);
    // The next call reads the new full list once, then the compact copy again.
    log().clear();
    ASSERT_TRUE(await(repo.channels()).isOk());
    EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("parsed \"live_all\": 30 items")));
    log().clear();
    ASSERT_TRUE(await(repo.channels()).isOk());
    EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("parsed \"live_all (compact)\"")));
}

TEST_F(CatalogRepositoryTest, ManualPolicyNeverRefreshesUnlessForced)
{
    startPanel({.movies = 12});
    // std::nullopt is the manual policy: files 400 days old are still served without asking the
    // panel.
    auto& repo = makeRepo(std::nullopt);
    ASSERT_TRUE(await(repo.movies()).isOk());
    setAge(listFile(QStringLiteral("vod_all")), 400 * kDayMs);
    setAge(listFile(QStringLiteral("vod_all_c")), 400 * kDayMs);
    ASSERT_TRUE(await(repo.movies()).isOk());
    // Gives a background refresh time to show itself. Without the pause the count below could be
    // read before a wrongly started request reached the panel.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_streams")), 1);
    // The argument forces a download, which is the one way to a new list under this policy.
    ASSERT_TRUE(await(repo.movies(true)).isOk());
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_streams")), 2);
}

// Walks down the fallbacks of a failed download: first the compact copy, then the full list, then
// the error itself. The log tells the first two apart as "cached" and "stale".
TEST_F(CatalogRepositoryTest, FailedDownloadServesWhatIsStored)
{
    startPanel({.movies = 12});
    auto& repo = makeRepo();
    auto loaded = await(repo.movies());
    ASSERT_TRUE(loaded.isOk());

    // Forced with the server down and a compact copy: the compact copy.
    panel->setFault(PanelFault::serverError, QStringLiteral("get_vod_streams"));
    auto cached = await(repo.movies(true));
    ASSERT_TRUE(cached.isOk());
    EXPECT_EQ(cached.value(), loaded.value());
    EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("catalog: serving cached \"vod_all\" after a failed download")));

    // Without a compact copy: the older full list.
    QFile::remove(listFile(QStringLiteral("vod_all_c")));
    // With the compact copy deleted, the same forced call falls back to the full list and must
    // still give equal movies.
    auto stale = await(repo.movies(true));
    ASSERT_TRUE(stale.isOk());
    EXPECT_EQ(stale.value(), loaded.value());
    EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("catalog: serving stale \"vod_all\" after a failed download")));

    // Nothing stored: the download's failure, and no progress left behind.
    panel->setFault(PanelFault::serverError, QStringLiteral("get_series"));
    // Series were never loaded, so there is nothing to fall back on and the server failure reaches
    // the caller. The progress slot must be cleared on this path as well, or a loading view would
    // stay up.
    auto none = await(repo.series());
    ASSERT_TRUE(none.isErr());
    EXPECT_EQ(none.failure().kind, FailureKind::server);
    EXPECT_FALSE(repo.progress(MediaKind::series).has_value());
    EXPECT_TRUE(writingFiles().isEmpty());
}

TEST_F(CatalogRepositoryTest, TwoCallersShareOneDownload)
{
    startPanel({.live = 25});
    auto& repo = makeRepo();
    // The held reply keeps the first download open long enough for the second caller to arrive
    // during it.
    panel->setFault(PanelFault::hold, QStringLiteral("get_live_streams"), 1);
    // The outer optional tells whether the caller has finished, the inner Result how it ended.
    std::optional<Result<std::vector<Channel>>> a, b;
    // The lambda captures nothing and gets pointers as parameters. Parameters are copied into the
    // coroutine frame, while captures would live in the lambda object and be reached through it
    // after each suspension.
    auto run = [](CatalogRepository* r, std::optional<Result<std::vector<Channel>>>* out) -> QCoro::Task<void> {
        auto loading = r->channels();
        Result<std::vector<Channel>> loaded = co_await std::move(loading);
        out->emplace(std::move(loaded));
    };
    auto taskA = run(&repo, &a);
    auto taskB = run(&repo, &b);
    // QCoro tasks run at once up to their first suspension, so both callers are already waiting
    // when the single request is seen on hold.
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 1; }));
    panel->server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return a.has_value() && b.has_value(); }));
    ASSERT_TRUE(a->isOk());
    ASSERT_TRUE(b->isOk());
    EXPECT_EQ(a->value().size(), 25u);
    EXPECT_EQ(b->value(), a->value());
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_live_streams")), 1);
}

// Two repositories of one profile write the same list file, and they do not know of each other's
// downloads. Each needs its own scratch file, or their bytes would mix.
TEST_F(CatalogRepositoryTest, DownloadsOfTwoRepositoriesNeverShareAScratchFile)
{
    startPanel({.live = 40});
    auto& one = makeRepo();
    auto& two = makeRepo();
    // Two replies are held, so both downloads are open at the same time before either may finish.
    panel->setFault(PanelFault::hold, QStringLiteral("get_live_streams"), 2);
    std::optional<Result<std::vector<Channel>>> a, b;
    auto run = [](CatalogRepository* r, std::optional<Result<std::vector<Channel>>>* out) -> QCoro::Task<void> {
        // Forced, so neither repository can be answered from a list the other has just stored.
        auto loading = r->channels(true);
        Result<std::vector<Channel>> loaded = co_await std::move(loading);
        out->emplace(std::move(loaded));
    };
    auto taskA = run(&one, &a);
    auto taskB = run(&two, &b);
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 2; }));
    panel->server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return a.has_value() && b.has_value(); }));
    ASSERT_TRUE(a->isOk()) << a->toString().toStdString();
    ASSERT_TRUE(b->isOk()) << b->toString().toStdString();
    EXPECT_EQ(a->value().size(), 40u);
    EXPECT_EQ(b->value().size(), 40u);
    EXPECT_TRUE(writingFiles().isEmpty());
}

// An unreadable compact copy costs one failed call and no download: that call deletes the copy,
// and the next one reads the full list and writes a new copy.
TEST_F(CatalogRepositoryTest, CorruptCompactCopyIsABadResponseAndGoesAway)
{
    startPanel({.live = 10});
    auto& repo = makeRepo();
    ASSERT_TRUE(await(repo.channels()).isOk());
    const QString compact = listFile(QStringLiteral("live_all_c"));
    {
        // The inner scope closes the file, and so flushes it, before the repository reads it.
        QFile f(compact);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\x1f\x8b\x08\x00garbage that is no deflate stream");
    }
    auto broken = await(repo.channels());
    ASSERT_TRUE(broken.isErr());
    EXPECT_EQ(broken.failure().kind, FailureKind::badResponse);
    EXPECT_FALSE(QFile::exists(compact));
    EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("catalog: parse of \"live_all (compact)\" failed: corrupt gzip")));

    log().clear();
    // The panel's count stays at one, so this answer comes from the full list on disk, which the
    // broken copy did not affect.
    auto next = await(repo.channels());
    ASSERT_TRUE(next.isOk());
    EXPECT_EQ(next.value().size(), 10u);
    EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("parsed \"live_all\": 10 items")));
    EXPECT_TRUE(QFile::exists(compact));
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_live_streams")), 1);
}

TEST_F(CatalogRepositoryTest, CategoriesComeFromTheStoreWhileFreshAndWhenThePanelIsDown)
{
    startPanel();
    auto& repo = makeRepo();
    auto fetched = await(repo.categories(MediaKind::movie));
    ASSERT_TRUE(fetched.isOk());
    ASSERT_FALSE(fetched.value().empty());
    // The categories are returned before their document is written, so the file has to appear
    // before the next call can rely on it.
    spinUntil([&] { return QFile::exists(store->documentFile(key(QStringLiteral("cat_movie")))); });

    // Documents age by the clock, not by file time. Two days on they are still fresh and the panel
    // is not asked; after two more, four in all, they are not.
    clock->advance(2 * kDayMs);
    auto fresh = await(repo.categories(MediaKind::movie));
    ASSERT_TRUE(fresh.isOk());
    EXPECT_EQ(fresh.value(), fetched.value());
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_categories")), 1);

    clock->advance(2 * kDayMs);
    // Without an action name the fault applies to every action, so the series categories requested
    // below fail as well.
    panel->setFault(PanelFault::serverError);
    auto old = await(repo.categories(MediaKind::movie));
    ASSERT_TRUE(old.isOk());
    EXPECT_EQ(old.value(), fetched.value());
    // The second request is the attempt that failed; the stored categories were served after it,
    // not instead of it.
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_categories")), 2);

    // No series categories were ever fetched, so the failure has no stored answer to hide behind.
    auto missing = await(repo.categories(MediaKind::series));
    ASSERT_TRUE(missing.isErr());
    EXPECT_EQ(missing.failure().kind, FailureKind::server);
}

TEST_F(CatalogRepositoryTest, GuidesAreStoredUnlessEmptyAndServedWhenThePanelIsDown)
{
    startPanel({.live = 5});
    auto& repo = makeRepo();
    // A channel the panel knows nothing about: an empty guide, not kept.
    auto empty = await(repo.guide(QStringLiteral("999")));
    ASSERT_TRUE(empty.isOk());
    EXPECT_TRUE(empty.value().isEmpty());
    // Asking again for the same channel raises the count to two, which shows that the empty guide
    // was not stored.
    ASSERT_TRUE(await(repo.guide(QStringLiteral("999"))).isOk());
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_short_epg")), 2);

    auto guide = await(repo.guide(QStringLiteral("2")));
    ASSERT_TRUE(guide.isOk());
    ASSERT_FALSE(guide.value().isEmpty());
    // A guide asked for without the full flag is stored under "epg_s_" and the stream id; full
    // guides use "epg_f_".
    spinUntil([&] { return QFile::exists(store->documentFile(key(QStringLiteral("epg_s_2")))); });
    ASSERT_TRUE(await(repo.guide(QStringLiteral("2"))).isOk());
    // Two requests for the empty guide and one for channel 2 make three; the repeated call for
    // channel 2 adds none.
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_short_epg")), 3);

    // 31 minutes are enough to make this guide stale, so the panel is asked a fourth time, fails,
    // and the stored guide is served.
    clock->advance(31 * 60'000);
    panel->setFault(PanelFault::serverError);
    auto stored = await(repo.guide(QStringLiteral("2")));
    ASSERT_TRUE(stored.isOk());
    EXPECT_EQ(stored.value(), guide.value());
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_short_epg")), 4);
}

// A playlist channel's stream identity is its whole address: longer than a file name may be,
// with the user's credentials in it, and two of them may differ only in characters that a file
// name cannot keep. Their guides are still stored, each under its own key, and neither the
// addresses nor the credentials reach a file name or the log.
TEST_F(CatalogRepositoryTest, PlaylistGuidesAreStoredUnderADigestOfTheAddress)
{
    M3uServer server;
    ASSERT_TRUE(server.listen());
    const QString secret = QString::fromLatin1(M3uServer::password);
    // The 300 letters alone exceed the 255 bytes that common file systems allow for a name, and
    // the password stands in the path where a careless file name or log line would show it.
    const QString base = QStringLiteral("http://streams.example/live/user/") + secret + QLatin1Char('/') + QString(300, QLatin1Char('x'));
    // The two addresses differ in "?" against "_". A scheme that replaced forbidden characters by
    // an underscore would give both the same file.
    const QString first = base + QStringLiteral("/a?1.ts"), second = base + QStringLiteral("/a_1.ts");
    server.setPlaylist((QStringLiteral("#EXTM3U x-tvg-url=\"") + server.guideUrl().toString() + QStringLiteral("\"\n")
                        + QStringLiteral("#EXTINF:-1 tvg-id=\"ch0.example\",Zero\n") + first + QLatin1Char('\n')
                        + QStringLiteral("#EXTINF:-1 tvg-id=\"ch1.example\",One\n") + second + QLatin1Char('\n'))
                           .toUtf8());
    GuideShape g;
    g.channels = {QStringLiteral("ch0.example"), QStringLiteral("ch1.example")};
    g.perChannel = 3;
    // Guides begin one hour before the clock's present, 60 × 60,000 ms.
    g.startMs = clock->nowMs() - 60 * 60'000;
    server.setGuide(M3uServer::guide(g));
    auto open = [&] { return openPlaylist(server); };
    // The document "x" need not exist; its path is used just to learn the folder in which the
    // store keeps documents.
    const QDir folder = QFileInfo(store->documentFile(QStringLiteral("x"))).absoluteDir();
    auto guideFiles = [&] { return folder.entryList({QStringLiteral("p_m1_epg_*.json")}, QDir::Files); };

    CatalogRepository* repo = open();
    // Keyed by address and full flag, since the short and the full guide of one channel are
    // separate documents.
    std::map<std::pair<QString, bool>, ChannelGuide> fetched;
    // Two kinds of guide for two addresses give the four files awaited below. A key that ignored
    // the flag or confused the addresses would leave fewer.
    for (const bool full : {false, true}) {
        for (const QString& address : {first, second}) {
            auto guide = await(repo->guide(address, full));
            ASSERT_TRUE(guide.isOk());
            ASSERT_FALSE(guide.value().isEmpty());
            // Titles begin with the id of their channel, so a guide delivered for the wrong
            // address is noticed even if it is otherwise well formed.
            EXPECT_TRUE(guide.value().programmes().front().title.startsWith(address == first ? "ch0." : "ch1."));
            fetched.insert_or_assign(std::pair(address, full), guide.value());
        }
    }
    EXPECT_TRUE(spinUntil([&] { return guideFiles().size() == 4; }));
    for (const QString& file : guideFiles()) {
        EXPECT_FALSE(file.contains(secret)) << file.toStdString();
        // The name stays under 80 characters although the address has more than 300, so its length
        // does not grow with the address.
        EXPECT_LT(file.size(), 80) << file.toStdString();
    }

    // The next connection, with the guide gone from the provider, answers from the stored copies.
    server.setGuideFault(M3uFault::serverError);
    repo = open();
    for (const auto& [which, guide] : fetched) {
        auto stored = await(repo->guide(which.first, which.second));
        ASSERT_TRUE(stored.isOk());
        EXPECT_EQ(stored.value(), guide);
    }

    // A guide document that ends early, asked for again: the whole stored copy is served and kept.
    const QByteArray whole = M3uServer::guide(g);
    // The inner search finds the first programme and the outer one the second; the cut falls 30
    // bytes after the start of the second. What remains is one whole programme and the beginning
    // of another, enough to look like a usable guide.
    server.setGuide(whole.first(whole.indexOf("<programme", whole.indexOf("<programme") + 1) + 30));
    // With no length announced, the early end cannot be told from a byte count and must be noticed
    // in the document itself. This also replaces the server error set before.
    server.setGuideFault(M3uFault::noContentLength);
    // Contents in file name order, as hexadecimal text so that string lists can be compared. An
    // unreadable file adds an empty string, so the number of entries still matches the number of
    // files.
    auto storedBytes = [&] {
        QStringList out;
        for (const QString& file : guideFiles()) {
            QFile f(folder.filePath(file));
            out << (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toHex()) : QString());
        }
        return out;
    };
    const QStringList before = storedBytes();
    repo = open();
    // The third argument forces a new download even though the stored guide may still be fresh.
    auto refreshed = await(repo->guide(first, true, true));
    ASSERT_TRUE(refreshed.isOk());
    EXPECT_EQ(refreshed.value(), fetched.at(std::pair(first, true)));
    EXPECT_FALSE(refreshed.value().isIncomplete());
    spinUntil([] { return false; }, 200); // a write, were one started, would be done
    EXPECT_EQ(storedBytes(), before);
    // The log was not cleared in this test, so the search covers each step since set-up, including
    // the failed downloads, whose error texts could quote an address.
    for (const LogEntry& e : log().entries()) {
        EXPECT_FALSE(e.tag.contains(secret) || e.message.contains(secret) || e.error.value_or(QString()).contains(secret))
            << e.tag.toStdString() << ": " << e.message.toStdString();
        // "too long" is how a system error about an oversized file name reads. It would show a
        // write that was tried with the raw address.
        EXPECT_FALSE((e.message + e.error.value_or(QString())).contains(QStringLiteral("too long"))) << e.message.toStdString();
    }
}

// One failed guide download of a playlist: the stored guide of any age answers meanwhile, a
// forced refresh included, and the guide the provider gives again is loaded after a back-off.
TEST_F(CatalogRepositoryTest, AFailedPlaylistGuideServesTheStoredOneUntilItLoadsAgain)
{
    M3uServer server;
    ASSERT_TRUE(server.listen());
    PlaylistShape shape;
    shape.channels = 2;
    shape.headerGuide = server.guideUrl().toString();
    server.setPlaylist(M3uServer::playlist(shape));
    // The start time is taken from the clock at the moment of the call, so the guide served after
    // the clock moves begins an hour before the new time.
    auto serveGuide = [&](int perChannel) {
        GuideShape g;
        g.channels = {QStringLiteral("ch0.example"), QStringLiteral("ch1.example")};
        g.perChannel = perChannel;
        g.startMs = clock->nowMs() - 60 * 60'000;
        server.setGuide(M3uServer::guide(g));
    };
    // The first guide has 13 programmes and the later one 7, so the count alone tells which of
    // them answered.
    serveGuide(13);
    auto open = [&] { return openPlaylist(server); };
    const QString stream = M3uServer::streamAddress(shape, 0);
    const QDir folder = QFileInfo(store->documentFile(QStringLiteral("x"))).absoluteDir();

    CatalogRepository* repo = open();
    auto first = await(repo->guide(stream, true));
    ASSERT_TRUE(first.isOk());
    ASSERT_EQ(first.value().programmes().size(), 13u);
    // The document is written after the answer is given. It must be on disk before a new
    // repository, which has nothing in memory, can serve it.
    ASSERT_TRUE(spinUntil([&] { return folder.entryList({QStringLiteral("p_m1_epg_f_*.json")}, QDir::Files).size() == 1; }));

    // The next connection, an hour on: the stored guide is no longer fresh, the guide address
    // fails once and answers well a moment later.
    clock->advance(60 * 60'000);
    serveGuide(7);
    server.failNextGuides(M3uFault::serverError);
    repo = open();
    // The first pass uses up the single failure. The second, forced, falls within the back-off and
    // gets the stored guide too, although the server would now answer well.
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "not forced");
        auto stored = await(repo->guide(stream, true, forced));
        ASSERT_TRUE(stored.isOk());
        EXPECT_EQ(stored.value(), first.value());
    }
    // Read before the clock moves, so that the check at the end counts just the requests made
    // after the back-off.
    const int asked = server.guideRequests();
    // Advances by exactly the client's first retry delay, from which moment it may ask the server
    // again.
    clock->advance(M3uClient::guideRetryFirstMs);
    auto again = await(repo->guide(stream, true, true));
    ASSERT_TRUE(again.isOk());
    EXPECT_EQ(again.value().programmes().size(), 7u);
    // One request more: the guide is fetched once when the back-off ends, and its 7 programmes
    // replace the 13 stored ones.
    EXPECT_EQ(server.guideRequests(), asked + 1);
}

// The index file is reused while it is at least as new as the list and can be read; otherwise the
// list is parsed again and the index written anew. Each opened index is closed before its file is
// aged, overwritten or rebuilt.
TEST_F(CatalogRepositoryTest, SearchIndexIsBuiltRebuiltWhenOlderAndWhenUnreadable)
{
    startPanel({.live = 50});
    auto& repo = makeRepo();
    // No list has been loaded yet, so this one call downloads the list, parses it and builds the
    // index along the way.
    auto opened = await(repo.channelIndex());
    ASSERT_TRUE(opened.isOk()) << opened.toString().toStdString();
    auto index = opened.value();
    EXPECT_EQ(index->count(), 50);
    EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("indexed \"live_all\" for search")));
    const auto hits = index->find(QStringLiteral("channel"));
    EXPECT_FALSE(hits.empty());
    index->close();
    const QString indexFile = store->indexFile(key(QStringLiteral("live_all")));
    ASSERT_TRUE(QFile::exists(indexFile));

    // Current: opened as it is.
    log().clear();
    auto again = await(repo.channelIndex());
    ASSERT_TRUE(again.isOk());
    // No "parsed" line since the log was cleared means that the index was opened without reading
    // any list.
    EXPECT_FALSE(logged(LogLevel::info, QStringLiteral("parsed")));
    again.value()->close();

    // Older than the list: read again with an index.
    setAge(indexFile, 60'000);
    auto rebuilt = await(repo.channelIndex());
    ASSERT_TRUE(rebuilt.isOk());
    EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("indexed \"live_all (compact)\" for search")));
    rebuilt.value()->close();

    // Unreadable: a warning, then rebuilt.
    {
        QFile f(indexFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("QLX0 not an index");
    }
    auto repaired = await(repo.channelIndex());
    ASSERT_TRUE(repaired.isOk());
    // The damage is reported as a warning and not as an error to the caller, who gets a working
    // index of all 50 channels from the same call.
    EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("catalog: search index of \"live_all\" unreadable, rebuilding")));
    EXPECT_EQ(repaired.value()->count(), 50);
    repaired.value()->close();
}

// Clearing must remove what can be fetched again and keep what the viewer made, as well as
// anything that belongs to another profile.
TEST_F(CatalogRepositoryTest, ClearCacheLeavesTheViewersData)
{
    startPanel({.live = 5, .movies = 5});
    auto& repo = makeRepo();
    ASSERT_TRUE(await(repo.channels()).isOk());
    ASSERT_TRUE(await(repo.movieIndex()).isOk());
    ASSERT_TRUE(await(repo.categories(MediaKind::live)).isOk());
    ASSERT_TRUE(await(repo.guide(QStringLiteral("1"))).isOk());
    boost::json::object data;
    data["favourites"] = boost::json::array{"live:1"};
    // The last argument asks for a backup. The first write finds nothing to back up, so the same
    // write is repeated to produce the ".bak" file that has to survive.
    ASSERT_TRUE(await(store->write(key(QStringLiteral("userdata")), data, true)).isOk());
    ASSERT_TRUE(await(store->write(key(QStringLiteral("userdata")), data, true)).isOk()); // a backup too
    ASSERT_TRUE(await(store->write(key(QStringLiteral("v1_userdata")), data)).isOk());
    // "p_prof10_" begins with "p_prof1" too. Clearing by a prefix without the closing underscore
    // would delete this other profile's file.
    ASSERT_TRUE(await(store->write(QStringLiteral("p_prof10_cat_live"), data)).isOk()); // another profile
    // The stored categories and guide are written without waiting and may still be in flight:
    // clearing removes them all the same, and no scratch file of theirs stays.
    ASSERT_TRUE(await(repo.categories(MediaKind::movie)).isOk());
    ASSERT_TRUE(await(repo.guide(QStringLiteral("2"))).isOk());

    EXPECT_TRUE(await(repo.clearCache()).isOk());
    // Sorted by name, "p_prof10" comes before "p_prof1_" because "0" sorts before the underscore.
    // The comparison is exact, so a leftover list, index, guide or scratch file would fail it.
    const QStringList left = QDir(store->folder()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("p_prof10_cat_live.json"), QStringLiteral("p_prof1_userdata.json"),
                                 QStringLiteral("p_prof1_userdata.json.bak"), QStringLiteral("p_prof1_v1_userdata.json")}));

    // The next calls download and fetch again.
    ASSERT_TRUE(await(repo.channels()).isOk());
    // One request from before the clearing and one after it: the list could no longer be answered
    // from disk or from memory.
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_live_streams")), 2);
    ASSERT_TRUE(await(repo.categories(MediaKind::movie)).isOk());
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_categories")), 2);
    ASSERT_TRUE(await(repo.guide(QStringLiteral("2"))).isOk());
    // Channel 1 once and channel 2 twice, before and after the clearing, make three.
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_short_epg")), 3);
}

// A list file that cannot be removed (a folder stands in its place) fails the clearing, which
// still removes the rest.
TEST_F(CatalogRepositoryTest, ClearCacheFailsWhenAFileStays)
{
    startPanel({.live = 5, .movies = 5});
    auto& repo = makeRepo();
    ASSERT_TRUE(await(repo.channels()).isOk());
    // The movies were never loaded, so their path is free. The subfolder keeps the obstacle from
    // being empty, so that neither a file removal nor a plain folder removal can take it away.
    ASSERT_TRUE(QDir().mkpath(listFile(QStringLiteral("vod_all")) + QStringLiteral("/blocked")));
    const VoidResult cleared = await(repo.clearCache());
    ASSERT_TRUE(cleared.isErr());
    EXPECT_EQ(cleared.failure().kind, FailureKind::storage);
    // The channel files are gone although the call failed: an obstacle is reported at the end and
    // does not stop the clearing half way.
    EXPECT_FALSE(QFile::exists(listFile(QStringLiteral("live_all"))));
    EXPECT_FALSE(QFile::exists(listFile(QStringLiteral("live_all_c"))));
    // With the obstacle removed the same call succeeds, also showing that clearing an already
    // empty catalogue is no failure.
    ASSERT_TRUE(QDir(listFile(QStringLiteral("vod_all"))).removeRecursively());
    EXPECT_TRUE(await(repo.clearCache()).isOk()) << "nothing is left to stay";
}

// The profile's source changed and its stored catalogue is cleared while the old repository
// still loads: what that load would store (the list, its compact copy, the categories) never
// lands after the clearing, and a repository made afterwards stores as before.
TEST_F(CatalogRepositoryTest, AnOldCatalogueStoresNothingAfterItsProfileIsCleared)
{
    // One kind of load to interrupt: the panel action to hold, and a coroutine that starts the
    // load and reports whether it succeeded. The repository is passed by reference and must
    // outlive the task.
    struct Case {
        const char* name;
        QString action;
        std::function<QCoro::Task<bool>(CatalogRepository&)> load;
    };
    const Case cases[] = {
        {"list", QStringLiteral("get_live_streams"),
         [](CatalogRepository& r) -> QCoro::Task<bool> { co_return (co_await r.channels()).isOk(); }},
        {"categories", QStringLiteral("get_live_categories"),
         [](CatalogRepository& r) -> QCoro::Task<bool> { co_return (co_await r.categories(MediaKind::live)).isOk(); }},
    };
    const QDir folder(store->folder());
    // Files of the profile that count as catalogue: everything under its prefix except the
    // viewer's data.
    auto catalogueFiles = [&] {
        QStringList out;
        for (const QString& f : folder.entryList(QDir::Files))
            if (f.startsWith(QStringLiteral("p_prof1_")) && !f.contains(QStringLiteral("userdata")))
                out << f;
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startPanel({.live = 5});
        auto& old = makeRepo();
        // The load must be under way but unanswered when the catalogue is cleared; otherwise it
        // might store its result before the clearing, where removal would be ordinary.
        panel->setFault(PanelFault::hold, c.action, 1);
        auto loading = launch(c.load(old));
        ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 1; })) << "waited for the load to be held";
        // The old repository is still in use: the session tears it down only afterwards.
        ASSERT_TRUE(await(CatalogRepository::clearStoredCatalogue(store, QStringLiteral("prof1"))).isOk());
        // Releasing after the clearing lets the old load receive a good answer that it must no
        // longer store. Whether the load itself succeeds is left open; just its end is awaited.
        panel->server().releaseHeld();
        ASSERT_TRUE(spinUntil([&] { return loading->has_value(); })) << "waited for the old load to end";
        old.dispose();
        spinUntil([] { return false; }, 200); // a write, were one started, would be done
        EXPECT_EQ(catalogueFiles(), QStringList()) << catalogueFiles().join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(writingFiles(), QStringList());

        // The next repository of the profile stores its own.
        auto& next = makeRepo();
        // Shows that the block on storing belongs to the old repository and not to the profile: a
        // new one under the same id writes files again.
        ASSERT_TRUE(await(c.load(next)));
        EXPECT_TRUE(spinUntil([&] { return !catalogueFiles().isEmpty(); }));
        // Leaves the folder empty, so the next case does not find files of this one.
        ASSERT_TRUE(await(next.clearCache()).isOk());
    }
}

TEST_F(CatalogRepositoryTest, NothingMovesAfterDispose)
{
    startPanel({.live = 8});
    auto& repo = makeRepo();
    ASSERT_TRUE(await(repo.channels()).isOk());
    // Again the full list is the older file, so the compact copy is served and its age of two days
    // starts the refresh that the disposal has to stop.
    setAge(listFile(QStringLiteral("live_all")), 3 * kDayMs);
    setAge(listFile(QStringLiteral("live_all_c")), 2 * kDayMs);
    panel->setFault(PanelFault::hold, QStringLiteral("get_live_streams"), 1);
    ASSERT_TRUE(await(repo.channels()).isOk()); // starts a background refresh
    ASSERT_TRUE(spinUntil([&] { return panel->server().heldCount() == 1; }));

    int changes = 0;
    // Connected after the refresh began, so the counter sees just the signals sent from the
    // disposal onwards.
    QObject::connect(&repo, &CatalogRepository::progressChanged, [&] { ++changes; });
    log().clear();
    repo.dispose();
    EXPECT_TRUE(clients.back()->isClosed());
    // The reply is let go after the client was closed. The wait then gives a late result the
    // chance to log, signal or store something.
    panel->server().releaseHeld();
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(changes, 0);
    // The interrupted refresh must not leave a progress entry, and clearing it must not send a
    // signal either.
    EXPECT_FALSE(repo.progress(MediaKind::live).has_value());
    EXPECT_TRUE(log().entries().empty());
    // Calls after dispose still answer from what is stored.
    auto stored = await(repo.channels());
    // The list is two days old, yet it is served from disk without a signal, since the client is
    // closed and no refresh can follow.
    ASSERT_TRUE(stored.isOk());
    EXPECT_EQ(changes, 0);
}

// The same road with the real Xtream Codes client against the test panel: the panel's own list
// answer streamed to a scratch file, committed, read with progress, compacted, then read back.
TEST_F(CatalogRepositoryTest, XtreamClientListsLoadThroughTheRepository)
{
    startPanel({.live = 5200, .movies = 30});
    // Made by hand because makeRepo() always uses a PanelClient. This client is therefore not in
    // the clients list.
    auto client = std::make_shared<XtreamClient>(profile(), *clock);
    repos.push_back(std::make_unique<CatalogRepository>(client, profile(), std::chrono::milliseconds(kDayMs), store));
    auto& repo = *repos.back();
    std::vector<std::optional<CatalogLoadProgress>> seen;
    QObject::connect(&repo, &CatalogRepository::progressChanged, [&] { seen.push_back(repo.progress(MediaKind::live)); });

    auto channels = await(repo.channels());
    ASSERT_TRUE(channels.isOk()) << channels.toString().toStdString();
    EXPECT_EQ(channels.value().size(), 5200u);
    bool counted = false;
    for (const auto& p : seen)
        counted = counted || (p && !p->downloading && p->parsed == 5000);
    EXPECT_TRUE(counted);
    EXPECT_FALSE(repo.progress(MediaKind::live).has_value());

    auto movies = await(repo.movies());
    ASSERT_TRUE(movies.isOk()) << movies.toString().toStdString();
    EXPECT_EQ(movies.value().size(), 30u);
    auto again = await(repo.movies());
    ASSERT_TRUE(again.isOk());
    EXPECT_EQ(again.value(), movies.value());
    // Two calls and one request: the second read the compact copy, and its result must equal the
    // parsed download.
    EXPECT_EQ(panel->apiRequests(QStringLiteral("get_vod_streams")), 1);
    EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("parsed \"vod_all (compact)\": 30 items")));
    EXPECT_TRUE(writingFiles().isEmpty());
}

// Each list reports its own progress: a loading view of one list never shows another's.
TEST_F(CatalogRepositoryTest, ProgressIsReportedPerList)
{
    // Both lists exceed 5,000 items, so each passes the count that triggers a report while the
    // other may still be loading.
    startPanel({.live = 5200, .movies = 5200});
    auto& repo = makeRepo();
    std::vector<MediaKind> kinds;
    std::vector<CatalogLoadProgress> films;
    QObject::connect(&repo, &CatalogRepository::progressChanged, [&](MediaKind kind) {
        kinds.push_back(kind);
        // An empty slot is skipped here, so the collected entries are real progress of the movie
        // list, without the final clearing.
        if (kind == MediaKind::movie && repo.progress(kind))
            films.push_back(*repo.progress(kind));
    });
    // Both loads are started before either is awaited. Awaiting the first at once would run them
    // one after the other and hide a shared progress slot.
    auto channels = repo.channels();
    auto movies = repo.movies();
    // The tasks are taken by value, so the coroutine frame owns them for as long as it waits.
    auto both = [](QCoro::Task<Result<std::vector<Channel>>> c, QCoro::Task<Result<std::vector<Movie>>> m) -> QCoro::Task<bool> {
        auto a = co_await std::move(c);
        auto b = co_await std::move(m);
        co_return a.isOk() && b.isOk();
    };
    EXPECT_TRUE(await(both(std::move(channels), std::move(movies))));
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), MediaKind::live), kinds.end());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), MediaKind::movie), kinds.end());
    // Series were not requested, so no signal may name them.
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), MediaKind::series), kinds.end());
    // The films' slot counted films only (5,000 of them at the first count), and each slot ended
    // cleared although both lists loaded at once.
    bool counted = false;
    for (const auto& p : films)
        counted = counted || (!p.downloading && p.parsed == 5000);
    EXPECT_TRUE(counted);
    EXPECT_FALSE(repo.progress(MediaKind::live).has_value());
    EXPECT_FALSE(repo.progress(MediaKind::movie).has_value());
}

TEST_F(CatalogRepositoryTest, ACutOrGarbageListNeverReplacesTheStoredOne)
{
    startPanel({.live = 30});
    auto client = std::make_shared<XtreamClient>(profile(), *clock);
    repos.push_back(std::make_unique<CatalogRepository>(client, profile(), std::chrono::milliseconds(kDayMs), store));
    CatalogRepository& repo = *repos.back();
    const auto first = await(repo.channels());
    ASSERT_TRUE(first.isOk()) << first.toString().toStdString();
    ASSERT_EQ(first.value().size(), 30u);
    // Builds the index so that all three derived files exist and can be compared after each bad
    // answer.
    auto index = await(repo.channelIndex());
    ASSERT_TRUE(index.isOk());
    index.value()->close();
    const QStringList files = {listFile(QStringLiteral("live_all")), listFile(QStringLiteral("live_all_c")),
                               store->indexFile(key(QStringLiteral("live_all")))};
    QList<QByteArray> before;
    for (const QString& f : files)
        before << bytesOf(f);

    // A list cut in half (its length told the truth about the half), one of garbage, and elements
    // with garbage after which the panel goes silent (the clock stands still: only the garbage
    // can end it).
    const QByteArray garbage = "[" + QByteArray(2 * 1024 * 1024, 'z') + "]";
    // One element is 27 bytes, so 20,000 of them are 540,000 bytes of valid records before the
    // garbage begins.
    const QByteArray elements = QByteArray("{\"stream_id\":1,\"name\":\"A\"},").repeated(20'000);
    const char* rounds[] = {"cut in half", "garbage", "garbage, then silence"};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(rounds[round]);
        log().clear();
        if (round == 0) {
            panel->setFault(PanelFault::truncatedJson, QStringLiteral("get_live_streams"), 1);
        } else {
            // Takes over the panel's own answer for this path. The bodies are captured by
            // reference and so must outlive the requests; the round number is copied.
            panel->server().route(QStringLiteral("/player_api.php"), [&garbage, &elements, round](const LoopbackRequest&) {
                if (round == 1)
                    return LoopbackReply::json(garbage);
                // mid(1) drops the opening bracket of the garbage, because the body has already
                // opened its array.
                LoopbackReply r = LoopbackReply::json("[" + elements + garbage.mid(1));
                // Stops after 1 + 540,000 + 100 = 540,101 bytes: the bracket, all the elements and
                // the first 100 garbage characters. The client has therefore seen the error before
                // the silence begins.
                r.stallAfter = 1 + elements.size() + 100;
                return r;
            });
        }
        auto slot = launch(repo.channels(true));
        ASSERT_TRUE(spinUntil([&] { return slot->has_value(); }, "the reload's end"));
        const auto& again = **slot;
        ASSERT_TRUE(again.isOk()) << again.toString().toStdString();
        EXPECT_EQ(again.value(), first.value());
        EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("serving cached \"live_all\" after a failed download")));
        EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("is no whole list")));
        // Bytes are compared and not parsed lists, since a file rewritten with other content could
        // still give equal channels.
        for (int i = 0; i < files.size(); ++i)
            EXPECT_TRUE(bytesOf(files[i]) == before[i]) << files[i].toStdString();
        EXPECT_TRUE(writingFiles().isEmpty());
    }
}

TEST_F(CatalogRepositoryTest, AnAnswerWithoutAUsableRecordNeverReplacesTheStoredOne)
{
    startPanel({.live = 30});
    auto client = std::make_shared<XtreamClient>(profile(), *clock);
    repos.push_back(std::make_unique<CatalogRepository>(client, profile(), std::chrono::milliseconds(kDayMs), store));
    CatalogRepository& repo = *repos.back();
    const auto first = await(repo.channels());
    ASSERT_TRUE(first.isOk()) << first.toString().toStdString();
    ASSERT_EQ(first.value().size(), 30u);
    const auto firstCategories = await(repo.categories(MediaKind::live));
    ASSERT_TRUE(firstCategories.isOk()) << firstCategories.toString().toStdString();
    ASSERT_FALSE(firstCategories.value().empty());
    const QString categoriesFile = store->documentFile(key(QStringLiteral("cat_live")));
    // Categories are written behind the answer, so their bytes can be recorded only once the file
    // is there.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(categoriesFile); }, "the stored categories"));
    const QStringList files = {listFile(QStringLiteral("live_all")), listFile(QStringLiteral("live_all_c")), categoriesFile};
    QList<QByteArray> before;
    for (const QString& f : files)
        before << bytesOf(f);

    // Every action is answered alike: the list and its categories.
    QByteArray body;
    // The body is captured by reference, so assigning it in the loop changes the next answer
    // without a new route.
    panel->server().route(QStringLiteral("/player_api.php"), [&body](const LoopbackRequest&) { return LoopbackReply::json(body); });
    // Has a number and a name but neither a stream id nor a category id, so no usable channel or
    // category can be made of it.
    const QByteArray records = R"({"num":1,"name":"No identity"})";
    // Well-formed JSON that still holds no usable list: an object in place of an array, elements
    // of the wrong types, 2,999 + 1 = 3,000 records without identity, and a good record wrapped in
    // an object. Each must count as a failed download.
    const QByteArray bad[] = {
        R"({"error":"Too many connections"})",
        R"([1,"three",null])",
        "[" + (records + ",").repeated(2999) + records + "]",
        R"({"data":[{"stream_id":1,"name":"A","category_id":"1","category_name":"News"}]})",
    };
    for (const QByteArray& answer : bad) {
        SCOPED_TRACE(answer.left(40).toStdString());
        log().clear();
        body = answer;
        const auto again = await(repo.channels(true));
        ASSERT_TRUE(again.isOk()) << again.toString().toStdString();
        EXPECT_EQ(again.value(), first.value());
        EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("serving cached \"live_all\" after a failed download")));
        // Categories take the same bad body through their own path and must fall back to the
        // stored document, here without a warning being checked.
        const auto categories = await(repo.categories(MediaKind::live, true));
        ASSERT_TRUE(categories.isOk()) << categories.toString().toStdString();
        EXPECT_EQ(categories.value(), firstCategories.value());
        spinUntil([] { return false; }, 50); // a write of the categories, were one started
        for (int i = 0; i < files.size(); ++i)
            EXPECT_TRUE(bytesOf(files[i]) == before[i]) << files[i].toStdString();
        EXPECT_TRUE(writingFiles().isEmpty());
    }

    // A truly empty answer is an empty list.
    body = "[]";
    // An empty array differs from the answers above: nothing in it was rejected, so it is accepted
    // as the new state and the stored 30 channels are no longer served.
    const auto emptied = await(repo.channels(true));
    ASSERT_TRUE(emptied.isOk()) << emptied.toString().toStdString();
    EXPECT_TRUE(emptied.value().empty());
    const auto noCategories = await(repo.categories(MediaKind::live, true));
    ASSERT_TRUE(noCategories.isOk()) << noCategories.toString().toStdString();
    EXPECT_TRUE(noCategories.value().empty());
}

TEST_F(CatalogRepositoryTest, APlaylistOfNoChannelsNeverReplacesTheStoredOne)
{
    M3uServer server;
    ASSERT_TRUE(server.listen());
    PlaylistShape shape;
    shape.channels = 20;
    server.setPlaylist(M3uServer::playlist(shape));
    Profile p;
    // The default id of the fixture and not the "m1" of openPlaylist(), so that listFile() finds
    // this repository's files.
    p.id = QStringLiteral("prof1");
    p.name = QStringLiteral("Playlist");
    p.kind = PlaylistKind::m3u;
    p.baseUrl = server.playlistUrl();
    repos.push_back(std::make_unique<CatalogRepository>(std::make_shared<M3uClient>(p, *clock), p,
                                                        std::chrono::milliseconds(kDayMs), store));
    CatalogRepository& repo = *repos.back();
    const auto first = await(repo.channels());
    ASSERT_TRUE(first.isOk()) << first.toString().toStdString();
    ASSERT_EQ(first.value().size(), 20u);
    const QStringList files = {listFile(QStringLiteral("live_all")), listFile(QStringLiteral("live_all_c"))};
    QList<QByteArray> before;
    for (const QString& f : files)
        before << bytesOf(f);

    // A bare header, and a header with a comment line: both are readable playlists without a
    // channel. Unlike a panel's empty array, they count as a failed download, and the 20 stored
    // channels stay.
    for (const QByteArray& text : {QByteArray("#EXTM3U\n"), QByteArray("#EXTM3U\n# back soon\n")}) {
        server.setPlaylist(text);
        log().clear();
        const auto again = await(repo.channels(true));
        ASSERT_TRUE(again.isOk()) << again.toString().toStdString();
        EXPECT_EQ(again.value(), first.value());
        EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("serving cached \"live_all\" after a failed download")));
        for (int i = 0; i < files.size(); ++i)
            EXPECT_TRUE(bytesOf(files[i]) == before[i]) << files[i].toStdString();
    }
}
