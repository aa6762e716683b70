// How long the user-interface thread's event loop goes without turning while a large compressed
// guide (M3U client, 2,000 channels, about 51 MB of XMLTV served gzip; its descriptions are
// random text, so that it packs about 2:1 rather than 15:1) and a large list (the
// Xtream Codes client through the catalogue repository, 100,000 films from the test panel) load
// at full loopback speed. The servers run on a thread of their own, so that only the app's own
// work can hold this thread. A 1 ms timer ticks on this thread throughout; the counters are the
// largest gap between two ticks and how many gaps exceeded 16 ms.
// Arg: 0 the guide alone, 1 the list alone, 2 both at once; 3 the list alone and 4 both at once
// with the film grid's own work after the list arrives (keys, rows, tiles with 2,000
// favourites), as the films tab does it.
//
// BM_SecondStart: a later launch, from asking the catalogue for a list whose compact copy is on
// disk to the rows the screen shows (keys and rows worked out), against the compact copy read
// alone on this thread. Arg: 0 20,000 channels, 1 100,000 films, 2 100,000 films while the
// shared thread pool is busy with other work (as artwork and store writes keep it).
//
// BM_PosterScroll: the films tab's grid (the app's PosterGrid and PosterTile, 1280x720 window)
// over the 100,000 films of the test panel, every tile's poster fetched from the panel through
// the artwork cache and the image provider. The grid is scrolled 24 pixels a frame for two
// seconds from the top, then from a quarter, the half, three quarters and the end of the list
// (a jump, as the scroll bar's handle makes it); the same 1 ms timer counts the gaps, and the
// UI thread's CPU time is counted for the list's arrival (its first second) and the scroll, and
// the time of the call that hands the rows to the grid's model (the view reacts within it), the
// first time and again once the grid's tiles have been made before. As in the films tab, one tile
// is made out of sight while the list loads (WarmUp); the rows arrive once it is done.
// Needs a display: run the program under scripts/test-env.sh.
//
// BM_PosterTileMake: the UI thread's CPU time to make one poster tile.
//
// BM_ChannelListArrival: the live tab's list (a ListView of the app's ChannelRow, 1280x720
// window) given the 20,000 channels of the test panel, their logos fetched from the panel: the
// largest gap and the gaps over 16 ms in the second after the rows are handed to the list's
// model, the first time and again, with the time of the call that hands them over (the view
// reacts within it). As in the live tab, one row is made out of sight while the list loads
// (WarmUp); the rows arrive 200 ms after the window shows, as on a second start, whether or not
// it is made by then (`warm_up_made_ms`). Needs a display too.

#include "async_test.h"
#include "core/gzip.h"
#include "core/work_pools.h"
#include "data/m3u/m3u_client.h"
#include "data/repo/catalog_repository.h"
#include "data/store/local_store.h"
#include "data/repo/list_parser.h"
#include "data/repo/user_data_repository.h"
#include "data/xtream/xtream_client.h"
#include "features/live/browse_rules.h"
#include "features/live/channel_list_model.h"
#include "features/vod/vod_browser.h"
#include "guide_noise.h"
#include "app/app_types.h"
#include "l10n/app_text.h"
#include "ui/app_frame.h"
#include "ui/app_theme.h"
#include "ui/artwork_cache.h"
#include "ui/quick/artwork_image_provider.h"
#include "ui/quick/ui_types.h"
#include "ui/root_state.h"
#include "manual_clock.h"
#include "m3u_server.h"
#include "demo_artwork.h"
#include "test_panel.h"
#include "xmltv_guides.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr int kChannels = 2000;
constexpr qint64 kProgrammes = 100'000;

// The test panel's account.
Profile panelProfile(const QString& url)
{
    Profile profile;
    profile.id = QStringLiteral("x");
    profile.baseUrl = QUrl(url);
    profile.username = QStringLiteral("u");
    profile.password = QStringLiteral("p");
    return profile;
}

// The generated guide with a description of random text in every programme: about 51 MB.
QByteArray guideText()
{
    QByteArray xml = guides::head(kChannels);
    Lcg r{51};
    QByteArray block;
    for (qint64 k = 0; k < kProgrammes; k += 1000) {
        block.clear();
        guides::appendProgrammes(block, k, 1000, kChannels);
        addDescriptionNoise(block, r);
        xml += block;
    }
    return xml + guides::tail();
}

