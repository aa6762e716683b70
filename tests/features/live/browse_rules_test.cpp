// Which channels, films and series a browsing list shows, and in what order.
#include "async_test.h"
#include "features/live/browse_rules.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// Checks which rows a browsing list shows and in what order. The visible functions take the items,
// the keys that browseKeysOf made from them and a BrowseRequest, and return positions in the item
// list rather than items. Keys are matched to items by position, so they have to come from the
// same list. The tests turn the rows back into ids or names to compare them, and later ones check
// the ranks in the keys against a plain stable sort and against keys made on a worker thread.
Channel ch(QString id, QString name, qint64 num, QString cat = QStringLiteral("c1"), bool archive = false)
{
    Channel c;
    c.streamId = id;
    c.name = name;
    c.num = num;
    c.categoryId = cat;
    c.tvArchive = archive;
    return c;
}

// Rows are used as positions without a range check, so they must come from the same item list.
QStringList ids(const std::vector<Channel>& items, const std::vector<int>& rows)
{
    QStringList out;
    for (int r : rows)
        out << items[size_t(r)].streamId;
    return out;
}

// Works for channels, films and series alike, as it needs nothing but a name member.
template <class T> QStringList names(const std::vector<T>& items, const std::vector<int>& rows)
{
    QStringList out;
    for (int r : rows)
        out << items[size_t(r)].name;
    return out;
}

struct LiveCase {
    const char* label;
    QString category;
    QString query;
    CatalogFilter filter;
    QStringList expected;
};

} // namespace

TEST(LiveVisible, FollowsHidingFilterQueryCategoryAndOrder)
{
    // Channel "e" sits in the hidden category but would otherwise match the news query, the
    // archive filter, the favourites and the recent list, so each of those cases also checks the
    // hiding.
    const std::vector<Channel> channels{
        ch("a", "UK: News HD", 5, "news", true),   ch("b", "Bravo", 0, "ent"),
        ch("c", "FR: Sport 4K", 2, "sport"),       ch("d", "alpha", 0, "ent"),
        ch("e", "Hidden News", 1, "secret", true), ch("f", "UK: Kids SD", 3, "kids"),
    };
    const auto keys = browseKeysOf(channels);
    // Items may have no category. An empty optional never equals "secret", so such items are not
    // hidden.
    const auto hides = [](const std::optional<QString>& c) { return c == QStringLiteral("secret"); };
    // In the first case the numbers 2, 3 and 5 give c, f, a, and the two zeros follow as alpha,
    // Bravo. A query with more than blanks replaces the category, so "news" asked from sport finds
    // "a". The hd filter drops only the SD channel and keeps b and d, whose names tell no quality.
    const LiveCase cases[] = {
        {"all: by number, zeros last by lower-cased name", allCategoryId, "", {}, {"c", "f", "a", "d", "b"}},
        {"one category", "ent", "", {}, {"d", "b"}},
        {"hidden category shows nothing", "secret", "", {}, {}},
        {"query searches every category", "sport", "news", {}, {"a"}},
        {"query keeps its blanks out of the match", "sport", "  NEWS ", {}, {"a"}},
        {"blank query keeps the category", "sport", "   ", {}, {"c"}},
        {"favourites", favouritesCategoryId, "", {}, {"c", "b"}},
        {"archive filter", allCategoryId, "", CatalogFilter{.onlyArchive = true}, {"a"}},
        {"quality filter keeps unknown quality", allCategoryId, "", CatalogFilter{.minQuality = ChannelQuality::hd},
         {"c", "a", "d", "b"}},
        {"language filter with a query", allCategoryId, "kid", CatalogFilter{.languages = {"UK"}}, {"f"}},
        {"recent in watch order, unfiltered, hidden and missing left out", recentCategoryId, "",
         CatalogFilter{.onlyArchive = true}, {"f", "b", "a"}},
        {"a query wins over recent", recentCategoryId, "alp", {}, {"d"}},
    };
    for (const LiveCase& c : cases) {
        // Each case gets the same favourites and recent list, which count only in their own
        // categories. Recent f, gone, e, b, a becomes f, b, a: "gone" matches no channel and "e"
        // is hidden.
        BrowseRequest r{.category = c.category, .query = c.query, .filter = c.filter, .hides = hides,
                        .favourites = {"b", "c", "e"}, .recent = {"f", "gone", "e", "b", "a"}};
        EXPECT_EQ(ids(channels, visibleChannels(channels, keys, r)), c.expected) << c.label;
    }
}

