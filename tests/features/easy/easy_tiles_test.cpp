// The easy screen's tiles: favourites first and alone, else what was watching then every channel
// not hidden and not shown yet; searches from two characters, 40 of each kind; the switching list.
#include "features/easy/easy_tiles.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// Reduces tiles to lookup keys such as "movie:m1" or "live:5", so one comparison checks kind,
// identity and order together.
QStringList ids(const std::vector<MediaSnapshot>& tiles)
{
    QStringList out;
    for (const MediaSnapshot& s : tiles)
        out << s.lookupKey();
    return out;
}

// Holds 101 channels, 91 of them visible, with three films and one series. The inputs point at the
// fixture's own vectors, so each test sets just the fields it is about before calling easyTiles.
class EasyTilesTest : public ::testing::Test {
protected:
    EasyTilesTest()
    {
        // Every tenth channel falls in the hidden category, which leaves 90 of these 100 visible.
        // Ids count from 1 and the vector from 0, so channels[4] is channel 5.
        for (int i = 1; i <= 100; ++i)
            channels.push_back(Channel{.streamId = QString::number(i), .name = QStringLiteral("Sport %1").arg(i),
                                       .categoryId = i % 10 == 0 ? QStringLiteral("adult") : QStringLiteral("sport")});
        // Without a category the hides callback compares an empty optional with "adult" and gets
        // false, so this channel stays visible.
        channels.push_back(Channel{.streamId = QStringLiteral("200"), .name = QStringLiteral("News")});
        // m3 matches a search for "sport" and is hidden, so its category alone must keep it out of
        // the results.
        movies = {Movie{.streamId = QStringLiteral("m1"), .name = QStringLiteral("Sporting life")},
                  Movie{.streamId = QStringLiteral("m2"), .name = QStringLiteral("Quiet"), .categoryId = QStringLiteral("adult")},
                  Movie{.streamId = QStringLiteral("m3"), .name = QStringLiteral("SPORT hidden"), .categoryId = QStringLiteral("adult")}};
        series = {Series{.seriesId = QStringLiteral("s1"), .name = QStringLiteral("Sports desk")}};
        in.channels = &channels;
        in.movies = &movies;
        in.series = &series;
        in.hides = [](MediaKind, const std::optional<QString>& category) { return category == QStringLiteral("adult"); };
    }
    std::vector<Channel> channels;
    std::vector<Movie> movies;
    std::vector<Series> series;
    EasyInputs in;
};

TEST_F(EasyTilesTest, AnyFavouriteShowsOnlyTheFavourites)
{
    in.favourites = {MediaSnapshot{.id = QStringLiteral("m1"), .kind = MediaKind::movie, .title = QStringLiteral("Film")}};
    // A watched channel is present too, to show that it is not added behind the favourite.
    in.watching = {snapshotOfChannel(channels[0])};
    EXPECT_EQ(ids(easyTiles(in)), QStringList{QStringLiteral("movie:m1")});
    in.search = QStringLiteral("s"); // one character still browses
    EXPECT_EQ(ids(easyTiles(in)), QStringList{QStringLiteral("movie:m1")});
}

TEST_F(EasyTilesTest, WatchingThenEveryVisibleChannelOnce)
{
    in.watching = {MediaSnapshot{.id = QStringLiteral("m1"), .kind = MediaKind::movie, .title = QStringLiteral("Film")},
                   snapshotOfChannel(channels[4])}; // channel 5, recently watched
    const QStringList tiles = ids(easyTiles(in));
    // Channel 5 moves up to the watching part; the channel list then starts from 1 in its own
    // order and skips 5 when it gets there.
    EXPECT_EQ(tiles.mid(0, 3), (QStringList{"movie:m1", "live:5", "live:1"}));
    EXPECT_EQ(tiles.count(QStringLiteral("live:5")), 1);
    EXPECT_FALSE(tiles.contains(QStringLiteral("live:10"))); // hidden category
    EXPECT_EQ(tiles.size(), 2 + 90 - 1 + 1);                // 90 visible sport channels, one already shown, and News
    EXPECT_EQ(tiles.last(), QStringLiteral("live:200"));
}

TEST_F(EasyTilesTest, SearchTakesFortyOfEachKindLeavingHiddenOut)
{
    in.search = QStringLiteral("sPoRt");
    const QStringList tiles = ids(easyTiles(in));
    // All 90 visible sport channels match, so the limit cuts them to 40. The film and the series
    // still get their places because each kind is counted separately.
    ASSERT_EQ(tiles.size(), 40 + 1 + 1);
    EXPECT_EQ(tiles[0], QStringLiteral("live:1"));
    EXPECT_EQ(tiles[39], QStringLiteral("live:44")); // 4 of the first 44 are hidden
    EXPECT_EQ(tiles[40], QStringLiteral("movie:m1"));
    EXPECT_EQ(tiles[41], QStringLiteral("series:s1"));
    EXPECT_FALSE(tiles.contains(QStringLiteral("movie:m3")));

    // Two characters are enough to search, so no match gives an empty list; browsing would have
    // listed the 91 visible channels.
    in.search = QStringLiteral("zz");
    EXPECT_TRUE(easyTiles(in).empty());
    in.movies = nullptr; // films and series not loaded (a live-only source): channels only
    in.series = nullptr;
    in.search = QStringLiteral("news");
    EXPECT_EQ(ids(easyTiles(in)), QStringList{QStringLiteral("live:200")});
}

TEST_F(EasyTilesTest, ChosenChannelSwitchesThroughTheLiveTilesOnScreen)
{
    // Channels 3 and 8 with a film and an unknown channel between them: both must be skipped when
    // the switching list is built.
    const std::vector<MediaSnapshot> tiles = {
        snapshotOfChannel(channels[2]),
        MediaSnapshot{.id = QStringLiteral("m1"), .kind = MediaKind::movie, .title = QStringLiteral("Film")},
        MediaSnapshot{.id = QStringLiteral("gone"), .kind = MediaKind::live, .title = QStringLiteral("Gone")},
        snapshotOfChannel(channels[7]),
    };
    const auto switching = easySwitching(tiles[3], tiles, channels);
    ASSERT_TRUE(switching);
    ASSERT_EQ(switching->channels.size(), 2u);
    EXPECT_EQ(switching->channels[0].streamId, QStringLiteral("3"));
    // The position counts within the switching list, not the tiles: channel 8 is tile 3 but entry
    // 1 after channel 3.
    EXPECT_EQ(switching->position, 1);
    EXPECT_FALSE(easySwitching(tiles[2], tiles, channels)); // not in the loaded list: opened as remembered
    EXPECT_FALSE(easySwitching(tiles[1], tiles, channels));
}

} // namespace