// The servers and their thread; everything in them is made and used on that thread.
struct Servers {
    QThread thread;
    QObject* context = nullptr;
    std::unique_ptr<M3uServer> m3u;
    std::unique_ptr<TestPanel> panel;
    QUrl playlistUrl, guideUrl;
    QString panelUrl;
    qint64 guideBytes = 0, guidePackedBytes = 0;

    explicit Servers(bool withGuide = true)
    {
        thread.start();
        context = new QObject;
        context->moveToThread(&thread);
        QMetaObject::invokeMethod(
            context,
            [this, withGuide] {
                m3u = std::make_unique<M3uServer>();
                m3u->listen();
                QByteArray playlist = "#EXTM3U\n";
                for (int c = 0; c < kChannels; ++c)
                    playlist += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(c) + ".uk\" group-title=\"All\",Channel "
                        + QByteArray::number(c) + "\nhttp://streams.example/live/" + QByteArray::number(c) + ".ts\n";
                m3u->setPlaylist(playlist);
                if (withGuide) {
                    const QByteArray text = guideText();
                    guideBytes = text.size();
                    guidePackedBytes = gzipCompress(text).size();
                    m3u->setGuide(text, true);
                }
                playlistUrl = m3u->playlistUrl();
                guideUrl = m3u->guideUrl();
                panel = std::make_unique<TestPanel>(PanelOptions{.user = QStringLiteral("u"), .password = QStringLiteral("p"),
                                                                 .live = 20'000, .movies = 100'000, .series = 10,
                                                                 .demoArtwork = true});
                panel->listen();
                panelUrl = panel->baseUrl();
            },
            Qt::BlockingQueuedConnection);
    }
    ~Servers()
    {
        QMetaObject::invokeMethod(
            context,
            [this] {
                m3u.reset();
                panel.reset();
                delete context;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

QCoro::Task<void> loadGuide(M3uClient& client, bool& done, qint64& kept)
{
    auto r = co_await client.fullEpg(QStringLiteral("http://streams.example/live/0.ts"));
    kept = r.isOk() ? qint64(r.value().programmes().size()) : -1;
    done = true;
}

// What the films tab does with the list it loaded: keys off this thread, then rows and tiles.
struct Grid {
    UserDataRepository* data = nullptr;
    PosterGridModel model{MediaKind::movie};
    std::shared_ptr<std::vector<Movie>> items;
    BrowseKeys keys;
};

QCoro::Task<void> loadList(CatalogRepository& repo, bool& done, qint64& items, Grid* grid)
{
    auto r = co_await repo.movies(true);
    items = r.isOk() ? qint64(r.value().size()) : -1;
    if (grid && r.isOk()) {
        auto list = std::make_shared<std::vector<Movie>>(std::move(r).value());
        BrowseKeys keys = co_await browseKeysOffThread<Movie>(list);
        BrowseRequest request;
        request.favourites = grid->data->favouriteSet(MediaKind::movie);
        std::vector<int> rows = visibleMovies(*list, keys, request);
        // The former list and keys go on a worker, as a screen's do.
        releaseOffThread(std::exchange(grid->keys, std::move(keys)));
        grid->model.setMovies(list.get(), &grid->keys, std::move(rows), grid->data);
        releaseOffThread(std::exchange(grid->items, list));
    } else {
        releaseOffThread(std::move(r)); // as a screen lets a list go, never in a frame
    }
    done = true;
}

std::shared_ptr<LocalStore> openStore(const QString& folder, Clock& clock = systemClock())
{
    auto opened = await(LocalStore::open(clock, folder));
    return opened.isErr() ? nullptr : opened.value();
}

} // namespace

static void BM_UiLoopGap(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const bool guide = mode != 1 && mode != 3, list = mode != 0, browse = mode >= 3;
    Servers servers;
    ManualClock userClock; // the user data's timers never fire: nothing is written
    QTemporaryDir userDir;
    UserDataRepository userData(openStore(userDir.path(), userClock), QStringLiteral("bench"));
    for (int i = 1; i <= 100'000; i += 50)
        userData.toggleFavourite(MediaKind::movie, QString::number(i));
    Grid grid{&userData};
    double worstMs = 0, laterWorstMs = 0;
    qint64 over16 = 0, kept = 0, items = 0, ticks = 0;
    int load = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        ManualClock guideClock(qint64(guides::kStart + 12 * 3600) * 1'000'000); // the window lies inside the guide
        Profile m3uProfile;
        m3uProfile.id = QStringLiteral("m");
        m3uProfile.kind = PlaylistKind::m3u;
        m3uProfile.baseUrl = servers.playlistUrl;
        m3uProfile.epgUrl = servers.guideUrl;
        M3uClient m3u(m3uProfile, guideClock);
        const Profile panel = panelProfile(servers.panelUrl);
        std::shared_ptr<LocalStore> store;
        {
            auto opened = await(LocalStore::open(systemClock(), dir.path()));
            if (opened.isErr()) {
                state.SkipWithError("no store");
                return;
            }
            store = opened.value();
        }
        auto xtream = std::make_shared<XtreamClient>(panel);
        CatalogRepository repo(xtream, panel, std::chrono::hours(24), store);
        // The playlist first, so that the guide's load is the guide alone.
        if (await(m3u.categories(MediaKind::live)).isErr()) {
            state.SkipWithError("no playlist");
            return;
        }
        state.ResumeTiming();

        bool guideDone = !guide, listDone = !list;
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed(), worst = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        const bool trace = qEnvironmentVariableIsSet("TAVRIN_GAP_TRACE"); // as GapProbe's
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (trace && now - last > 12'000'000) {
                timespec t{};
                clock_gettime(CLOCK_MONOTONIC, &t);
                std::fprintf(stderr, "gap %.3f ms ending at %ld.%06ld\n", double(now - last) / 1e6, long(t.tv_sec), long(t.tv_nsec / 1000));
            }
            worst = std::max(worst, now - last);
            if (now - last > 16'000'000)
                ++over16;
            last = now;
            ++ticks;
        });
        timer.start();
        if (guide)
            loadGuide(m3u, guideDone, kept);
        if (list)
            loadList(repo, listDone, items, browse ? &grid : nullptr);
        while (!guideDone || !listDone)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        timer.stop();
        worstMs = std::max(worstMs, double(worst) / 1e6);
        // The first load of a process also loads the network's plugins and libraries once.
        if (load++ > 0)
            laterWorstMs = std::max(laterWorstMs, double(worst) / 1e6);

        state.PauseTiming();
        repo.dispose();
        m3u.close();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        state.ResumeTiming();
    }
    state.counters["max_gap_ms"] = worstMs;
    state.counters["later_loads_max_gap_ms"] = laterWorstMs;
    state.counters["gaps_over_16ms"] = double(over16);
    state.counters["ticks"] = double(ticks);
    if (guide) {
        state.counters["ch0_programmes"] = double(kept); // the first channel's programmes in the window
        state.counters["guide_MB"] = double(servers.guideBytes) / 1e6;
        state.counters["guide_gz_MB"] = double(servers.guidePackedBytes) / 1e6;
    }
    if (list)
        state.counters["films"] = double(items);
}
BENCHMARK(BM_UiLoopGap)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// From asking for the list to the rows the screen shows, as the live and films tabs get them.
template <class T> QCoro::Task<void> firstRows(QCoro::Task<Result<std::vector<T>>> loading, qint64& rows)
{
    Result<std::vector<T>> loaded = co_await std::move(loading);
    if (loaded.isErr()) {
        rows = -1;
        co_return;
    }
    auto items = std::make_shared<std::vector<T>>(std::move(loaded).value());
    BrowseKeys keys = co_await browseKeysOffThread<T>(items);
    BrowseRequest request;
    if constexpr (std::is_same_v<T, Movie>)
        rows = qint64(visibleMovies(*items, keys, request).size());
    else
        rows = qint64(visibleChannels(*items, keys, request).size());
}

template <class T> qint64 readAlone(const QString& path)
{
    ListParseJob<T> job;
    job.sourcePath = path;
    job.read = [](const boost::json::object& o) { return T::fromJson(Json(o)); };
    return qint64(parseList(job).items.size());
}

} // namespace

