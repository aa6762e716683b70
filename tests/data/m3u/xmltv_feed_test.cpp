// A guide body as it arrives: gzip judged by its first bytes, read on the calling thread or on
// the worker with the same result, unreadable bodies reported while they arrive.

#include "async_test.h"
#include "core/gzip.h"
#include "data/m3u/xmltv_feed.h"
#include "noise.h"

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
    // Dropped halfway through a compressed body, on either thread: the thread that inflates it
    // ends with it.
    const QByteArray gz = gzipCompress(guide(3000));
    for (bool onWorker : {false, true}) {
        XmltvFeed halfway({QStringLiteral("a.uk")}, kFrom, kTo, onWorker);
        for (qsizetype off = 0; off < gz.size() / 2; off += 1000)
            halfway.add(QByteArrayView(gz).sliced(off, 1000));
    }
    const QByteArray xml = guide(10);
    EXPECT_TRUE(readAll(xml, true, 7).guide);
}

TEST(XmltvFeed, DeclaredEncodingIsHonouredCompressedOrNot)
{
    auto guideIn = [](const QByteArray& encoding, const QByteArray& title) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<tv><programme channel=\"a.uk\" start=\"20250307100000 +0000\" "
                                                                "stop=\"20250307110000 +0000\"><title>"
            + title + "</title></programme></tv>\n";
    };
    const std::pair<QByteArray, QString> cases[] = {
        {guideIn("ISO-8859-1", "T\xE9l\xE9 \xE0 la carte"), QString::fromUtf8("T\xC3\xA9l\xC3\xA9 \xC3\xA0 la carte")},
        {guideIn("windows-1251", "\xCD\xEE\xE2\xEE\xF1\xF2\xE8"), QString::fromUtf8("\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8")},
    };
    for (const auto& [xml, title] : cases) {
        for (bool onWorker : {false, true}) {
            for (const QByteArray& body : {xml, gzipCompress(xml)}) {
                SCOPED_TRACE(testing::Message() << title.toStdString() << ' ' << onWorker << ' ' << (body != xml));
                const auto out = readAll(body, onWorker, 3);
                ASSERT_TRUE(out.guide) << out.error.value_or(QString()).toStdString();
                ASSERT_EQ(out.guide->kept, 1);
                EXPECT_EQ(out.guide->programmes.at(QStringLiteral("a.uk")).at(0).title, title);
            }
        }
    }
}

TEST(XmltvFeed, WorkerBehindIsReportedAndCallsBackInsteadOfWaiting)
{
    // Pieces come far faster than the worker reads them: the feed never waits, says when the
    // worker is a queue behind, and calls back from the event loop once it has caught up. The
    // same for a compressed body, whose descriptions are random text so that it is several
    // queues long compressed too.
    const QByteArray xml = guide(200'000);
    QByteArray noisy = "<?xml version=\"1.0\"?><tv>";
    for (int i = 0; i < 15'000; ++i)
        noisy += "<programme channel=\"a.uk\" start=\"20250307100000 +0000\" stop=\"20250307105000 +0000\"><title>Show "
            + QByteArray::number(i) + "</title><desc>" + noiseBytes(quint32(i), 600).toBase64() + "</desc></programme>\n";
    noisy += "</tv>";
    const std::pair<const char*, QByteArray> cases[] = {{"plain", xml}, {"gzip", noisy}};
    for (const auto& [name, plain] : cases) {
        SCOPED_TRACE(name);
        const QByteArray body = name == std::string_view("gzip") ? gzipCompress(plain) : plain;
        ASSERT_GT(body.size(), 4 * XmltvFeed::queueLimit);
        const auto reference = readAll(plain, false, plain.size());
        ASSERT_TRUE(reference.guide);
        XmltvFeed feed({QStringLiteral("a.uk")}, kFrom, kTo, true);
        int backlogs = 0;
        for (qsizetype off = 0; off < body.size(); off += 64 * 1024) {
            ASSERT_TRUE(feed.add(QByteArrayView(body).sliced(off, qMin<qsizetype>(64 * 1024, body.size() - off))));
            if (feed.backlogged()) {
                ++backlogs;
                bool drained = false;
                feed.whenDrained([&] { drained = true; });
                EXPECT_FALSE(drained); // only ever from the event loop
                ASSERT_TRUE(spinUntil([&] { return drained; }));
                EXPECT_FALSE(feed.backlogged());
            }
        }
        EXPECT_GT(backlogs, 0);
        // Asking when the worker is not behind calls back from the loop all the same.
        bool called = false;
        feed.whenDrained([&] { called = true; });
        EXPECT_TRUE(spinUntil([&] { return called; }));
        const auto out = await(feed.finish());
        ASSERT_TRUE(out.guide) << out.error.value_or(QString()).toStdString();
        EXPECT_EQ(out.guide->seen, reference.guide->seen);
        EXPECT_EQ(out.guide->programmes, reference.guide->programmes);
    }
}
