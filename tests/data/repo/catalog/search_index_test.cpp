#include "async_test.h"
#include "core/json.h"
#include "data/repo/search_index.h"
#include "named_item.h"
#include "temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

QByteArray recordOf(int i, const QString& name)
{
    boost::json::object o;
    o["id"] = std::to_string(i);
    o["name"] = jsonString(name);
    return QByteArray::fromStdString(serializeJson(o));
}

QStringList namesOf(const std::vector<Named>& items)
{
    QStringList out;
    for (const Named& n : items)
        out << n.name;
    return out;
}

class SearchIndexTest : public TempDirTest {
public:
    using TempDirTest::readFile;
    using TempDirTest::writeFile;
    QString indexPath() const { return path(QStringLiteral("list.qlx")); }

    void writeIndex(const QStringList& names)
    {
        QStringList titles;
        for (const QString& n : names)
            titles << foldForSearch(n);
        auto w = SearchIndexWriter::open(indexPath(), titles);
        for (int i = 0; i < names.size(); ++i)
            w->add(recordOf(i, names[i]));
        w->finish();
    }

    std::shared_ptr<SearchIndex<Named>> openIndex() { return await(SearchIndex<Named>::open(indexPath(), readNamed)); }

    QStringList find(const QStringList& names, const QString& query)
    {
        writeIndex(names);
        auto index = openIndex();
        EXPECT_TRUE(index);
        if (!index)
            return {};
        const auto out = namesOf(index->find(query));
        index->close();
        return out;
    }

    // Rewrites 4 bytes of the file at offset (little-endian).
    void patchU32(qint64 offset, quint32 value)
    {
        QFile f(indexPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(offset);
        const char b[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
        f.write(b, 4);
    }
};

} // namespace

TEST(FoldForSearch, LowerCasesAndFoldsTheTable)
{
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        {QStringLiteral("ÉLAN"), QStringLiteral("elan")},
        {QStringLiteral("Straße"), QStringLiteral("straße")}, // the sharp s stays
        {QStringLiteral("Æther"), QStringLiteral("æther")},
        {QStringLiteral("a\tb\nc\rd"), QStringLiteral("a b c d")},
        {QStringLiteral("Şırnak Țară Łódź"), QStringLiteral("sirnak tara lodz")},
        {QStringLiteral("Новости"), QStringLiteral("новости")},
        {QStringLiteral("àáâãäåāăą çćčĉċ ďđ èéêëēĕėęě ĝğġģ ìíîïĩīĭįı ĺļľŀł ñńņňŉ òóôõöøōŏő ŕŗř śŝşšș ţťŧț ùúûüũūŭůűų ýÿŷ źżž"),
         QStringLiteral("aaaaaaaaa ccccc dd eeeeeeeee gggg iiiiiiiii lllll nnnnn ooooooooo rrr sssss tttt uuuuuuuuuu yyy zzz")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(foldForSearch(c.in), c.out) << c.in.toStdString();
        EXPECT_EQ(foldForSearch(c.in).size(), c.in.toLower().size());
    }
}

TEST_F(SearchIndexTest, FileLayoutIsExact)
{
    writeIndex({QStringLiteral("Ab"), QStringLiteral("Ç")});
    const QByteArray file = readFile(QStringLiteral("list.qlx"));
    const QByteArray r0 = recordOf(0, QStringLiteral("Ab")), r1 = recordOf(1, QStringLiteral("Ç"));
    QByteArray expected("QLX1", 4);
    expected += QByteArray("\x02\x00\x00\x00", 4);
    expected += QByteArray("\x05\x00\x00\x00", 4); // "ab\n" + "c\n"
    expected += "ab\nc\n";
    expected += r0 + '\n' + r1 + '\n';
    auto u32 = [](quint32 v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(b, 4);
    };
    expected += u32(0) + u32(quint32(r0.size() + 1)) + u32(quint32(r0.size() + r1.size() + 2));
    EXPECT_EQ(file, expected);
}

TEST_F(SearchIndexTest, WordStartsComeBeforeInnerHits)
{
    EXPECT_EQ(find({QStringLiteral("Other"), QStringLiteral("The News"), QStringLiteral("Bathe")}, QStringLiteral("The")),
              (QStringList{QStringLiteral("The News"), QStringLiteral("Other"), QStringLiteral("Bathe")}));
}

TEST_F(SearchIndexTest, WhatCountsAsAWordStart)
{
    struct Case {
        QString title, query;
        bool wordStart;
    };
    const Case cases[] = {
        {QStringLiteral("ab-the"), QStringLiteral("the"), true},  // a hyphen is no word character
        {QStringLiteral("1the"), QStringLiteral("the"), false},
        {QStringLiteral("athe the"), QStringLiteral("the"), true}, // inside a word first, at a start later
        {QStringLiteral("éthe"), QStringLiteral("the"), false},    // a letter from 192 up
        {QStringLiteral("«the»"), QStringLiteral("the"), true},    // 171 is below 192
        {QStringLiteral("日the"), QStringLiteral("the"), false},
        {QStringLiteral("x 😀the"), QStringLiteral("the"), false}, // surrogates are word characters
    };
    for (const Case& c : cases) {
        // A plain word-start title after the one judged: a word-start hit lists the judged title first.
        const QStringList got = find({c.title, QStringLiteral("the end")}, c.query);
        const QStringList expected = c.wordStart ? QStringList{c.title, QStringLiteral("the end")}
                                                 : QStringList{QStringLiteral("the end"), c.title};
        EXPECT_EQ(got, expected) << c.title.toStdString();
    }
}

TEST_F(SearchIndexTest, FoldsTheQueryToo)
{
    EXPECT_EQ(find({QStringLiteral("ÉLAN"), QStringLiteral("elan"), QStringLiteral("Straße"), QStringLiteral("other")},
                   QStringLiteral("  Élan ")),
              (QStringList{QStringLiteral("ÉLAN"), QStringLiteral("elan")}));
    EXPECT_TRUE(find({QStringLiteral("Straße")}, QStringLiteral("strasse")).isEmpty());
    EXPECT_TRUE(find({QStringLiteral("anything")}, QStringLiteral(" \t ")).isEmpty());
}

TEST_F(SearchIndexTest, ConsidersOnlyTheFirst400WordStartsAndReturns40)
{
    QStringList names;
    for (int i = 0; i < 500; ++i)
        names << QStringLiteral("news %1").arg(i, 3, 10, QLatin1Char('0'));
    writeIndex(names);
    auto index = openIndex();
    ASSERT_TRUE(index);
    const auto all = index->find(QStringLiteral("news"));
    ASSERT_EQ(all.size(), 40u);
    EXPECT_EQ(all.front().name, QStringLiteral("news 000"));
    EXPECT_EQ(all.back().name, QStringLiteral("news 039"));
    // Titles beyond the first 400 hits are never considered, even when keep wants only them.
    const auto late = index->find(QStringLiteral("news"), [](const Named& n) { return n.id.toInt() >= 390; });
    ASSERT_EQ(late.size(), 10u);
    EXPECT_EQ(late.front().name, QStringLiteral("news 390"));
    EXPECT_EQ(late.back().name, QStringLiteral("news 399"));
}

TEST_F(SearchIndexTest, CloseIsIdempotentAndEndsFinding)
{
    writeIndex({QStringLiteral("alpha")});
    auto index = openIndex();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->find(QStringLiteral("alp")).size(), 1u);
    index->close();
    index->close();
    EXPECT_TRUE(index->find(QStringLiteral("alp")).empty());
}

