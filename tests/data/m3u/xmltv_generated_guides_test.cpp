// The generated benchmark guides, read piece by piece: the programmes kept, to the last field.

#include "data/m3u/xmltv_reader.h"
#include "qt_xmltv_reader.h"
#include "xmltv_guides.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

struct Shape {
    const char* name;
    int channels;
    qint64 programmes;
    int every; // one wanted channel in every
    double fromHours, toHours;
};

// The shapes of the benchmarks: the 100,000-programme guide with one channel in ten wanted and
// with all wanted, and a shorter run of the streamed guide's shape (2,000 channels, one in
// twenty wanted, a 54-hour window inside the guide).
const Shape kShapes[] = {
    {"100,000 programmes, one channel in ten", 1000, 100'000, 10, -6, 48},
    {"100,000 programmes, every channel", 1000, 100'000, 1, -6, 48},
    {"streamed shape", 2000, 150'000, 20, 6, 60},
};

constexpr qsizetype kPiece = 64 * 1024;

// Every field of every kept programme, in order.
QByteArray digest(const XmltvGuide& guide)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& [channel, list] : guide.programmes) {
        hash.addData(channel.toUtf8() + '\n');
        for (const Programme& p : list)
            hash.addData(p.title.toUtf8() + '\x1f' + QByteArray::number(p.start.epochMs()) + '\x1f'
                         + QByteArray::number(p.end.epochMs()) + '\x1f' + p.description.value_or(QStringLiteral("\x01")).toUtf8()
                         + '\x1f' + p.channelId.toUtf8() + '\n');
    }
    return hash.result().toHex();
}

} // namespace

TEST(XmltvGeneratedGuides, BothReadersKeepTheSameProgrammes)
{
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const QByteArray doc = guides::guide(shape.channels, shape.programmes);
        const QSet<QString> wanted = guides::wanted(shape.channels, shape.every);
        XmltvReader reader(wanted, guides::at(shape.fromHours), guides::at(shape.toHours));
        QtXmltvReader old(wanted, guides::at(shape.fromHours), guides::at(shape.toHours));
        for (qsizetype off = 0; off < doc.size(); off += kPiece) {
            const QByteArrayView piece = QByteArrayView(doc).sliced(off, qMin(kPiece, doc.size() - off));
            ASSERT_TRUE(reader.feed(piece));
            ASSERT_TRUE(old.feed(piece));
        }
        ASSERT_EQ(reader.finish(), std::nullopt);
        ASSERT_EQ(old.finish(), std::nullopt);
        const XmltvGuide got = reader.takeGuide();
        const XmltvGuide expected = old.takeGuide();
        EXPECT_EQ(got.seen, shape.programmes);
        EXPECT_EQ(got.seen, expected.seen);
        EXPECT_EQ(got.kept, expected.kept);
        EXPECT_GT(got.kept, 0);
        EXPECT_EQ(got.programmes, expected.programmes);
        std::printf("%s: %lld kept, %s\n", shape.name, qlonglong(got.kept), digest(got).constData());
    }
}
