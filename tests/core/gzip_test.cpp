/*
 * Checks the gzip helpers as whole-buffer calls and as streaming objects fed in pieces. Bad or
 * oversized input is reported by an empty optional or a false feed, while a deflater that cannot
 * start, or is fed after its end, throws.
 */
#include "core/gzip.h"

#include <gtest/gtest.h>

using namespace tavrin;

TEST(Gzip, RoundTripsWholeAndInPieces)
{
    QByteArray data;
    for (int i = 0; i < 50000; ++i)
        data += "line " + QByteArray::number(i) + '\n';
    const QByteArray packed = gzipCompress(data);
    ASSERT_TRUE(looksGzip(packed));
    EXPECT_EQ(gzipDecompress(packed), data);

    GzipInflater inf;
    QByteArray out;
    // Steps of 777 bytes cut the packed data without regard to its structure, and qMin shortens
    // the last piece to what remains.
    for (qsizetype at = 0; at < packed.size(); at += 777)
        ASSERT_TRUE(inf.feed(QByteArrayView(packed).sliced(at, qMin<qsizetype>(777, packed.size() - at)), out));
    EXPECT_TRUE(inf.finished());
    EXPECT_EQ(out, data);

    GzipDeflater def;
    QByteArray streamed;
    for (qsizetype at = 0; at < data.size(); at += 1000)
        def.feed(QByteArrayView(data).sliced(at, qMin<qsizetype>(1000, data.size() - at)), streamed);
    def.finish(streamed);
    EXPECT_EQ(gzipDecompress(streamed), data);
}

TEST(Gzip, CorruptOrTruncatedDataGivesNothing)
{
    const QByteArray packed = gzipCompress("hello world hello world");
    // The gzip trailer has eight bytes, checksum and length; with five gone the text itself is
    // complete but can no longer be verified.
    EXPECT_FALSE(gzipDecompress(packed.left(packed.size() - 5)).has_value());
    QByteArray flipped = packed;
    // The fixed gzip header takes ten bytes, so index 12 lies behind it.
    flipped[12] = char(flipped[12] ^ 0x55);
    EXPECT_FALSE(gzipDecompress(flipped).has_value());
    EXPECT_FALSE(gzipDecompress(QByteArray("\x1f\x8b", 2)).has_value());
    EXPECT_FALSE(gzipDecompress(QByteArray("plain text")).has_value());
    // Gzip members set one after another read as one joined text.
    EXPECT_EQ(gzipDecompress(packed + packed), QByteArray("hello world hello worldhello world hello world"));
}

TEST(Gzip, WhatInflatesBeyondTheBoundIsCorrupt)
{
    // 64 MiB of zeros pack into about 64 KB: a small file must not become a huge buffer.
    const QByteArray bomb = gzipCompress(QByteArray(64 * 1024 * 1024, '\0'));
    ASSERT_LT(bomb.size(), 100 * 1024);
    EXPECT_FALSE(gzipDecompress(bomb, 1024 * 1024).has_value());
    EXPECT_TRUE(gzipDecompress(bomb, 64 * 1024 * 1024).has_value()); // exactly the bound still reads

    GzipInflater bounded(1000);
    QByteArray out;
    EXPECT_FALSE(bounded.feed(bomb, out));
    // The whole input came in a single feed, so the bound must hold while inflating and not only
    // between feeds.
    EXPECT_LE(out.size(), 1000);
    EXPECT_TRUE(bounded.error().contains(QLatin1String("more than 1000 bytes"))) << bounded.error().toStdString();
    EXPECT_FALSE(bounded.finished());
    EXPECT_GE(kMaxInflatedDocumentBytes, qint64(1) << 30);
}

TEST(Gzip, AZlibFailureIsAFailureNotAnEmptyResult)
{
    // zlib refuses level 42 when starting: no empty "compressed" text may come out.
    EXPECT_THROW(gzipCompress("some text", 42), std::runtime_error);
    EXPECT_THROW(GzipDeflater{42}, std::runtime_error);
    GzipDeflater ended;
    QByteArray out;
    ended.feed("abc", out);
    ended.finish(out);
    EXPECT_EQ(gzipDecompress(out), QByteArray("abc"));
    EXPECT_THROW(ended.feed("more", out), std::runtime_error); // nothing goes after the end
}
