// The compact store of a guide's programmes: texts packed into shared blocks read back as they
// went in, times kept to the microsecond at the edges, and channels found by identity.

#include "data/m3u/packed_guide.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace tavrin;

namespace {

LocalDateTime us(qint64 v) { return LocalDateTime::fromEpochUs(v); }

Programme made(const QString& channel, LocalDateTime start, LocalDateTime end, const QString& title, std::optional<QString> desc)
{
    Programme p;
    p.channelId = channel;
    p.start = start;
    p.end = end;
    p.title = title;
    p.description = std::move(desc);
    return p;
}

void add(PackedGuide& g, const Programme& p)
{
    const QByteArray title = p.title.toUtf8();
    const QByteArray desc = p.description.value_or(QString()).toUtf8();
    g.add(g.channel(p.channelId), p.start, p.end, title, desc);
}

} // namespace

TEST(PackedGuide, TextsReadBackAcrossManyBlocks)
{
    // Enough text for several blocks, with texts of every size up to the reader's cut, texts
    // beyond ASCII, and programmes with and without a description, spread over three channels.
    const QString channels[] = {QStringLiteral("a.uk"), QStringLiteral("b.uk"), QStringLiteral("Ch\u00e9 \u65e5\u672c")};
    std::map<QString, std::vector<Programme>> expected;
    PackedGuide g;
    for (int i = 0; i < 3000; ++i) {
        const QString& channel = channels[i % 3];
        QString title = QStringLiteral("Show %1 \u00e9\u20ac\U0001F600").arg(i);
        std::optional<QString> desc;
        if (i % 5 != 0)
            desc = QString(i % 97 == 1 ? 64 * 1024 : 1 + i % 300, QChar(u'a' + i % 26)) + QStringLiteral(" \u00fc");
        if (i % 211 == 0)
            title = QString(64 * 1024 - 1, QChar(u'x')) + QChar(u'\u00e9'); // a title as long as a cut one
        const LocalDateTime start = us(1'741'381'200'000'000LL + qint64(i / 3) * 1'800'000'000LL);
        const Programme p = made(channel, start, start.addMs(1'800'000), title, desc);
        add(g, p);
        expected[channel].push_back(p);
    }
    g.finish();
    EXPECT_EQ(g.count(), 3000);
    ASSERT_EQ(g.size(), 3u);
    for (const auto& [channel, list] : expected) {
        SCOPED_TRACE(channel.toStdString());
        const std::vector<Programme> got = g.at(channel);
        ASSERT_EQ(got.size(), list.size());
        for (size_t k = 0; k < list.size(); ++k) {
            ASSERT_EQ(got[k], list[k]) << "programme " << k;
            EXPECT_EQ(got[k].channelId, channel);
        }
    }

    // A copy reads the same, and texts added to either later do not show in the other.
    PackedGuide copy = g;
    EXPECT_TRUE(copy == g);
    const Programme more = made(channels[0], us(0), us(1), QStringLiteral("Later"), QStringLiteral("Only in the copy"));
    add(copy, more);
    EXPECT_FALSE(copy == g);
    EXPECT_EQ(g.at(channels[0]).size(), 1000u);
    EXPECT_EQ(copy.at(channels[0]).back(), more);
    EXPECT_EQ(g.at(channels[0]).back(), expected[channels[0]].back());
}

TEST(PackedGuide, TimesAtTheEdgesAndTheOrderOfStarts)
{
    struct Case {
        const char* name;
        qint64 start, end;
    };
    const Case cases[] = {
        {"before 1970", -86'400'000'000LL * 365 * 30, -86'400'000'000LL * 365 * 30 + 1},
        {"across 1970", -1, 1},
        {"microseconds", 1'741'381'200'123'457LL, 1'741'381'200'123'458LL},
        {"far future, longer than 68 years", 4'102'444'800'000'000LL, 4'102'444'800'000'000LL + 86'400'000'000LL * 365 * 100},
        {"the largest a cache holds", 8'640'000'000'000'000'000LL - 2, 8'640'000'000'000'000'000LL - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedGuide g;
        g.add(g.channel(QStringLiteral("a")), us(c.start), us(c.end), "T", {});
        g.finish();
        const auto list = g.at(QStringLiteral("a"));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].start.epochUs(), c.start);
        EXPECT_EQ(list[0].end.epochUs(), c.end);
    }

    // Out of order: sorted by start once finished, programmes of the same start in the order given.
    PackedGuide g;
    const int a = g.channel(QStringLiteral("a"));
    g.add(a, us(300), us(400), "third", {});
    g.add(a, us(100), us(200), "first", {});
    g.add(a, us(300), us(350), "fourth", {});
    g.add(a, us(-5), us(100), "zeroth", {});
    g.add(a, us(200), us(300), "second", {});
    g.finish();
    QStringList titles;
    for (const Programme& p : g.at(QStringLiteral("a")))
        titles.append(p.title);
    EXPECT_EQ(titles, (QStringList{"zeroth", "first", "second", "third", "fourth"}));
}

TEST(PackedGuide, ChannelsByIdentity)
{
    PackedGuide g;
    const int b = g.channel(QStringLiteral("b.uk"));
    const int a = g.channel(QStringLiteral("a.uk"));
    const int empty = g.channel(QStringLiteral("never.uk"));
    EXPECT_NE(a, b);
    EXPECT_EQ(g.channel(QStringLiteral("b.uk")), b);
    EXPECT_EQ(g.identity(a), "a.uk");
    g.add(b, us(0), us(10), "B0", "desc");
    g.add(a, us(0), us(10), "A0", {});
    g.add(b, us(10), us(20), "B1", {});
    g.finish();

    // Listed in order of identity; a channel without programmes is not listed.
    EXPECT_EQ(g.channels(), (QStringList{"a.uk", "b.uk"}));
    EXPECT_EQ(g.size(), 2u);
    EXPECT_EQ(g.count(), 3);
    EXPECT_EQ(g.find(QStringLiteral("b.uk")), b);
    EXPECT_EQ(g.find(QStringLiteral("c.uk")), std::nullopt);
    EXPECT_TRUE(g.programmes(empty).empty());
    EXPECT_TRUE(g.programmes(-1).empty());
    EXPECT_TRUE(g.programmes(99).empty());
    EXPECT_THROW(g.at(QStringLiteral("c.uk")), std::out_of_range);
    EXPECT_THROW(g.at(QStringLiteral("never.uk")), std::out_of_range);
    const auto bs = g.programmes(b);
    ASSERT_EQ(bs.size(), 2u);
    EXPECT_EQ(bs[0].title, "B0");
    EXPECT_EQ(bs[0].description, "desc");
    EXPECT_EQ(bs[1].title, "B1");
    EXPECT_EQ(bs[1].description, std::nullopt);
    EXPECT_EQ(g.at(QStringLiteral("a.uk"))[0].channelId, "a.uk");
}