TEST_F(SearchIndexTest, EmptyIndexOpensWithNothingToFind)
{
    writeIndex({});
    EXPECT_EQ(readFile(QStringLiteral("list.qlx")).size(), 16);
    auto index = openIndex();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->count(), 0);
    EXPECT_TRUE(index->find(QStringLiteral("a")).empty());
}

TEST_F(SearchIndexTest, UnusableFilesOpenAsNothing)
{
    const QStringList names{QStringLiteral("one"), QStringLiteral("two")};
    const qint64 titlesLength = 8; // "one\ntwo\n"
    struct Damage {
        const char* what;
        std::function<void(SearchIndexTest&)> apply;
    };
    const Damage damages[] = {
        {"missing", [](SearchIndexTest& t) { QFile::remove(t.indexPath()); }},
        {"shorter than a header", [](SearchIndexTest& t) { t.writeFile(QStringLiteral("list.qlx"), "QLX1\x01"); }},
        {"wrong magic", [](SearchIndexTest& t) { t.patchU32(0, 0x32584C51); }},
        {"last offset does not meet the table",
         [](SearchIndexTest& t) {
             const qint64 size = t.readFile(QStringLiteral("list.qlx")).size();
             t.patchU32(size - 4, 3);
         }},
        {"one line feed too few",
         [](SearchIndexTest& t) {
             QByteArray bytes = t.readFile(QStringLiteral("list.qlx"));
             bytes[12 + 3] = ' ';
             t.writeFile(QStringLiteral("list.qlx"), bytes);
         }},
        {"one line feed too many",
         [](SearchIndexTest& t) {
             QByteArray bytes = t.readFile(QStringLiteral("list.qlx"));
             bytes[12 + 1] = '\n';
             t.writeFile(QStringLiteral("list.qlx"), bytes);
         }},
        {"malformed UTF-8 in the titles",
         [](SearchIndexTest& t) {
             QByteArray bytes = t.readFile(QStringLiteral("list.qlx"));
             bytes[12] = char(0xC3);
             t.writeFile(QStringLiteral("list.qlx"), bytes);
         }},
        // 4 × (count + 1) wraps to 0 in 32 bits; it must be checked in 64.
        {"count whose table size overflows 32 bits", [](SearchIndexTest& t) { t.patchU32(4, 0x3FFFFFFF); }},
        {"titles length beyond the file", [](SearchIndexTest& t) { t.patchU32(8, 0xFFFFFFF0); }},
        // One title "abc", then "xyz" without its line feed: the line count matches, the block
        // does not end where the last title does.
        {"titles block not ended by a line feed",
         [](SearchIndexTest& t) {
             t.writeFile(QStringLiteral("list.qlx"),
                         QByteArray::fromHex("514c583101000000070000006162630a78797a7b7d0a0000000003000000"));
         }},
    };
    for (const Damage& d : damages) {
        writeIndex(names);
        d.apply(*this);
        EXPECT_FALSE(openIndex()) << d.what;
    }
    (void)titlesLength;
}

