// A guide body as it arrives: gzip judged by its first bytes, read on the calling thread or on
// the worker with the same result, unreadable bodies reported while they arrive.

#include "async_test.h"
#include "core/gzip.h"
#include "data/m3u/xmltv_feed.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

const LocalDateTime kFrom = LocalDateTime::fromEpochMs(1'741'300'000'000LL);
const LocalDateTime kTo = LocalDateTime::fromEpochMs(1'741'600'000'000LL);

QByteArray guide(int programmes)
{
    QByteArray out = "<?xml version=\"1.0\"?><tv>";
    for (int i = 0; i < programmes; ++i)
        out += "<programme channel=\"" + QByteArray(i % 3 ? "a.uk" : "b.uk") + "\" start=\"20250307" + QByteArray::number(100000 + i % 10 * 10000)
            + " +0000\" stop=\"20250307" + QByteArray::number(105000 + i % 10 * 10000) + " +0000\"><title>Show "
            + QByteArray::number(i) + "</title></programme>\n";
    return out + "</tv>";
}

XmltvFeed::Outcome readAll(const QByteArray& body, bool onWorker, qsizetype piece)
{
    XmltvFeed feed({QStringLiteral("a.uk")}, kFrom, kTo, onWorker);
    EXPECT_EQ(feed.onWorker(), onWorker);
    for (qsizetype off = 0; off < body.size(); off += piece)
        if (!feed.add(QByteArrayView(body).sliced(off, qMin(piece, body.size() - off))))
            break;
    return await(feed.finish());
}

} // namespace

TEST(XmltvFeed, PlainAndGzipOnEitherThreadGiveTheSameGuide)
{
    const QByteArray xml = guide(3000);
    const auto reference = readAll(xml, false, xml.size());
    ASSERT_TRUE(reference.guide) << reference.error->toStdString();
    EXPECT_EQ(reference.guide->seen, 3000);
    EXPECT_EQ(reference.guide->kept, 2000);
    const QByteArray gz = gzipCompress(xml);
    for (bool onWorker : {false, true}) {
        for (const QByteArray* body : {&xml, &gz}) {
            for (qsizetype piece : {1, 1000, 65536}) {
                SCOPED_TRACE(testing::Message() << onWorker << ' ' << (body == &gz) << ' ' << piece);
                const auto out = readAll(*body, onWorker, piece);
                ASSERT_TRUE(out.guide) << out.error.value_or(QString()).toStdString();
                EXPECT_EQ(out.guide->programmes, reference.guide->programmes);
            }
        }
    }
}

TEST(XmltvFeed, UnreadableBodiesAreReportedWhileTheyArrive)
{
    const QByteArray gz = gzipCompress(guide(200));
    QByteArray damaged = gz;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    damaged[damaged.size() / 2 + 1] = char(damaged[damaged.size() / 2 + 1] ^ 0x55);
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("<")},
        {"cut gzip", gz.first(gz.size() - 10)},
        {"damaged gzip", damaged},
        {"malformed", "<tv><programme></tv>" + QByteArray(100'000, ' ')},
    };
    for (bool onWorker : {false, true}) {
        for (const auto& [name, body] : cases) {
            SCOPED_TRACE(testing::Message() << name << ' ' << onWorker);
            const auto out = readAll(body, onWorker, 512);
            EXPECT_FALSE(out.guide);
            EXPECT_TRUE(out.error);
        }
    }
    // A malformed start stops the feed early: the rest need not be fetched.
    XmltvFeed feed({QStringLiteral("a.uk")}, kFrom, kTo, true);
    ASSERT_TRUE(feed.add("<tv></programme>"));
    EXPECT_TRUE(spinUntil([&] { return !feed.add(" "); }));
    EXPECT_TRUE(feed.error());
}

TEST(XmltvFeed, CancelledWorkerEnds)
{
    for (int i = 0; i < 20; ++i) {
        XmltvFeed feed({QStringLiteral("a.uk")}, kFrom, kTo, true);
        feed.add("<tv><programme channel=\"a.uk\">");
        feed.cancel();
        EXPECT_FALSE(feed.add("</programme></tv>"));
    }
    // Dropping a feed mid-body also stops its worker; a later guide still gets a worker.
    {
        XmltvFeed dropped({QStringLiteral("a.uk")}, kFrom, kTo, true);
        dropped.add("<tv>");
    }
    const QByteArray xml = guide(10);
    EXPECT_TRUE(readAll(xml, true, 7).guide);
}
