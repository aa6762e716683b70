// The generated benchmark guides, read piece by piece: the programmes kept, to the last field,
// are those the QXmlStreamReader-based reader kept (their digests were taken from it).

#include "data/m3u/xmltv_reader.h"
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
    qint64 kept;
    const char* digest;
};

// The shapes of the benchmarks: the 100,000-programme guide with one channel in ten wanted and
// with all wanted, and a shorter run of the streamed guide's shape (2,000 channels, one in
// twenty wanted, a 54-hour window inside the guide).
const Shape kShapes[] = {
    {"100,000 programmes, one channel in ten", 1000, 100'000, 10, -6, 48, 9600,
     "ea45580f01dd0c22a3f6d9d1fc2e8b3fbf0496f362afbeb2dc366730044d1b46"},
    {"100,000 programmes, every channel", 1000, 100'000, 1, -6, 48, 96'000,
     "36cd3faaed02f0b4308f1d29bc0de1add075d86bf6369a15f2ed62576f53934f"},
    {"streamed shape", 2000, 150'000, 20, 6, 60, 6300, "ef368f4b598cb4117a384578b020d3ee7aa3e67b31426be31c5049eb35168547"},
};

constexpr qsizetype kPiece = 64 * 1024;

// Every field of every kept programme, in order.
QByteArray digest(const XmltvGuide& guide)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& channel : guide.programmes.channels()) {
        hash.addData(channel.toUtf8() + '\n');
        for (const Programme& p : guide.programmes.at(channel))
            hash.addData(p.title.toUtf8() + '\x1f' + QByteArray::number(p.start.epochMs()) + '\x1f'
                         + QByteArray::number(p.end.epochMs()) + '\x1f' + p.description.value_or(QStringLiteral("\x01")).toUtf8()
                         + '\x1f' + p.channelId.toUtf8() + '\n');
    }
    return hash.result().toHex();
}

} // namespace

TEST(XmltvGeneratedGuides, KeepTheProgrammesOfTheFormerReader)
{
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const QByteArray doc = guides::guide(shape.channels, shape.programmes);
        XmltvReader reader(guides::wanted(shape.channels, shape.every), guides::at(shape.fromHours), guides::at(shape.toHours));
        for (qsizetype off = 0; off < doc.size(); off += kPiece)
            ASSERT_TRUE(reader.feed(QByteArrayView(doc).sliced(off, qMin(kPiece, doc.size() - off))));
        ASSERT_EQ(reader.finish(), std::nullopt);
        const XmltvGuide got = reader.takeGuide();
        EXPECT_EQ(got.seen, shape.programmes);
        EXPECT_EQ(got.kept, shape.kept);
        EXPECT_EQ(digest(got), shape.digest);
    }
}