TEST_F(SearchIndexTest, ADamagedRecordIsSkipped)
{
    writeIndex({QStringLiteral("news one"), QStringLiteral("news two"), QStringLiteral("news three")});
    // Offset entry 1 now points far beyond the records block: record 0 must not be read whole.
    const QByteArray bytes = readFile(QStringLiteral("list.qlx"));
    patchU32(bytes.size() - 4 * 3, 0x7FFFFFFF);
    auto index = openIndex();
    ASSERT_TRUE(index);
    EXPECT_EQ(namesOf(index->find(QStringLiteral("news"))), (QStringList{QStringLiteral("news three")}));
}

TEST_F(SearchIndexTest, FinishChecksEveryTitleGotItsRecord)
{
    auto w = SearchIndexWriter::open(indexPath(), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    w->add(recordOf(0, QStringLiteral("a")));
    try {
        w->finish();
        FAIL() << "finish accepted a missing record";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "index has 1 records for 3 titles");
    }
    EXPECT_FALSE(openIndex());
}

TEST_F(SearchIndexTest, WriterRefusesRecordsBeyondWhatOffsetsAddress)
{
    // A lowered limit stands in for 4 GiB.
    auto w = SearchIndexWriter::open(indexPath(), {QStringLiteral("a"), QStringLiteral("b")}, 64);
    w->add(QByteArray(40, 'x'));
    EXPECT_THROW(w->add(QByteArray(40, 'y')), std::runtime_error);
    w->abort();
    EXPECT_THROW(SearchIndexWriter::open(indexPath(), {QString(70, QLatin1Char('t'))}, 64), std::runtime_error);
}

TEST_F(SearchIndexTest, BufferedWriterWritesSmallAndLargePiecesInOrder)
{
    const QString file = path(QStringLiteral("buffered.bin"));
    QByteArray expected;
    {
        BufferedFileWriter w(file);
        const QByteArray small(1000, 'a');
        const QByteArray large(BufferedFileWriter::kBufferBytes + 5, 'b');
        for (const QByteArray& piece : {small, large, small, QByteArray(BufferedFileWriter::kBufferBytes - 10, 'c'), small}) {
            w.add(piece);
            expected += piece;
        }
        w.close();
        w.close();
        EXPECT_THROW(w.add("late"), std::runtime_error);
    }
    EXPECT_EQ(readFile(QStringLiteral("buffered.bin")), expected);
    EXPECT_THROW(BufferedFileWriter(path(QStringLiteral("no/such/folder/file"))), std::runtime_error);
}

TEST_F(SearchIndexTest, AScanOverInconsistentTablesStillEnds)
{
    // Tables that a damaged file could give: the hit "xyz" lies past the last title's start.
    writeFile(QStringLiteral("list.qlx"), QByteArray::fromHex("514c583101000000070000006162630a78797a7b7d0a0000000003000000"));
    SearchIndexData data;
    data.titles = QByteArray("abc\nxyz");
    data.starts = {0, 4};
    data.offsets = {0, 3};
    data.recordsStart = 19;
    data.fileLength = 30;
    auto file = std::make_unique<QFile>(indexPath());
    ASSERT_TRUE(file->open(QIODevice::ReadOnly));
    SearchIndexFile index(std::move(file), std::move(data));
    EXPECT_EQ(index.candidates(QStringLiteral("xyz")), (std::vector<quint32>{0}));
    EXPECT_EQ(index.candidates(QStringLiteral("abc")), (std::vector<quint32>{0}));
}

TEST_F(SearchIndexTest, RecordNumbersOutsideTheTableGiveNothing)
{
    writeIndex({QStringLiteral("one"), QStringLiteral("two")});
    auto file = await(SearchIndexFile::open(indexPath()));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->record(1));
    for (const quint32 t : {quint32(2), quint32(3), quint32(0x7FFFFFFF), quint32(0xFFFFFFFE), quint32(0xFFFFFFFF)})
        EXPECT_FALSE(file->record(t)) << t;
}