static void BM_SecondStart(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const bool live = mode == 0;
    Servers servers(false);
    QTemporaryDir dir;
    auto store = openStore(dir.path());
    const Profile profile = panelProfile(servers.panelUrl);
    auto xtream = std::make_shared<XtreamClient>(profile);
    {
        // The first launch: downloaded, read and compacted.
        CatalogRepository first(xtream, profile, std::chrono::hours(24), store);
        const bool ok = live ? await(first.channels(true)).isOk() : await(first.movies(true)).isOk();
        first.dispose();
        if (!ok) {
            state.SkipWithError("no list");
            return;
        }
    }
    const QString compact = store->cacheFile(live ? QStringLiteral("p_x_live_all_c") : QStringLiteral("p_x_vod_all_c"));
    double startMs = 0, aloneMs = 0;
    qint64 rows = 0, alone = 0;
    for (auto _ : state) {
        std::atomic_bool stop = false;
        if (mode == 2)
            for (int i = 0; i < 2 * QThreadPool::globalInstance()->maxThreadCount(); ++i)
                (void)QtConcurrent::run([&stop] {
                    QElapsedTimer busy;
                    busy.start();
                    while (!stop && busy.elapsed() < 150) {
                    }
                });
        CatalogRepository repo(xtream, profile, std::chrono::hours(24), store);
        QElapsedTimer t;
        t.start();
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            if (live)
                co_await firstRows<Channel>(repo.channels(false), rows);
            else
                co_await firstRows<Movie>(repo.movies(false), rows);
            done = true;
        };
        auto running = run();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        startMs += double(t.nsecsElapsed()) / 1e6;
        repo.dispose();
        stop = true;
        QThreadPool::globalInstance()->waitForDone();

        t.restart();
        alone = live ? readAlone<Channel>(compact) : readAlone<Movie>(compact);
        aloneMs += double(t.nsecsElapsed()) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["first_rows_ms"] = startMs / n;
    state.counters["compact_read_alone_ms"] = aloneMs / n;
    state.counters["ratio"] = startMs / aloneMs;
    state.counters["rows"] = double(rows);
    state.counters["items_alone"] = double(alone);
    state.SetLabel(live ? "20,000 channels" : mode == 1 ? "100,000 films" : "100,000 films, shared pool busy");
}
BENCHMARK(BM_SecondStart)->Arg(0)->Arg(1)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// Ticks every millisecond on this thread and keeps the largest gap and the gaps over 16 ms.
struct GapProbe {
    QElapsedTimer clock;
    QTimer timer;
    qint64 last = 0, worst = 0, over16 = 0, ticks = 0;
    // TAVRIN_GAP_TRACE set: every gap over 12 ms is printed with the monotonic time it ended at,
    // to be laid beside a scheduler trace (perf record -k mono).
    const bool trace = qEnvironmentVariableIsSet("TAVRIN_GAP_TRACE");

    GapProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (trace && now - last > 12'000'000) {
                timespec t{};
                clock_gettime(CLOCK_MONOTONIC, &t);
                std::fprintf(stderr, "gap %.3f ms ending at %ld.%06ld\n", double(now - last) / 1e6, long(t.tv_sec), long(t.tv_nsec / 1000));
            }
            worst = std::max(worst, now - last);
            if (now - last > 16'000'000)
                ++over16;
            last = now;
            ++ticks;
        });
    }
    void start()
    {
        worst = over16 = 0;
        clock.start();
        last = clock.nsecsElapsed();
        timer.start();
    }
    void stop() { timer.stop(); }
};

// CPU time of the calling thread: steadier than its gaps on a loaded machine.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The films tab's grid, with the tile made out of sight while the list loads, as the tab does.
constexpr const char* kGridQml = R"(
import QtQuick
import Tavrin.Ui
import Tavrin.Vod
Item {
    width: 1280
    height: 720
    property alias grid: grid
    property alias warmUp: warmUp
    WarmUp {
        id: warmUp
        delegate: PosterTile {
            width: 160
            title: "Aa"
            rating: 7.5
            progress: 0.5
            activeFocusOnTab: false
            Accessible.ignored: true
        }
    }
    PosterGrid {
        id: grid
        anchors.fill: parent
        browser: ({ tiles: films, columnsFor: function(w) { return Math.max(2, Math.min(10, Math.floor((w - 24) / 170))) } })
    }
}
)";

