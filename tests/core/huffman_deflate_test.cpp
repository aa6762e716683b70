// The literals-only deflater: what it makes inflates back to the same bytes through both
// inflaters the app links (libdeflate and zlib), for the shapes of data that strain a Huffman
// code: nothing, one symbol, every symbol, counts so skewed that the plain code would be longer
// than deflate allows, and sizes around the encoder's three-byte steps.

#include "core/huffman_deflate.h"

#include <QString>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <string>
#include <zlib.h>

using namespace tavrin;

namespace {

QByteArray libdeflateInflated(const QByteArray& packed, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    const libdeflate_result r = libdeflate_deflate_decompress(d, packed.constData(), size_t(packed.size()), out.data(), size_t(size), &got);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS)
        return QByteArray("libdeflate failed: ") + QByteArray::number(int(r));
    out.truncate(qsizetype(got));
    return out;
}

QByteArray zlibInflated(const QByteArray& packed, qsizetype size)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return "zlib failed to start";
    QByteArray out(size + 1, Qt::Uninitialized); // room for one byte too many
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int r = inflate(&z, Z_FINISH);
    const bool allRead = z.avail_in == 0;
    out.truncate(qsizetype(z.total_out));
    inflateEnd(&z);
    if (r != Z_STREAM_END)
        return QByteArray("zlib failed: ") + QByteArray::number(r);
    if (!allRead)
        return "zlib left bytes after the end";
    return out;
}

quint32 nextRandom(quint32& x) { return x = x * 1664525u + 1013904223u; }

} // namespace

TEST(HuffmanDeflate, InflatesBackThroughBothInflaters)
{
    struct Case {
        std::string name;
        QByteArray data;
    };
    std::vector<Case> cases{{"empty", {}}, {"one byte", "x"}, {"one byte many times", QByteArray(100'000, 'a')}};
    QByteArray every;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            every += char(b);
    cases.push_back({"every byte", every});
    cases.push_back({"two bytes", "ab"});
    // Counts of Fibonacci numbers: the plain Huffman code of 30 symbols so counted is 29 bits deep.
    QByteArray skewed;
    for (quint32 a = 1, b = 1, sym = 0; sym < 30; ++sym) {
        skewed += QByteArray(qsizetype(a), char('A' + sym));
        const quint32 next = a + b;
        a = b;
        b = next;
    }
    cases.push_back({"counts too skewed for 15 bits", skewed});
    quint32 x = 7;
    QByteArray random;
    for (int k = 0; k < 300'000; ++k)
        random += char(nextRandom(x) >> 24);
    cases.push_back({"random bytes", random});
    QByteArray text;
    for (int k = 0; k < 2000; ++k)
        text += QStringLiteral("Épisode %1 : « le retour » — Пролог, 第%1話 ").arg(nextRandom(x) % 1000).toUtf8();
    cases.push_back({"text in several scripts", text});
    for (qsizetype size = 0; size < 12; ++size)
        cases.push_back({"text of " + std::to_string(size) + " bytes", text.left(size)});

    HuffmanDeflater deflater; // one for every case, as the guide uses it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray packed = deflater.deflated(c.data);
        EXPECT_EQ(libdeflateInflated(packed, c.data.size()), c.data);
        EXPECT_EQ(zlibInflated(packed, c.data.size()), c.data);
    }
    // The code fits the bytes: text packs, and random bytes grow by little more than the code.
    EXPECT_LT(deflater.deflated(text).size(), text.size() * 3 / 4);
    EXPECT_LT(deflater.deflated(random).size(), random.size() + 300);
}