TEST(LiveVisible, NumbersFiveZeroTwoZeroSortAsTwoFiveAlphaBravo)
{
    const std::vector<Channel> channels{ch("1", "x", 5), ch("2", "Bravo", 0), ch("3", "y", 2), ch("4", "alpha", 0)};
    // A default request shows the whole list. Names are compared in lower case; by plain character
    // codes "Bravo" would come before "alpha".
    EXPECT_EQ(names(channels, visibleChannels(channels, browseKeysOf(channels), {})),
              (QStringList{"y", "x", "alpha", "Bravo"}));
}

TEST(LiveVisible, RecentKeepsTheLaterOfTwoChannelsSharingAnIdentity)
{
    const std::vector<Channel> channels{ch("s", "First", 1), ch("s", "Second", 2)};
    // One recent identity gives one row even when two channels carry it.
    BrowseRequest r{.category = recentCategoryId, .recent = {"s"}};
    EXPECT_EQ(names(channels, visibleChannels(channels, browseKeysOf(channels), r)), QStringList{"Second"});
}

namespace {

Movie film(QString id, QString name, std::optional<qint64> addedMs, QString cat = "m", std::optional<double> rating = {})
{
    Movie m;
    m.streamId = id;
    m.name = name;
    m.categoryId = cat;
    m.rating = rating;
    // Without a time, added stays unset, which is different from a film dated at the epoch.
    if (addedMs)
        m.added = LocalDateTime::fromEpochMs(*addedMs);
    return m;
}

} // namespace

TEST(VodVisible, CategoriesNewestFirstUndatedLastByNameSearchKeepsCatalogueOrder)
{
    // The dates 5000, 3000 and 1000 order the dated films newest first, then the undated ones
    // follow by name. Film 5 has the latest date and the best rating but is hidden, so it would
    // lead the lists if hiding failed.
    const std::vector<Movie> films{
        film("1", "Zed (2001)", std::nullopt),  film("2", "Old one", 1000, "m", 8.0),
        film("3", "EN - New one", 5000, "m", 4.0), film("4", "apple", std::nullopt),
        film("5", "Secret one", 9000, "hidden", 9.0), film("6", "other cat", 3000, "x"),
    };
    const auto keys = browseKeysOf(films);
    const auto hides = [](const std::optional<QString>& c) { return c == QStringLiteral("hidden"); };
    // The search gives "Old one" before the newer "EN - New one" because it keeps the catalogue's
    // order, and it ignores category "x". A minimum rating of 5 drops the film rated 4 but keeps
    // unrated ones, whereas a year range drops films whose name has no year.
    struct Case {
        const char* label;
        QString category;
        QString query;
        CatalogFilter filter;
        QStringList expected;
    } const cases[] = {
        {"all sorted by date then names", allCategoryId, "", {}, {"EN - New one", "other cat", "Old one", "apple", "Zed (2001)"}},
        {"one category", "x", "", {}, {"other cat"}},
        {"search in catalogue order", "x", "ONE", {}, {"Old one", "EN - New one"}},
        {"favourites", favouritesCategoryId, "", {}, {"EN - New one", "Zed (2001)"}},
        {"rating bounds", allCategoryId, "", CatalogFilter{.minRating = 5.0}, {"other cat", "Old one", "apple", "Zed (2001)"}},
        {"year bounds need a year", allCategoryId, "", CatalogFilter{.yearFrom = 2000, .yearTo = 2002}, {"Zed (2001)"}},
        {"language tag", allCategoryId, "", CatalogFilter{.languages = {"EN"}}, {"EN - New one"}},
    };
    for (const Case& c : cases) {
        BrowseRequest r{.category = c.category, .query = c.query, .filter = c.filter, .hides = hides,
                        .favourites = {"1", "3", "5"}};
        EXPECT_EQ(names(films, visibleMovies(films, keys, r)), c.expected) << c.label;
    }
}

TEST(VodVisible, SeriesSortByLastModified)
{
    std::vector<Series> shows(3);
    shows[0].seriesId = "a"; shows[0].name = "b show";
    // A date of only 20 ms after the epoch is enough to go ahead of both undated series, which
    // then sort by name.
    shows[1].seriesId = "b"; shows[1].name = "Later"; shows[1].lastModified = LocalDateTime::fromEpochMs(20);
    shows[2].seriesId = "c"; shows[2].name = "A show";
    EXPECT_EQ(names(shows, visibleSeries(shows, browseKeysOf(shows), {})), (QStringList{"Later", "A show", "b show"}));
}