// The QML types of the app, registered once per process with objects that stay to its end.
void registerQmlTypesOnce()
{
    static const bool registered = [] {
        auto* text = new AppText;
        auto* theme = new QmlTheme;
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerUiTypes(text, theme);
        registerAppTypes(new AppFrame{*text, *theme, nullptr}, new RootState{*text, {}});
        registerFeatureTypes();
        return true;
    }();
    (void)registered;
}

bool needsDisplay(benchmark::State& state)
{
    const QString platform = QGuiApplication::platformName();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || platform == QLatin1String("minimal")
        || platform == QLatin1String("offscreen")) {
        state.SkipWithError("needs a display (run under scripts/test-env.sh)");
        return true;
    }
    return false;
}

// Waits on the event loop until `done` or `ms` pass.
template <class F> void spinUntil(F done, int ms)
{
    QElapsedTimer wait;
    wait.start();
    while (!done() && wait.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The test panel on a thread of its own, and a catalogue over it on a store in a temporary folder.
struct PanelCatalogue {
    Servers servers{false};
    QTemporaryDir dir;
    std::shared_ptr<LocalStore> store = openStore(dir.path());
    Profile profile = panelProfile(servers.panelUrl);
    std::shared_ptr<XtreamClient> xtream = std::make_shared<XtreamClient>(profile);
    CatalogRepository repo{xtream, profile, std::chrono::hours(24), store};
};

// Writes a page of the benchmark; false (and the benchmark skipped) when it cannot.
bool writePage(benchmark::State& state, const QString& path, const char* qml)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(qml) < 0) {
        state.SkipWithError("cannot write the page");
        return false;
    }
    return true;
}

// A window on the page, its pictures through `provider` (the view takes it), with `model` as the
// context property `name`.
std::unique_ptr<QQuickView> openPage(const QString& path, ArtworkImageProvider* provider, const QString& name, QObject* model)
{
    auto view = std::make_unique<QQuickView>();
    addModuleImportPath(*view->engine());
    view->engine()->addImageProvider(QStringLiteral("artwork"), provider);
    view->rootContext()->setContextProperty(name, model);
    view->setSource(QUrl::fromLocalFile(path));
    return view;
}

// A real panel draws no poster on the user's core; the test panel draws each one the first time
// it is asked (about 3 ms). So the posters a run of BM_PosterScroll fetches are drawn before its
// timing: those of the rows its arrival and its five scrolls pass, a screen and more either side.
void drawPostersAhead(Servers& servers, const QQuickItem& grid, const std::vector<Movie>& films, const std::vector<int>& rows)
{
    const int columns = std::max(1, grid.property("columns").toInt());
    const double cell = grid.property("cellHeight").toDouble();
    const double screen = grid.height();
    const double scrolled = 125 * 24; // what one of the benchmark's scrolls moves
    const double end = std::ceil(double(rows.size()) / columns) * cell - screen;
    QStringList paths;
    for (int segment = 0; segment <= 4; ++segment) {
        const double at = end * segment / 4;
        const double from = segment == 4 ? at - scrolled : at;
        const qsizetype first = std::max<qsizetype>(0, qsizetype((from - 2 * screen) / cell) * columns);
        const qsizetype last = std::min<qsizetype>(qsizetype(rows.size()), qsizetype((from + scrolled + 3 * screen) / cell + 1) * columns);
        for (qsizetype r = first; r < last; ++r)
            if (const auto& icon = films[size_t(rows[size_t(r)])].streamIcon; icon && !icon->isEmpty())
                paths << QUrl(*icon).path();
    }
    QMetaObject::invokeMethod(
        servers.context,
        [&paths] {
            for (const QString& path : std::as_const(paths))
                demoPicture(path);
        },
        Qt::BlockingQueuedConnection);
}

} // namespace

