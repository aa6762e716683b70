// Rebuilding the rows a browsing list shows: the live list over 50,000 channels (a category, a
// two-letter query, a filter) and the film grid over 200,000 films (all, a category, a query).
// Also the memory the keys and the row indices add on top of the loaded list.

#include "async_test.h"
#include "data/repo/user_data_repository.h"
#include "data/store/local_store.h"
#include "features/live/browse_rules.h"
#include "features/vod/vod_browser.h"
#include "lcg.h"
#include "manual_clock.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tavrin;

namespace {

// Times how long it takes to turn a full catalogue into the keys, rows and tiles a screen shows.
// channels and films each build one fixed list at first use and hand out a reference, so the cases
// work on the same items. liveRebuild and filmRebuild make their keys once, outside the timed
// loop, and time the selection of rows. The tile cases share one TileFixture, whose favourites
// carry over from one case to the next.
const char* const kPrefixes[] = {"UK: ", "FR: ", "DE| ", "", "ES - ", "4K-IT| "};
const char* const kWords[] = {"news", "sport", "kids", "movies", "music", "world", "cinema", "one", "plus", "max"};
const char* const kSuffixes[] = {"", " HD", " FHD", " SD", " 4K", ""};

// i makes each name unique, as in "UK: news sport 17 HD". The bounds 6, 10 and 6 must match the
// lengths of the three tables above.
QString nameOf(Lcg& r, int i)
{
    return QString::fromLatin1(kPrefixes[r.below(6)]) + QString::fromLatin1(kWords[r.below(10)]) + QLatin1Char(' ')
        + QString::fromLatin1(kWords[r.below(10)]) + QLatin1Char(' ') + QString::number(i)
        + QString::fromLatin1(kSuffixes[r.below(6)]);
}

// The fixed seed gives the same list on every run. The static is filled at the first call and
// never changed, so references to its items stay valid.
const std::vector<Channel>& channels()
{
    static const std::vector<Channel> list = [] {
        Lcg r{7};
        std::vector<Channel> out(50000);
        for (int i = 0; i < 50000; ++i) {
            out[size_t(i)].streamId = QString::number(i + 1);
            out[size_t(i)].name = nameOf(r, i);
            out[size_t(i)].num = r.below(20) == 0 ? 0 : i + 1;
            // Ids run from 1 to 200, so one category holds about 50,000 / 200 = 250 channels.
            out[size_t(i)].categoryId = QString::number(1 + r.below(200));
            out[size_t(i)].tvArchive = r.below(4) == 0;
        }
        return out;
    }();
    return list;
}

const std::vector<Movie>& films()
{
    static const std::vector<Movie> list = [] {
        Lcg r{11};
        std::vector<Movie> out(200000);
        for (int i = 0; i < 200000; ++i) {
            Movie& m = out[size_t(i)];
            m.streamId = QString::number(i + 1);
            m.name = nameOf(r, i) + QStringLiteral(" (%1)").arg(1960 + r.below(66));
            m.categoryId = QString::number(1 + r.below(300));
            m.rating = r.below(100) / 10.0;
            // About one film in ten keeps no date; the others fall within 1,000,000,000 ms, some
            // 11.6 days, after the base time.
            if (r.below(10) != 0)
                m.added = LocalDateTime::fromEpochMs(1'500'000'000'000LL + qint64(r.below(1'000'000'000)));
        }
        return out;
    }();
    return list;
}

BrowseRequest request(QString category, QString query, CatalogFilter filter = {})
{
    BrowseRequest b;
    b.category = std::move(category);
    b.query = std::move(query);
    b.filter = std::move(filter);
    // An item without a category is never hidden by this, since an empty optional does not equal
    // "13".
    b.hides = [](const std::optional<QString>& id) { return id == QStringLiteral("13"); };
    return b;
}

// The keys depend on the items alone, so one static set serves every request. Each pass also frees
// its rows, so that is part of the time.
void liveRebuild(benchmark::State& state, BrowseRequest r)
{
    const auto& items = channels();
    static const BrowseKeys keys = browseKeysOf(items);
    size_t shown = 0;
    for (auto _ : state) {
        auto rows = visibleChannels(items, keys, r);
        shown = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = double(shown);
}

void filmRebuild(benchmark::State& state, BrowseRequest r)
{
    const auto& items = films();
    static const BrowseKeys keys = browseKeysOf(items);
    size_t shown = 0;
    for (auto _ : state) {
        auto rows = visibleMovies(items, keys, r);
        shown = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = double(shown);
}

// Heap bytes of the keys: the per-item keys with their optional language tag, the names block,
// its offsets and the category table.
size_t keyBytes(const BrowseKeys& keys)
{
    // Capacity, not size, as unused slots take heap space too. A language string of capacity 7
    // adds (7 + 1) * 2 + 16 = 32 bytes.
    size_t bytes = keys.items.capacity() * sizeof(BrowseKey);
    for (const BrowseKey& k : keys.items)
        if (k.tags.language)
            bytes += size_t(k.tags.language->capacity() + 1) * sizeof(QChar) + 16;
    bytes += size_t(keys.names.capacity() + 1) * sizeof(QChar) + 16;
    bytes += keys.nameStarts.capacity() * sizeof(int);
    // sizeof(QString) is added here because these string objects lie in the list's own heap block;
    // a language's object is already counted inside its BrowseKey.
    for (const QString& c : keys.categories)
        bytes += size_t(c.capacity() + 1) * sizeof(QChar) + 16 + sizeof(QString);
    return bytes;
}

void BM_KeysOf50000Channels(benchmark::State& state)
{
    BrowseKeys keys;
    for (auto _ : state)
        keys = browseKeysOf(channels());
    state.counters["keyMiB"] = double(keyBytes(keys)) / 1048576.0;
    // One int per channel, the most a list of rows can need: 50,000 * 4 / 1,048,576 is about 0.19.
    state.counters["rowsMiB"] = double(channels().size() * sizeof(int)) / 1048576.0;
}

void BM_KeysOf200000Films(benchmark::State& state)
{
    BrowseKeys keys;
    for (auto _ : state)
        keys = browseKeysOf(films());
    state.counters["keyMiB"] = double(keyBytes(keys)) / 1048576.0;
    state.counters["rowsMiB"] = double(films().size() * sizeof(int)) / 1048576.0;
}

// The film grid's tiles over 100,000 films of which 2,000 are favourites and 500 have a resume
// point: one rebuild of every tile, and one favourite toggled with the tiles that follow it.
struct TileFixture {
    test::ManualClock clock; // no timer ever fires: nothing is written
    QTemporaryDir dir;
    std::shared_ptr<LocalStore> store;
    // Declared after clock, dir and store, so it is destroyed before them.
    std::unique_ptr<UserDataRepository> data;
    std::vector<Movie> items;
    BrowseKeys keys;
    std::vector<int> rows;

    // The keys are made from the copied films, so the two match by position. Favourites are
    // toggled in a new store, so each toggle sets one. They start at 0 in steps of 50 and resume
    // points at 7 in steps of 200, so no film has both.
    TileFixture()
    {
        store = test::await(LocalStore::open(clock, dir.path())).value();
        data = std::make_unique<UserDataRepository>(store, QStringLiteral("bench"));
        items.assign(films().begin(), films().begin() + 100000);
        keys = browseKeysOf(items);
        BrowseRequest r;
        rows = visibleMovies(items, keys, r);
        for (int i = 0; i < 100000; i += 50)
            data->toggleFavourite(MediaKind::movie, items[size_t(i)].streamId);
        for (int i = 7; i < 100000; i += 200)
            data->saveResume(MediaSnapshot::keyFor(MediaKind::movie, items[size_t(i)].streamId), std::nullopt,
                             std::chrono::minutes(10), std::chrono::minutes(100));
    }
};

// Built at first use; callers fetch it before their timed loop, so the set-up is not measured.
TileFixture& tileFixture()
{
    static TileFixture f;
    return f;
}

void BM_TilesRebuild100000Films(benchmark::State& state)
{
    TileFixture& f = tileFixture();
    PosterGridModel grid(MediaKind::movie);
    for (auto _ : state) {
        state.PauseTiming();
        // The rows are moved into setMovies, so each pass needs its own copy, made while the
        // timing is paused.
        std::vector<int> rows = f.rows;
        state.ResumeTiming();
        grid.setMovies(&f.items, &f.keys, std::move(rows), f.data.get());
    }
    state.counters["rows"] = double(grid.rowCount());
}

void BM_TilesFavouriteToggled100000Films(benchmark::State& state)
{
    TileFixture& f = tileFixture();
    PosterGridModel grid(MediaKind::movie);
    // Filled before the signal is connected, so only the changes that follow toggles are counted.
    grid.setMovies(&f.items, &f.keys, f.rows, f.data.get());
    qint64 changed = 0;
    QObject::connect(&grid, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) { changed += b.row() - a.row() + 1; });
    int k = 0;
    for (auto _ : state) {
        // Steps through 64 films spread over the grid, at rows 0, 997 and so on up to 63 * 997 =
        // 62,811, then starts again and flips the same ones back. rows must therefore hold more
        // than 62,811 entries.
        f.data->toggleFavourite(MediaKind::movie, f.items[size_t(f.rows[size_t(k++ % 64) * 997])].streamId);
        grid.updateUserData(f.data.get());
    }
    state.counters["rows_changed_per_toggle"] = double(changed) / double(state.iterations());
}

// What opening the filter sheet costs the interface thread: the languages on offer over 100,000
// film names.
void BM_FilterLanguages100000Films(benchmark::State& state)
{
    TileFixture& f = tileFixture();
    size_t offered = 0;
    for (auto _ : state) {
        // Worked out with the keys, on the worker that makes them: the sheet takes a copy.
        auto languages = f.keys.languages;
        offered = languages.size();
        benchmark::DoNotOptimize(languages.data());
    }
    state.counters["offered"] = double(offered);
}

} // namespace

BENCHMARK(BM_FilterLanguages100000Films)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TilesRebuild100000Films)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TilesFavouriteToggled100000Films)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(liveRebuild, all_50000, request(allCategoryId, {}))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(liveRebuild, category_50000, request(QStringLiteral("42"), {}))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(liveRebuild, query_two_letters_50000, request(allCategoryId, QStringLiteral("sp")))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(liveRebuild, filter_archive_hd_50000,
                  request(allCategoryId, {}, CatalogFilter{.onlyArchive = true, .minQuality = ChannelQuality::hd}))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filmRebuild, all_200000, request(allCategoryId, {}))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filmRebuild, category_200000, request(QStringLiteral("42"), {}))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filmRebuild, query_two_letters_200000, request(allCategoryId, QStringLiteral("sp")))->Unit(benchmark::kMillisecond);
// The generated ratings run from 0.0 to 9.9 and the years from 1960 to 2025, so both limits cut
// into the data.
BENCHMARK_CAPTURE(filmRebuild, filter_rating_year_200000,
                  request(allCategoryId, {}, CatalogFilter{.minRating = 5.0, .yearFrom = 1990, .yearTo = 2010}))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeysOf50000Channels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeysOf200000Films)->Unit(benchmark::kMillisecond);
