// The live list's rows: a large set reaches the views in pieces, and what happens while it
// arrives (hearts, now-playing lines, a new set, a play) reaches the right rows.
#include "async_test.h"
#include "features/live/channel_list_model.h"
#include "model_signals.h"
#include "manual_clock.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

std::vector<Channel> channelsOf(int n)
{
    std::vector<Channel> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        out[size_t(i)].streamId = QString::number(i);
        out[size_t(i)].name = QStringLiteral("Channel %1").arg(i);
        out[size_t(i)].num = i + 1;
    }
    return out;
}

std::vector<int> firstRows(int n, bool reversed = false)
{
    std::vector<int> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(reversed ? n - 1 - i : i);
    return rows;
}

// The insertions seen, as [first, last] pairs.
std::vector<std::pair<int, int>> insertions(const QSignalSpy& spy)
{
    std::vector<std::pair<int, int>> out;
    for (const QList<QVariant>& signal : spy)
        out.emplace_back(signal.at(1).toInt(), signal.at(2).toInt());
    return out;
}

QString idAt(const ChannelListModel& list, int row)
{
    return list.data(list.index(row), ChannelListModel::StreamIdRole).toString();
}

bool heartAt(const ChannelListModel& list, int row)
{
    return list.data(list.index(row), ChannelListModel::FavouriteRole).toBool();
}

} // namespace

// A set of up to a piece comes whole in the reset; a larger one comes with its first piece, then
// a piece per frame up to a screenful, then the rest in one insertion, in order. Once every row
// is there, asking for more brings nothing.
TEST(ChannelListArrival, ASetArrivesInPiecesInOrder)
{
    constexpr int piece = ChannelListModel::piece;
    constexpr int screenful = ChannelListModel::screenful;
    // The insertions that follow the first piece.
    const auto following = [](int rows) {
        std::vector<std::pair<int, int>> out;
        int shown = piece;
        for (; shown < screenful && shown < rows; shown += piece)
            out.emplace_back(shown, std::min(shown + piece, rows) - 1);
        if (shown < rows)
            out.emplace_back(shown, rows - 1);
        return out;
    };
    const struct {
        int rows;
        int inReset;
    } cases[] = {{0, 0},           {1, 1},     {piece, piece},         {piece + 1, piece},
                 {screenful, piece}, {screenful + 1, piece}, {20000, piece}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const std::vector<Channel> items = channelsOf(c.rows);
        ManualClock clock;
        ChannelListModel list(nullptr, clock);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy counted(&list, &ChannelListModel::countChanged);

        list.setRows(&items, firstRows(c.rows), {});
        EXPECT_EQ(list.rowCount(), c.inReset);
        EXPECT_EQ(list.arriving(), c.rows > c.inReset);
        EXPECT_EQ(list.rows().size(), size_t(c.rows)) << "every row of the set is known";
        EXPECT_EQ(list.channelAt(c.inReset), nullptr) << "not a row yet";
        ASSERT_TRUE(spinUntil([&] { return !list.arriving(); }, [&] { return "every row; so far " + std::to_string(list.rowCount()); }));
        EXPECT_EQ(list.rowCount(), c.rows);

        const std::vector<std::pair<int, int>> expected = c.rows > c.inReset ? following(c.rows) : std::vector<std::pair<int, int>>{};
        list.showMore();
        EXPECT_EQ(list.rowCount(), c.rows) << "nothing more to bring";
        EXPECT_EQ(insertions(inserted), expected);
        EXPECT_EQ(counted.count(), int(expected.size()) + (c.rows > 0 ? 1 : 0));
        for (int r : {0, c.rows / 2, c.rows - 1}) {
            if (r >= 0 && r < c.rows) {
                EXPECT_EQ(idAt(list, r), QString::number(r)) << r;
            }
        }
    }
}