TEST(PosterGrid, ColumnsFollowTheWidthWithinTwoAndTen)
{
    // Widths of 0 and 300 both give the minimum of 2, so there is a column even when there is no
    // width. From 1724 to 2500 the count stays at 10.
    const std::pair<double, int> cases[] = {{300, 2}, {1724, 10}, {2500, 10}, {0, 2}, {708, 4}};
    for (auto [width, columns] : cases)
        EXPECT_EQ(posterColumns(width), columns) << width;
}

TEST(PosterGrid, ProgressOnlyForResumablePoints)
{
    using std::chrono::minutes;
    using std::chrono::seconds;
    const auto point = [](std::chrono::milliseconds pos, std::chrono::milliseconds dur) {
        return ResumePoint{.id = "movie:1", .position = pos, .duration = dur};
    };
    // No progress is shown without a point, at 30 seconds (barely started) or at 88 of 90 minutes
    // (as good as finished). Halfway, 45 / 90 gives 0.5.
    EXPECT_FALSE(tileProgress(std::nullopt));
    EXPECT_FALSE(tileProgress(point(seconds(30), minutes(90))));
    EXPECT_FALSE(tileProgress(point(minutes(88), minutes(90))));
    ASSERT_TRUE(tileProgress(point(minutes(45), minutes(90))));
    EXPECT_DOUBLE_EQ(*tileProgress(point(minutes(45), minutes(90))), 0.5);
}

// The ranks worked out with the keys give the order the rules name, whether a rebuild sorts a
// few rows by rank or places many by rank in one pass.
TEST(BrowseOrder, RanksGiveTheRulesOrderForFewAndManyRows)
{
    std::vector<Channel> channels;
    std::vector<Movie> films;
    // A fixed seed gives the same lists on every run, so a failure can be repeated.
    quint32 seed = 12345;
    const auto next = [&seed](quint32 below) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder is taken. The result lies in 0 to below - 1.
        return (seed >> 8) % below;
    };
    // Seven words with three digits make at most 21 names for 400 items, so ties are common.
    // "alpha" and "Alpha" tie once lower-cased, and "Éclair" brings in a letter outside ASCII.
    const QStringList words{"alpha", "Alpha", "beta", "Éclair", "zulu", "Zulu", "mid"};
    for (int i = 0; i < 400; ++i) {
        const QString name = words[int(next(uint(words.size())))] + QString::number(next(3));
        // Numbers run from -1 to 3, so zeros, which sort last, and a negative number both occur.
        channels.push_back(ch(QString::number(i), name, qint64(next(5)) - 1, QStringLiteral("c%1").arg(next(40))));
        films.push_back(film(QString::number(i), name,
                             next(4) == 0 ? std::nullopt : std::optional<qint64>(qint64(next(6)) * 1000),
                             QStringLiteral("c%1").arg(next(40))));
    }
    // When just one of the two numbers is zero, the other channel goes first. Names decide only
    // between equal numbers, two zeros included.
    const auto channelBefore = [&](int a, int b) {
        const Channel& x = channels[size_t(a)];
        const Channel& y = channels[size_t(b)];
        if ((x.num == 0) != (y.num == 0))
            return y.num == 0;
        if (x.num != y.num)
            return x.num < y.num;
        return x.name.toLower() < y.name.toLower();
    };
    // Between two dated films the later goes first, a dated film goes before an undated one, and
    // names decide only when both are undated. Equal dates count as a tie.
    const auto filmBefore = [&](int a, int b) {
        const Movie& x = films[size_t(a)];
        const Movie& y = films[size_t(b)];
        if (x.added && y.added)
            return x.added->epochUs() > y.added->epochUs();
        if (x.added || y.added)
            return bool(x.added);
        return x.name.toLower() < y.name.toLower();
    };
    // Works out the expected rows the plain way: filter, then sort. The sort is stable, so tied
    // rows keep the list's order, and the ranks have to reproduce that too.
    const auto reference = [](int n, auto keep, auto before) {
        std::vector<int> rows;
        for (int i = 0; i < n; ++i)
            if (keep(i))
                rows.push_back(i);
        std::stable_sort(rows.begin(), rows.end(), before);
        return rows;
    };
    const auto channelKeys = browseKeysOf(channels);
    const auto filmKeys = browseKeysOf(films);
    // The first pass shows all 400 rows. The second shows one category of forty, around ten rows.
    for (const QString& category : {allCategoryId, QStringLiteral("c7")}) {
        BrowseRequest r{.category = category};
        const auto inCategory = [&](const auto& items) {
            return [&items, category](int i) { return category == allCategoryId || items[size_t(i)].categoryId == category; };
        };
        EXPECT_EQ(visibleChannels(channels, channelKeys, r), reference(400, inCategory(channels), channelBefore))
            << category.toStdString();
        EXPECT_EQ(visibleMovies(films, filmKeys, r), reference(400, inCategory(films), filmBefore)) << category.toStdString();
    }
}

