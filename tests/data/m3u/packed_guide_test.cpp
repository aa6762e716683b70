// The compact store of a guide's programmes: texts packed into shared blocks read back as they
// went in (descriptions deflated or not, before and after the guide is finished, from several
// threads at once), times kept to the microsecond at the edges, and channels found by identity.

#include "data/m3u/packed_guide.h"

#include <QDateTime>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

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

namespace {

// A description of `bytes` bytes of UTF-8 that differs with `seed` all along (a text read from the
// wrong place or pack shows), with characters of two, three and four bytes among the ASCII.
QByteArray textOf(qsizetype bytes, quint32 seed)
{
    static const QByteArray pieces[] = {"ab", "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", " ", "Z9"};
    QByteArray out;
    out.reserve(bytes);
    quint32 s = seed * 2654435761u + 1;
    while (out.size() < bytes) {
        s = s * 1664525u + 1013904223u;
        const QByteArray& piece = pieces[(s >> 24) % std::size(pieces)];
        out += out.size() + piece.size() <= bytes ? piece : QByteArray(1, char('a' + (s >> 16) % 26));
    }
    return out;
}

} // namespace

TEST(PackedGuide, DescriptionsReadBackWholeAndExact)
{
    // The lengths of one channel's descriptions in turn (0: none); a second channel's programmes
    // come between them, so that the two channels' packs are made side by side.
    const qsizetype pack = PackedGuide::packBytes;
    struct Case {
        const char* name;
        std::vector<qsizetype> lengths;
    };
    std::vector<qsizetype> many(300, 37);
    std::vector<qsizetype> filling(16, pack / 16); // the sixteenth fills the pack to the byte
    filling.insert(filling.end(), {1, 1000, pack - 1001, 5});
    const Case cases[] = {
        {"one short", {12}},
        {"beyond ASCII", {2, 3, 4, 100, 7}},
        {"none and empty among others", {0, 40, 0, 0, 41, 0}},
        {"only none", {0, 0, 0}},
        {"many in one pack, and the packs after it", many},
        {"the last of a pack and the first of the next", filling},
        {"longer than a pack", {10, pack + 1, 3, 4 * pack + 5, 20}},
        {"as long as the reader lets a text be", {64 * 1024, 64 * 1024, 1}},
    };
    for (const Case& c : cases) {
        for (const bool packing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (packing ? ", deflated" : ", as they are"));
            PackedGuide g;
            g.packDescriptions(packing);
            const int a = g.channel(QStringLiteral("a"));
            const int b = g.channel(QStringLiteral("b"));
            std::vector<Programme> expected;
            for (size_t i = 0; i < c.lengths.size(); ++i) {
                const QByteArray desc = textOf(c.lengths[i], quint32(i));
                const LocalDateTime start = us(qint64(i) * 1'800'000'000LL);
                g.add(a, start, start.addMs(1'800'000), "T" + QByteArray::number(qulonglong(i)), desc);
                g.add(b, start, start.addMs(1'800'000), "B", textOf(qsizetype(900 + i), quint32(1000 + i)));
                expected.push_back(made(QStringLiteral("a"), start, start.addMs(1'800'000), QStringLiteral("T%1").arg(i),
                                        desc.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(desc))));
            }
            const auto check = [&](const PackedGuide& guide, const char* when) {
                SCOPED_TRACE(when);
                const std::vector<Programme> got = guide.programmes(a);
                ASSERT_EQ(got.size(), expected.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(got[i], expected[i]) << "programme " << i;
                    if (got[i].description) {
                        EXPECT_EQ(got[i].description->toUtf8(), textOf(c.lengths[i], quint32(i))) << "programme " << i;
                    }
                }
                const std::vector<Programme> others = guide.programmes(b);
                ASSERT_EQ(others.size(), expected.size());
                for (size_t i = 0; i < others.size(); ++i)
                    ASSERT_EQ(others[i].description, QString::fromUtf8(textOf(qsizetype(900 + i), quint32(1000 + i))));
            };
            check(g, "while built");
            const PackedGuide copy = g;
            g.finish();
            check(g, "finished");
            check(g, "finished, read again");
            check(copy, "a copy made while built");
            PackedGuide moved = std::move(g);
            check(moved, "moved");
        }
    }
}

TEST(PackedGuide, ManyChannelsReadFromSeveralThreadsAtOnce)
{
    // 5,000 channels, a day of half-hour slots each, slot after slot for every channel in turn:
    // no channel's descriptions reach a pack's size before all of them together pass the bound
    // on waiting ones, so channels are packed in turn from the middle of the guide on.
    const int channels = 5000;
    const int perChannel = 48;
    const qsizetype length = 300;
    ASSERT_LT(perChannel * length, PackedGuide::packBytes);
    ASSERT_GT(qint64(channels) * perChannel * length, PackedGuide::waitingBytes);
    // Distinct texts, cheap to make again: the programme's place, then a stretch of a pool of
    // letters that starts at a place of its own.
    QByteArray pool;
    for (quint32 k = 0, x = 1; k < 8192; ++k, x = x * 1664525u + 1013904223u)
        pool += char('a' + (x >> 24) % 26);
    const auto descOf = [&pool](int channel, int slot) {
        if (slot % 7 == 3)
            return QByteArray();
        return QByteArray::number(channel) + ':' + QByteArray::number(slot) + ' '
            + pool.mid((channel * 48 + slot) * 37 % 7000, length - 10 + slot % 5);
    };
    PackedGuide g;
    for (int c = 0; c < channels; ++c)
        g.channel(QStringLiteral("ch%1").arg(c));
    for (int slot = 0; slot < perChannel; ++slot)
        for (int c = 0; c < channels; ++c)
            g.add(c, us(qint64(slot) * 1000), us(qint64(slot) * 1000 + 1000), "T", descOf(c, slot));
    g.finish();

    // The threads read 2,000 channels in one order, each a few channels after the other and each
    // reading again the channel it read two before: many more channels than the inflated packs
    // kept, so that packs are inflated, found, kept and dropped by several threads at once.
    std::atomic<int> wrong{0};
    std::atomic<int> firstWrong{-1};
    const auto check = [&](int c) {
        const std::vector<Programme> list = g.programmes(c);
        bool right = list.size() == size_t(perChannel);
        for (int slot = 0; right && slot < perChannel; ++slot) {
            const QByteArray desc = descOf(c, slot);
            right = list[size_t(slot)].description == (desc.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(desc)));
        }
        if (!right && wrong++ == 0)
            firstWrong = c;
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int k = t; k < 2000 + t; ++k) {
                check(k * 7919 % channels);
                if (k >= t + 2)
                    check((k - 2) * 7919 % channels);
            }
        });
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0) << "channels read wrong, the first ch" << firstWrong.load();
}