static void BM_PosterScroll(benchmark::State& state)
{
    if (needsDisplay(state))
        return;
    PanelCatalogue panel;
    auto loaded = await(panel.repo.movies(true));
    if (loaded.isErr()) {
        state.SkipWithError("no list");
        return;
    }
    auto films = std::make_shared<std::vector<Movie>>(std::move(loaded).value());
    BrowseKeys keys = await(browseKeysOffThread<Movie>(films));
    PosterGridModel model{MediaKind::movie};

    registerQmlTypesOnce();
    const QString qml = panel.dir.filePath(QStringLiteral("grid.qml"));
    if (!writePage(state, qml, kGridQml))
        return;

    double worstMs = 0, arrivalWorstMs = 0, arrivalCpuMs = 0, scrollCpuMs = 0, resetMs = 0, againMs = 0, againWorstMs = 0;
    qint64 over16 = 0, arrivalOver16 = 0, frames = 0, decoded = 0, fetched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.setMovies(nullptr, nullptr, {}, nullptr);
        QTemporaryDir cacheDir; // every poster fetched again
        auto cache = std::make_unique<ArtworkCache>(cacheDir.path(), systemClock());
        auto* provider = new ArtworkImageProvider(cache.get());
        auto view = openPage(qml, provider, QStringLiteral("films"), &model);
        QQuickItem* page = view->rootObject();
        auto* grid = page ? qvariant_cast<QQuickItem*>(page->property("grid")) : nullptr;
        if (!grid) {
            state.SkipWithError("the grid did not load");
            return;
        }
        std::atomic<qint64> swapped = 0;
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&swapped] { ++swapped; }, Qt::DirectConnection);
        view->resize(1280, 720);
        view->show();
        spinUntil([&] { return view->isExposed(); }, 30'000);
        // The list loads meanwhile (a second start reads 100,000 films in 0.7 s or more).
        auto* warmUp = qvariant_cast<QObject*>(page->property("warmUp"));
        spinUntil([&] { return warmUp->property("done").toBool(); }, 10'000);
        drawPostersAhead(panel.servers, *grid, *films, visibleMovies(*films, keys, BrowseRequest{}));
        state.ResumeTiming();

        // The list arrives in the grid on show, then its first tiles and posters come.
        GapProbe probe;
        probe.start();
        double cpuAt = threadCpuMs();
        QElapsedTimer arriving;
        arriving.start();
        model.setMovies(films.get(), &keys, visibleMovies(*films, keys, BrowseRequest{}), nullptr);
        resetMs += double(arriving.nsecsElapsed()) / 1e6;
        while (arriving.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        probe.stop();
        arrivalWorstMs = std::max(arrivalWorstMs, double(probe.worst) / 1e6);
        arrivalOver16 += probe.over16;
        arrivalCpuMs += threadCpuMs() - cpuAt;

        // The same rows again (a refresh, another category): the view's types and fonts are
        // loaded by now, so this is what a later change costs.
        model.setMovies(nullptr, nullptr, {}, nullptr);
        probe.start(); // its ticks also wake this loop
        QElapsedTimer between;
        between.start();
        while (between.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        probe.stop();
        probe.start();
        arriving.restart();
        model.setMovies(films.get(), &keys, visibleMovies(*films, keys, BrowseRequest{}), nullptr);
        againMs += double(arriving.nsecsElapsed()) / 1e6;
        while (arriving.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        probe.stop();
        againWorstMs = std::max(againWorstMs, double(probe.worst) / 1e6);

        probe.start();
        cpuAt = threadCpuMs();
        const double contentHeight = grid->property("contentHeight").toDouble() - grid->height();
        for (int segment = 0; segment <= 4; ++segment) {
            const bool up = segment == 4;
            double y = contentHeight * segment / 4;
            grid->setProperty("contentY", y);
            QTimer step;
            step.setTimerType(Qt::PreciseTimer);
            step.setInterval(16);
            int stepsLeft = 125; // two seconds
            QObject::connect(&step, &QTimer::timeout, [&] {
                y += up ? -24 : 24;
                grid->setProperty("contentY", y);
                --stepsLeft;
            });
            step.start();
            while (stepsLeft > 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        probe.stop();
        scrollCpuMs += threadCpuMs() - cpuAt;
        worstMs = std::max(worstMs, double(probe.worst) / 1e6);
        over16 += probe.over16;
        frames += swapped;
        decoded += provider->decodedCount();

        state.PauseTiming();
        view.reset();
        cache.reset();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        state.ResumeTiming();
    }
    QMetaObject::invokeMethod(
        panel.servers.context, [&] { fetched = panel.servers.panel->iconRequests(QStringLiteral("movie")); }, Qt::BlockingQueuedConnection);
    panel.repo.dispose();
    const double n = double(state.iterations());
    state.counters["arrival_max_gap_ms"] = arrivalWorstMs;
    state.counters["arrival_gaps_over_16ms"] = double(arrivalOver16) / n;
    state.counters["arrival_ui_cpu_ms"] = arrivalCpuMs / n;
    state.counters["set_rows_ms"] = resetMs / n; // the model's call itself, with what the view does in it
    state.counters["set_rows_again_ms"] = againMs / n;
    state.counters["again_max_gap_ms"] = againWorstMs;
    state.counters["max_gap_ms"] = worstMs;
    state.counters["gaps_over_16ms"] = double(over16) / n;
    state.counters["scroll_ui_cpu_ms"] = scrollCpuMs / n;
    state.counters["frames"] = double(frames) / n;
    state.counters["posters_decoded"] = double(decoded) / n;
    state.counters["posters_fetched"] = double(fetched) / n;
    state.counters["films"] = double(films->size());
}
BENCHMARK(BM_PosterScroll)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// The live tab's list, with the row made out of sight while the list loads, as the tab does.
constexpr const char* kChannelListQml = R"(
import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Live
ListView {
    width: 1280
    height: 720
    clip: true
    reuseItems: true
    model: channels
    property alias warmUp: warmUp
    ScrollBar.vertical: ScrollBar {}
    WarmUp {
        id: warmUp
        delegate: ChannelRow {
            width: 640
            number: "1"
            name: "Aa"
            archive: true
            hasNow: true
            nowTitle: "Aa"
            nowProgress: 0.5
            activeFocusOnTab: false
            Accessible.ignored: true
        }
    }
    delegate: ChannelRow {
        required property var model
        required property int index
        width: ListView.view.width
        number: model.number
        name: model.name
        logo: model.logo
        archive: model.archive
        favourite: model.favourite
        hasNow: model.hasNow
        nowTitle: model.hasNow ? model.nowTitle : ""
        nowProgress: model.hasNow ? model.nowProgress : 0
    }
}
)";

} // namespace

static void BM_ChannelListArrival(benchmark::State& state)
{
    if (needsDisplay(state))
        return;
    PanelCatalogue panel;
    auto loaded = await(panel.repo.channels(true));
    if (loaded.isErr()) {
        state.SkipWithError("no list");
        return;
    }
    auto channels = std::make_shared<std::vector<Channel>>(std::move(loaded).value());
    BrowseKeys keys = await(browseKeysOffThread<Channel>(channels));
    const std::vector<int> rows = visibleChannels(*channels, keys, BrowseRequest{});
    ChannelListModel model(nullptr, systemClock());

    registerQmlTypesOnce();
    const QString qml = panel.dir.filePath(QStringLiteral("channels.qml"));
    if (!writePage(state, qml, kChannelListQml))
        return;

    double worstMs = 0, cpuMs = 0, setMs = 0, againMs = 0, againWorstMs = 0, warmUpMs = 0;
    qint64 over16 = 0, againOver16 = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.setRows(nullptr, {}, {});
        QTemporaryDir cacheDir; // every logo fetched again
        auto cache = std::make_unique<ArtworkCache>(cacheDir.path(), systemClock());
        auto view = openPage(qml, new ArtworkImageProvider(cache.get()), QStringLiteral("channels"), &model);
        if (!view->rootObject()) {
            state.SkipWithError("the list did not load");
            return;
        }
        view->resize(1280, 720);
        view->show();
        QElapsedTimer wait;
        wait.start();
        while (!view->isExposed() && wait.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The list loads meanwhile (a second start reads 20,000 channels in 0.1-0.3 s), and the
        // warm-up makes its row as far as it gets in that time.
        auto* warmUp = qvariant_cast<QObject*>(view->rootObject()->property("warmUp"));
        QElapsedTimer settle;
        settle.start();
        qint64 madeAt = -1;
        while (settle.elapsed() < 200) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (madeAt < 0 && warmUp->property("made").toBool())
                madeAt = settle.elapsed();
        }
        warmUpMs = std::max(warmUpMs, madeAt < 0 ? 200.0 : double(madeAt));
        state.ResumeTiming();

        GapProbe probe;
        probe.start();
        const double cpuAt = threadCpuMs();
        QElapsedTimer arriving;
        arriving.start();
        model.setRows(channels.get(), rows, {});
        setMs += double(arriving.nsecsElapsed()) / 1e6;
        while (arriving.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        probe.stop();
        worstMs = std::max(worstMs, double(probe.worst) / 1e6);
        over16 += probe.over16;
        cpuMs += threadCpuMs() - cpuAt;

        // The same rows again (a refresh, another category and back).
        model.setRows(nullptr, {}, {});
        probe.start();
        QElapsedTimer between;
        between.start();
        while (between.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        probe.stop();
        probe.start();
        arriving.restart();
        model.setRows(channels.get(), rows, {});
        againMs += double(arriving.nsecsElapsed()) / 1e6;
        while (arriving.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        probe.stop();
        againWorstMs = std::max(againWorstMs, double(probe.worst) / 1e6);
        againOver16 += probe.over16;

        state.PauseTiming();
        if (view->rootObject()->property("count").toInt() != int(rows.size())) {
            state.SkipWithError("not every row reached the list");
            return;
        }
        view.reset();
        cache.reset();
        settle.restart();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        state.ResumeTiming();
    }
    panel.repo.dispose();
    const double n = double(state.iterations());
    state.counters["max_gap_ms"] = worstMs;
    state.counters["gaps_over_16ms"] = double(over16) / n;
    state.counters["ui_cpu_ms"] = cpuMs / n;
    state.counters["set_rows_ms"] = setMs / n;
    state.counters["again_max_gap_ms"] = againWorstMs;
    state.counters["again_gaps_over_16ms"] = double(againOver16) / n;
    state.counters["set_rows_again_ms"] = againMs / n;
    state.counters["channels"] = double(rows.size());
    state.counters["warm_up_made_ms"] = warmUpMs; // the slowest; 200 if it was not made in time
}
BENCHMARK(BM_ChannelListArrival)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// BM_PosterTileMake: the UI thread's CPU time to make one poster tile (the app's PosterTile with
// a chip, the heart, a resume bar on every fifth and a title), as a grid makes the tiles of the
// rows it shows; steadier than a gap on a shared machine. `first_tile_ms` is the first tile of
// the window (types, fonts), `tile_ms` the cheapest of the rounds' means over 100 later tiles.
static void BM_PosterTileMake(benchmark::State& state)
{
    if (needsDisplay(state))
        return;
    registerQmlTypesOnce();
    QQuickView view;
    addModuleImportPath(*view.engine());
    view.setColor(Qt::black);
    view.resize(1280, 720);
    view.show();
    spinUntil([&] { return view.isExposed(); }, 30'000);
    QQuickItem* root = view.contentItem();
    QQmlComponent tileType(view.engine());
    tileType.setData("import QtQuick\nimport Tavrin.Ui\nPosterTile { width: 169 }", QUrl());
    if (!tileType.isReady()) {
        state.SkipWithError(qPrintable(tileType.errorString()));
        return;
    }
    double first = -1, best = 0;
    std::vector<std::unique_ptr<QObject>> made;
    for (auto _ : state) {
        double sum = 0;
        int n = 0;
        for (int i = 0; i < 100; ++i) {
            const double at = threadCpuMs();
            std::unique_ptr<QObject> tile(tileType.createWithInitialProperties(
                {{QStringLiteral("title"), QStringLiteral("A film with a title of some length %1").arg(i)},
                 {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/poster%1.jpg").arg(i)},
                 {QStringLiteral("rating"), i % 3 ? QVariant(6.5) : QVariant()},
                 {QStringLiteral("progress"), i % 5 == 0 ? QVariant(0.4) : QVariant()},
                 {QStringLiteral("favourite"), i % 7 == 0}}));
            if (auto* item = qobject_cast<QQuickItem*>(tile.get())) {
                item->setParentItem(root);
                item->setPosition(QPointF((i % 7) * 181, (i / 7 % 2) * 340));
            }
            const double ms = threadCpuMs() - at;
            if (first < 0) {
                first = ms;
            } else {
                sum += ms;
                ++n;
            }
            made.push_back(std::move(tile));
        }
        best = best > 0 ? std::min(best, sum / n) : sum / n;
        QCoreApplication::processEvents();
        made.clear();
    }
    state.counters["first_tile_ms"] = first;
    state.counters["tile_ms"] = best;
}
BENCHMARK(BM_PosterTileMake)->Iterations(10)->Unit(benchmark::kMillisecond);