// The keys of a list just loaded are worked out on a worker thread, the same as on the spot;
// a cache primed with them does not work them out again.
TEST(BrowseKeysOffThread, SameKeysAndACachePrimedWithThem)
{
    // Shared ownership keeps the list alive while the worker reads it.
    auto items = std::make_shared<std::vector<Channel>>();
    // Numbers fall from 2000 to 1, so the list's order is exactly the reverse of the sorted one
    // and a rank mistaken for a row would show.
    for (int i = 0; i < 2000; ++i)
        items->push_back(ch(QString::number(i), QStringLiteral("Channel %1").arg(i), 2000 - i, QStringLiteral("c%1").arg(i % 7)));
    BrowseKeys keys = test::await(browseKeysOffThread<Channel>(items));
    const BrowseKeys here = browseKeysOf(*items);
    // The sizes must agree before the loop below indexes both sets of keys.
    ASSERT_EQ(keys.size(), here.size());
    EXPECT_EQ(keys.categories, here.categories);
    EXPECT_EQ(keys.names, here.names);
    for (size_t i = 0; i < here.size(); ++i)
        ASSERT_EQ(keys[i].rank, here[i].rank) << i;
    BrowseKeyCache cache;
    // The keys are moved into the cache, so they have to be compared before this point.
    cache.prime(*items, std::move(keys));
    const BrowseKeys& cached = cache.of(*items);
    EXPECT_EQ(cache.madeHere(), 0);
    EXPECT_EQ(cached.lowerName(5), QStringLiteral("channel 5"));
    EXPECT_EQ(cached[0].rank, 1999) << "numbered 2000, the last";
    // Another list of the same length is worked out anew.
    std::vector<Channel> other = *items;
    // The copy has equal contents as well as equal length, so the cache must go by which list it
    // is handed, not by what the list holds.
    cache.of(other);
    EXPECT_EQ(cache.madeHere(), 1);
}

// The keys carry what the screens used to work out on the spot over every name: the languages
// the filter sheet offers, and the items of each identity (the favourites category).
TEST(BrowseKeys, LanguagesAndItemsByIdentity)
{
    const char* const prefixes[] = {"EN - ", "FR: ", "DE| ", "", "EN - ", "4K-IT| ", "PT "};
    std::vector<Movie> films;
    QStringList allNames;
    for (int i = 0; i < 300; ++i) {
        // Identities 0..249, the first fifty twice.
        films.push_back(film(QString::number(i % 250), QString::fromLatin1(prefixes[i % 7]) + QStringLiteral("Film %1").arg(i),
                             i % 3 ? std::optional<qint64>(qint64(i) * 1000) : std::nullopt));
        allNames << films.back().name;
    }
    const BrowseKeys keys = browseKeysOf(films);
    EXPECT_EQ(keys.languages, TitleTags::languagesIn(allNames));
    // Two empty results would also be equal, so this makes sure that languages were found at all.
    EXPECT_GE(keys.languages.size(), 3u);

    // The rows are sorted before comparing, so the test does not depend on the order in which the
    // items are visited.
    const auto itemsOf = [&](const QString& id) {
        std::vector<int> found;
        forEachItemWithId(films, keys, id, [&](int i) { found.push_back(i); });
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(itemsOf(QStringLiteral("7")), (std::vector<int>{7, 257}));
    EXPECT_EQ(itemsOf(QStringLiteral("120")), (std::vector<int>{120}));
    EXPECT_TRUE(itemsOf(QStringLiteral("no such film")).empty());
    EXPECT_TRUE(itemsOf(QString()).empty());

    BrowseRequest r{.category = favouritesCategoryId};
    // Three favourite identities give three rows: two for "7", one for "120" and none for "gone".
    r.favourites = {QStringLiteral("7"), QStringLiteral("120"), QStringLiteral("gone")};
    std::vector<int> rows = visibleMovies(films, keys, r);
    std::vector<int> expected{7, 120, 257};
    // Rows 257 and 7 are dated 257000 and 7000 and row 120 is undated, as 120 divides by 3, so the
    // order comes out as 257, 7, 120.
    std::sort(expected.begin(), expected.end(), [&](int a, int b) { return keys[size_t(a)].rank < keys[size_t(b)].rank; });
    EXPECT_EQ(rows, expected) << "every item of a favourite identity, in the list's order";
}