// While a large set arrives: a heart changes only rows the views have (announced) and those
// still to come (they come with it); the now-playing lines are announced for the rows so far;
// a play hands every channel of the set; the keys going past the last row bring the next piece.
TEST(ChannelListArrival, WhatHappensMidWayReachesTheRightRows)
{
    const int n = 5000;
    const std::vector<Channel> items = channelsOf(n);
    ManualClock clock;
    ChannelListModel list(nullptr, clock);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setRows(&items, firstRows(n, true), {QStringLiteral("4990")}); // row 9 is a favourite
    ASSERT_EQ(list.rowCount(), ChannelListModel::piece);
    EXPECT_FALSE(heartAt(list, 0));

    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    list.updateFavourites({QStringLiteral("4998"), QStringLiteral("4990"), QStringLiteral("7")}); // rows 1, 9, 4992
    EXPECT_EQ(changedRows(changed), (QList<int>{1})) << "only the rows so far are announced";
    EXPECT_TRUE(heartAt(list, 1));
    changed.clear();
    list.updateFavourites({QStringLiteral("4998"), QStringLiteral("4990"), QStringLiteral("7")});
    EXPECT_EQ(changed.count(), 0) << "nothing changed";

    list.updateNow();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), list.rowCount() - 1);

    const std::vector<Channel> played = list.channels();
    ASSERT_EQ(played.size(), size_t(n)) << "the whole set goes along for switching";
    EXPECT_EQ(played.front().streamId, QStringLiteral("4999"));
    EXPECT_EQ(played.back().streamId, QStringLiteral("0"));

    const int before = list.rowCount();
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    list.showMore();
    EXPECT_EQ(list.rowCount(), before + ChannelListModel::piece);
    EXPECT_EQ(insertions(inserted), (std::vector<std::pair<int, int>>{{before, before + ChannelListModel::piece - 1}}));

    ASSERT_TRUE(spinUntil([&] { return !list.arriving(); }, [&] { return "every row; so far " + std::to_string(list.rowCount()); }));
    for (int r = 0; r < n; ++r)
        ASSERT_EQ(heartAt(list, r), r == 1 || r == 9 || r == 4992) << r;
}

// A new set given while a large one arrives replaces it whole: no piece of the former comes
// after it, and a large new set arrives in pieces of its own from its first piece on.
TEST(ChannelListArrival, ANewSetMidWayReplacesTheFormer)
{
    const std::vector<Channel> items = channelsOf(3000);
    const struct {
        const char* name;
        std::vector<int> rows;
    } cases[] = {
        {"none", {}},
        {"three", {7, 8, 9}},
        {"a screenful", firstRows(ChannelListModel::screenful, true)},
        {"another large set", firstRows(2000, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        ChannelListModel list(nullptr, clock);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
        list.setRows(&items, firstRows(3000), {});
        ASSERT_TRUE(spinUntil([&] { return list.rowCount() > 2 * ChannelListModel::piece; })) << "a few pieces came";
        ASSERT_TRUE(list.arriving());

        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        list.setRows(&items, c.rows, {});
        const int total = int(c.rows.size());
        const bool inPieces = total > ChannelListModel::piece;
        EXPECT_EQ(list.rowCount(), inPieces ? ChannelListModel::piece : total);
        ASSERT_TRUE(spinUntil([&] { return !list.arriving(); }));
        // A former piece would have come within a few frames: wait for the new set's own pieces
        // and a little more (a fault shows as a count above the set's).
        spinUntil([] { return false; }, 100);
        EXPECT_EQ(list.rowCount(), total);
        if (inPieces) {
            ASSERT_FALSE(inserted.isEmpty());
            EXPECT_EQ(inserted.at(0).at(1).toInt(), ChannelListModel::piece);
        } else {
            EXPECT_TRUE(inserted.isEmpty());
        }
        for (int r = 0; r < total; ++r)
            ASSERT_EQ(idAt(list, r), QString::number(c.rows[size_t(r)])) << r;
    }
}
