/*
 * Feeds gzip-compressed JSON arrays to the list parser in a temporary folder and checks the items,
 * the files derived from them and the errors reported. A test usually writes a source, takes a job
 * from the fixture, changes the fields it is about and waits for the outcome. Expected compact
 * text is built with the same encoder the job uses, so copies can be compared byte for byte. A
 * listing of the folder afterwards shows whether scratch files or partial results stayed behind.
 * Sources in several gzip members are judged against the same text read from a single member.
 */
#include "async_test.h"
#include "core/gzip.h"
#include "core/json.h"
#include "data/repo/list_parser.h"
#include "named_item.h"
#include "temp_dir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

boost::json::object encodeNamed(const Named& n)
{
    boost::json::object o;
    o["id"] = jsonString(n.id);
    o["name"] = jsonString(n.name);
    return o;
}

QString titleOf(const Named& n) { return n.name; }

// Gives a JSON array of count elements whose ids equal their positions. With unusableEvery at n,
// the last of each run of n lacks a name, so listOf(10, 4) has 10 / 4 = 2 unusable elements.
// Usable ids are written as numbers, though the tests expect them back as strings, and "extra" is
// a field that encodeNamed drops, so a compact copy differs from its source.
QByteArray listOf(int count, int unusableEvery = 0)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        // The zero test comes first, so the default of 0 turns this off without a division by
        // zero.
        if (unusableEvery && i % unusableEvery == unusableEvery - 1)
            out += R"({"id":")" + QByteArray::number(i) + R"("})"; // no name: unusable
        else
            out += R"({"id":)" + QByteArray::number(i) + R"(,"name":"Item )" + QByteArray::number(i) + R"(","extra":[1,2]})";
    }
    return out + "]";
}

class ListParserTest : public TempDirTest {
protected:
    // Without derived the compact and index paths stay empty, which asks the parser for items
    // only. The scratch names differ from the final ones, so a scratch file that is not moved or
    // removed shows up in files().
    ListParseJob<Named> job(bool derived = true)
    {
        ListParseJob<Named> j;
        j.sourcePath = path(QStringLiteral("list.jsonz"));
        j.read = readNamed;
        j.encode = encodeNamed;
        j.title = titleOf;
        if (derived) {
            j.compactPath = path(QStringLiteral("list_c.jsonz"));
            j.compactScratch = j.compactPath + QStringLiteral(".1.writing");
            j.indexPath = path(QStringLiteral("list.qlx"));
            j.indexScratch = j.indexPath + QStringLiteral(".2.writing");
        }
        return j;
    }
    // Writes the file that job() names as its source, so it has to run before the parse.
    void writeSource(const QByteArray& text) { writeFile(QStringLiteral("list.jsonz"), gzipCompress(text)); }
    // The text as separate gzip members cut at the given places as the source, and in one member
    // as "whole.jsonz"; gives the members.
    QByteArray writeMembers(const QByteArray& text, const std::vector<qsizetype>& cuts)
    {
        QByteArray members;
        // Each neighbouring pair of cuts makes one member, so the cuts must start at 0 and end at
        // text.size() to cover the whole text. Two equal cuts make a member with no text.
        for (size_t i = 0; i + 1 < cuts.size(); ++i)
            members += gzipCompress(text.mid(cuts[i], cuts[i + 1] - cuts[i]));
        writeFile(QStringLiteral("whole.jsonz"), gzipCompress(text));
        writeFile(QStringLiteral("list.jsonz"), members);
        return members;
    }
    // Gives the reference outcome for a text that writeMembers has stored. It asks for no derived
    // files, so those of the job under test are not touched.
    ListParseOutcome<Named> parseWhole()
    {
        auto whole = job(false);
        whole.sourcePath = path(QStringLiteral("whole.jsonz"));
        return await(parseListInBackground(whole));
    }
    // Sorted by name, so that the result can be compared with a fixed list.
    QStringList files() const { return QDir(path()).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST_F(ListParserTest, ReportsEvery5000ItemsAndNothingElse)
{
    writeSource(listOf(12000));
    ListParseProgress progress;
    QList<int> counts;
    // A queued connection runs the lambda on the thread that owns progress, while that thread
    // handles events. The list of counts is therefore touched by the test's thread alone, even
    // when the parser reports from another one.
    QObject::connect(&progress, &ListParseProgress::parsed, &progress, [&](int n) { counts << n; }, Qt::QueuedConnection);
    auto j = job(false);
    j.progress = &progress;
    const auto out = await(parseListInBackground(j));
    // The outcome can arrive before the queued reports have been delivered, so they are waited for
    // separately.
    EXPECT_TRUE(spinUntil([&] { return counts.size() >= 2; }, "two progress reports"));
    // One more round of events lets a surplus report arrive, which the exact comparison below
    // would then catch. The last 2000 of the 12000 items do not fill a step and bring no report.
    QCoreApplication::processEvents();
    EXPECT_EQ(out.items.size(), 12000u);
    EXPECT_EQ(counts, (QList<int>{5000, 10000}));
    EXPECT_FALSE(out.error);
    // Nothing beside the source without derived paths.
    EXPECT_EQ(files(), QStringList{QStringLiteral("list.jsonz")});
}

TEST_F(ListParserTest, WritesCompactCopyAndIndexOfTheUsableItems)
{
    writeSource(listOf(10, 4)); // elements 3 and 7 lack a name
    const auto out = await(parseListInBackground(job()));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.unusable, 2);
    ASSERT_EQ(out.items.size(), 8u);
    // Element 3 is dropped, so the items that follow move up: position 3 holds element 4.
    EXPECT_EQ(out.items[3].name, QStringLiteral("Item 4"));
    EXPECT_FALSE(out.compactError);
    EXPECT_FALSE(out.indexError);
    // Neither scratch name is listed: both files have reached their final names.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("list.jsonz"), QStringLiteral("list.qlx"), QStringLiteral("list_c.jsonz")}));

    // The compact copy: "[" records joined by "," "]", no white space, in the encoder's form.
    const auto compact = gzipDecompress(readFile(QStringLiteral("list_c.jsonz")));
    ASSERT_TRUE(compact);
    QByteArray expected = "[";
    for (size_t i = 0; i < out.items.size(); ++i)
        expected += (i ? "," : "") + QByteArray::fromStdString(serializeJson(encodeNamed(out.items[i])));
    EXPECT_EQ(*compact, expected + "]");

    // Read back, the compact copy gives the same items; the index finds them.
    auto again = job(false);
    again.sourcePath = path(QStringLiteral("list_c.jsonz"));
    const auto back = await(parseListInBackground(again));
    EXPECT_EQ(back.items.size(), 8u);
    EXPECT_EQ(back.unusable, 0);
    auto index = await(SearchIndex<Named>::open(path(QStringLiteral("list.qlx")), readNamed));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->count(), 8);
    // The query is in lower case while the stored name is "Item 5", so this also covers matching
    // without regard to case.
    const auto found = index->find(QStringLiteral("item 5"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, QStringLiteral("5"));
    index->close();
}

TEST_F(ListParserTest, ReadsSourcesOfManyMegabytesInSeveralGzipMembers)
{
    // Megabytes of text, so that it runs through many decompression buffers, compressed as
    // separate members cut at arbitrary points (one of them empty); it reads as one list.
    const QByteArray text = listOf(60000, 7);
    // The first cut, at 7, falls right after the colon of the first id, so a record is split
    // between members. The repeated cut makes the empty member, and the one after it holds a
    // single byte.
    const QByteArray members
        = writeMembers(text, {0, 7, text.size() / 3, text.size() / 3, text.size() / 3 + 1, 2 * text.size() / 3, text.size()});
    const auto expected = parseWhole();
    ASSERT_FALSE(expected.error);
    // The division rounds down: 60000 / 7 is 8571 unusable elements, which leaves 51429 items.
    ASSERT_EQ(expected.items.size(), 60000u - 60000u / 7);

    const auto out = await(parseListInBackground(job()));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.unusable, expected.unusable);
    ASSERT_EQ(out.items.size(), expected.items.size());
    // An ASSERT ends the test at the first difference, instead of reporting thousands of shifted
    // items.
    for (size_t i = 0; i < out.items.size(); ++i)
        ASSERT_TRUE(out.items[i].id == expected.items[i].id && out.items[i].name == expected.items[i].name) << i;

    // The compact copy holds every item's record in order, across the encoder's batches, and the
    // index has them all; the copy reads back to the same items.
    const auto compact = gzipDecompress(readFile(QStringLiteral("list_c.jsonz")));
    ASSERT_TRUE(compact);
    QByteArray expectedCompact = "[";
    for (size_t i = 0; i < out.items.size(); ++i)
        expectedCompact += (i ? "," : "") + QByteArray::fromStdString(serializeJson(encodeNamed(out.items[i])));
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(*compact == expectedCompact + "]");
    auto index = await(SearchIndex<Named>::open(path(QStringLiteral("list.qlx")), readNamed));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->count(), int(out.items.size()));
    // 59998 % 7 is 1, so this element has a name, and no longer number in the list begins with
    // these digits.
    const auto found = index->find(QStringLiteral("item 59998"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, QStringLiteral("59998"));
    index->close();
    auto again = job(false);
    again.sourcePath = path(QStringLiteral("list_c.jsonz"));
    const auto back = await(parseListInBackground(again));
    ASSERT_FALSE(back.error);
    ASSERT_EQ(back.items.size(), out.items.size());
    for (size_t i = 0; i < back.items.size(); ++i)
        ASSERT_TRUE(back.items[i].id == out.items[i].id && back.items[i].name == out.items[i].name) << i;

    // Damage near the end of the last member is still found: no items, nothing written.
    QFile::remove(path(QStringLiteral("list_c.jsonz")));
    QFile::remove(path(QStringLiteral("list.qlx")));
    QByteArray damaged = members;
    // A gzip member ends with 8 bytes of checksum and length, so the twelfth byte from the end
    // still belongs to the compressed data. XOR with a value other than zero is sure to change it.
    damaged[damaged.size() - 12] = char(damaged[damaged.size() - 12] ^ 0x55);
    writeFile(QStringLiteral("list.jsonz"), damaged);
    const auto bad = await(parseListInBackground(job()));
    EXPECT_TRUE(bad.items.empty());
    EXPECT_TRUE(bad.badData);
    ASSERT_TRUE(bad.error);
    EXPECT_TRUE(bad.error->contains(QLatin1String("corrupt gzip"))) << bad.error->toStdString();
    EXPECT_EQ(files(), (QStringList{QStringLiteral("list.jsonz"), QStringLiteral("whole.jsonz")}));
}

TEST_F(ListParserTest, AnEncoderThatThrowsFailsTheReadAndLeavesNoFiles)
{
    // The items are encoded away from the reading, in batches; a failure there still fails the
    // read instead of leaving a shortened compact copy or index.
    writeSource(listOf(5000));
    auto j = job();
    j.encode = [](const Named& n) {
        // Item 2500 lies in the middle, so there are good records both before and after the one
        // that fails.
        if (n.id == QStringLiteral("2500"))
            throw std::runtime_error("cannot encode item 2500");
        return encodeNamed(n);
    };
    const auto out = await(parseListInBackground(j));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, QStringLiteral("cannot encode item 2500"));
    // The source itself is sound, so the failure must not be blamed on its data.
    EXPECT_FALSE(out.badData);
    EXPECT_TRUE(out.items.empty());
    EXPECT_EQ(files(), QStringList{QStringLiteral("list.jsonz")});
}

TEST_F(ListParserTest, ElementsThatAreNoRecordAreUnusable)
{
    // Only the second element is a record with both fields. The number, the array, the string, the
    // null and the object without a name make up the five unusable ones.
    writeSource(R"([1,{"id":"1","name":"A"},[2],"three",null,{"id":"2"}])");
    const auto out = await(parseListInBackground(job()));
    ASSERT_FALSE(out.error);
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(out.unusable, 5);
}

TEST_F(ListParserTest, EmptyArrayGivesEmptyCopyAndIndex)
{
    writeSource("[]");
    const auto out = await(parseListInBackground(job()));
    EXPECT_FALSE(out.error);
    EXPECT_TRUE(out.items.empty());
    EXPECT_EQ(out.unusable, 0);
    // Compares an optional with a value, so a copy that cannot be decompressed fails here as well.
    EXPECT_EQ(gzipDecompress(readFile(QStringLiteral("list_c.jsonz"))), QByteArray("[]"));
    auto index = await(SearchIndex<Named>::open(path(QStringLiteral("list.qlx")), readNamed));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->count(), 0);
}

TEST_F(ListParserTest, MembersTooLargeToTakeWholeReadOnAfterSmallOnes)
{
    // Small members are decompressed whole, then one of several megabytes of text, then small
    // ones again: the same items as the list in one member, and damage in a small member after
    // the large one is still found.
    const QByteArray text = listOf(150000, 7);
    // Guards the premise of the test: should listOf ever write shorter elements, the middle member
    // might no longer be a large one.
    ASSERT_GT(text.size(), 6 * 1024 * 1024);
    // The members hold 1000000 bytes, 5 bytes, the large rest, 499980 bytes and 20 bytes. With
    // more than 6 MiB of text, the large one has over 4.7 million bytes.
    const QByteArray members = writeMembers(text, {0, 1000000, 1000005, text.size() - 500000, text.size() - 20, text.size()});
    const auto expected = parseWhole();
    ASSERT_FALSE(expected.error);
    const auto out = await(parseListInBackground(job(false)));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.unusable, expected.unusable);
    ASSERT_EQ(out.items.size(), expected.items.size());
    for (size_t i = 0; i < out.items.size(); ++i)
        ASSERT_TRUE(out.items[i].id == expected.items[i].id && out.items[i].name == expected.items[i].name) << i;

    // A wrong checksum of the member before the last.
    QByteArray damaged = members;
    // Compressing the last 20 bytes again gives the length of the last member. Stepping back over
    // it and over 8 more bytes reaches the trailer of the member before, which starts with its
    // CRC-32. The compressed data stays intact, so only checking the sum can reveal the damage.
    const qsizetype crc = damaged.size() - gzipCompress(text.right(20)).size() - 8;
    damaged[crc] = char(damaged[crc] ^ 0x55);
    writeFile(QStringLiteral("list.jsonz"), damaged);
    const auto bad = await(parseListInBackground(job(false)));
    EXPECT_TRUE(bad.items.empty());
    EXPECT_TRUE(bad.badData);
    ASSERT_TRUE(bad.error);
    EXPECT_TRUE(bad.error->contains(QLatin1String("corrupt gzip"))) << bad.error->toStdString();
}

TEST_F(ListParserTest, ElementsReadFromTheirTextKeepTheirPlaceAmongDecodedOnes)
{
    writeSource(listOf(20, 5)); // elements 4, 9, 14 and 19 lack a name
    const auto plain = await(parseListInBackground(job()));
    ASSERT_FALSE(plain.error);
    const auto plainCompact = readFile(QStringLiteral("list_c.jsonz"));
    // Removed so that the files read further down can only come from the second parse.
    QFile::remove(path(QStringLiteral("list_c.jsonz")));
    QFile::remove(path(QStringLiteral("list.qlx")));

    // The text reader takes the elements of even position (an unusable one among them) and
    // leaves the others to the decoder.
    int seen = 0, taken = 0;
    auto j = job();
    // The two optionals give three answers. An empty outer one leaves the element to the decoder,
    // a filled outer one with nothing inside says the element was taken but is unusable, and a
    // filled inner one is the item.
    j.readText = [&](std::string_view text) -> std::optional<std::optional<Named>> {
        // The count goes up after the test, so elements 0, 2, 4 and so on are taken. Of the
        // unusable ones, 4 and 14 are refused here and 9 and 19 by the decoder.
        if (seen++ % 2)
            return std::nullopt;
        ++taken;
        const auto value = parseJson(text);
        if (!value || !value->is_object())
            return std::optional<Named>();
        auto item = readNamed(value->get_object());
        if (item)
            item->name += QStringLiteral(" (text)");
        return item;
    };
    const auto out = await(parseListInBackground(j));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(seen, 20);
    EXPECT_EQ(taken, 10);
    EXPECT_EQ(out.unusable, plain.unusable);
    ASSERT_EQ(out.items.size(), plain.items.size());
    QByteArray expectedCompact = "[";
    for (size_t i = 0; i < out.items.size(); ++i) {
        EXPECT_EQ(out.items[i].id, plain.items[i].id);
        // Ids equal positions in the source, so an even id marks an item from the text reader: 6
        // becomes "Item 6 (text)" while 7 stays "Item 7".
        const bool fromText = out.items[i].id.toInt() % 2 == 0;
        EXPECT_EQ(out.items[i].name, plain.items[i].name + (fromText ? QStringLiteral(" (text)") : QString())) << i;
        expectedCompact += (i ? "," : "") + QByteArray::fromStdString(serializeJson(encodeNamed(out.items[i])));
    }
    // Both kinds go into the derived files in their order.
    const auto compact = gzipDecompress(readFile(QStringLiteral("list_c.jsonz")));
    ASSERT_TRUE(compact);
    EXPECT_EQ(*compact, expectedCompact + "]");
    EXPECT_NE(readFile(QStringLiteral("list_c.jsonz")), plainCompact);
}

TEST_F(ListParserTest, BadSourcesGiveNoItemsAndLeaveNoFiles)
{
    const QByteArray good = gzipCompress(listOf(50));
    // One damaged source and the outcome it must give; badData tells faulty content from a file
    // that could not be read.
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes; // none: no file at all
        bool badData;
        const char* errorContains;
    };
    // The first case overwrites bytes 20 to 59 and leaves the gzip header alone. In the cut list
    // the gzip data is valid but the JSON is not complete: the last element takes 40 bytes and the
    // bracket one, so dropping 40 leaves just the element's opening brace.
    const Case cases[] = {
        {"corrupt gzip data", good.left(20) + QByteArray(40, '\x55') + good.mid(60), true, "corrupt gzip"},
        {"gzip cut short", good.left(good.size() / 2), true, "corrupt gzip"},
        {"not gzip at all", listOf(3), true, "corrupt gzip"},
        {"empty file", QByteArray(), true, "corrupt gzip"},
        {"a plain-text error page", gzipCompress("Access denied: your IP is blocked"), true,
         "Response was not a JSON array or object"},
        {"a list cut before its closing bracket", gzipCompress(listOf(50).chopped(40)), true, "ends before its closing bracket"},
        {"a list of garbage", gzipCompress("[" + QByteArray(200'000, '#') + "]"), true, "no JSON"},
        {"missing file", std::nullopt, false, "does not exist"},
    };
    for (const Case& c : cases) {
        // Clears the source of the previous round, which the missing-file case depends on.
        QFile::remove(path(QStringLiteral("list.jsonz")));
        if (c.bytes)
            writeFile(QStringLiteral("list.jsonz"), *c.bytes);
        const auto out = await(parseListInBackground(job()));
        EXPECT_TRUE(out.items.empty()) << c.what;
        EXPECT_EQ(out.badData, c.badData) << c.what;
        ASSERT_TRUE(out.error) << c.what;
        EXPECT_TRUE(out.error->contains(QLatin1String(c.errorContains))) << c.what << ": " << out.error->toStdString();
        // The job asks for both derived files, so a listing with at most the source shows that
        // neither they nor their scratch files remain.
        const QStringList expected = c.bytes ? QStringList{QStringLiteral("list.jsonz")} : QStringList{};
        EXPECT_EQ(files(), expected) << c.what;
    }
}

TEST_F(ListParserTest, OneMalformedByteDoesNotFailTheList)
{
    QByteArray text = listOf(3);
    // The byte 0xFF cannot occur in UTF-8, and the parser is expected to put U+FFFD in its place.
    // The space after it also ends the hex escape, which would otherwise take in the digit 1.
    text.replace("Item 1", "Item \xFF 1");
    writeSource(text);
    const auto out = await(parseListInBackground(job()));
    ASSERT_FALSE(out.error);
    ASSERT_EQ(out.items.size(), 3u);
    EXPECT_EQ(out.items[1].name, QStringLiteral("Item \uFFFD 1"));
    EXPECT_FALSE(out.compactError);
}

TEST_F(ListParserTest, CompactFailureLeavesIndexAndItems)
{
    writeSource(listOf(20));
    auto j = job();
    // The folder does not exist, so the scratch file cannot be created. That failure has a field
    // of its own and must not stop the index or lose the items.
    j.compactScratch = path(QStringLiteral("missing/folder/c.writing"));
    const auto out = await(parseListInBackground(j));
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.items.size(), 20u);
    ASSERT_TRUE(out.compactError);
    EXPECT_TRUE(out.compactError->contains(QStringLiteral("cannot create")));
    EXPECT_FALSE(out.indexError);
    EXPECT_EQ(files(), (QStringList{QStringLiteral("list.jsonz"), QStringLiteral("list.qlx")}));
}

TEST_F(ListParserTest, IndexFailureLeavesCompactCopyAndItems)
{
    writeSource(listOf(20));
    auto j = job();
    j.indexPath = path(QStringLiteral("missing/folder/list.qlx")); // the move fails
    const auto out = await(parseListInBackground(j));
    EXPECT_EQ(out.items.size(), 20u);
    EXPECT_FALSE(out.compactError);
    ASSERT_TRUE(out.indexError);
    // The index scratch file could be written and only its move failed, so its absence here means
    // that it was cleaned up.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("list.jsonz"), QStringLiteral("list_c.jsonz")}));
}

TEST_F(ListParserTest, DerivedFilesNeverLookNewerThanAListMovedInDuringTheRead)
{
    // The old list, two days old, is being read when a fresh download is moved over it.
    writeSource(listOf(20));
    // Two days are far more than the coarseness of file times, so the comparisons below cannot tie
    // by chance.
    const QDateTime oldTime = QDateTime::currentDateTime().addDays(-2);
    {
        // setFileTime needs an open file, and the block closes it again before the parser opens
        // the list.
        QFile f(path(QStringLiteral("list.jsonz")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(oldTime, QFileDevice::FileModificationTime));
    }
    writeFile(QStringLiteral("new.jsonz"), gzipCompress(listOf(3)));
    const QString source = path(QStringLiteral("list.jsonz"));
    const QString fresh = path(QStringLiteral("new.jsonz"));
    auto j = job();
    bool moved = false;
    // The first call comes once the parser has begun to read the old list, so the swap falls in
    // the middle of the read. The flag turns true only if both the removal and the rename succeed.
    j.read = [&](const boost::json::object& o) {
        if (!moved)
            moved = QFile::remove(source) && QFile::rename(fresh, source);
        return readNamed(o);
    };
    const auto out = parseList(j); // on this thread: the reader's lambda shares the flag
    ASSERT_TRUE(moved);
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.items.size(), 20u); // the file as opened
    ASSERT_FALSE(out.compactError);
    ASSERT_FALSE(out.indexError);

    const QDateTime newList = QFileInfo(source).lastModified();
    const QDateTime compact = QFileInfo(path(QStringLiteral("list_c.jsonz"))).lastModified();
    const QDateTime index = QFileInfo(path(QStringLiteral("list.qlx"))).lastModified();
    // The catalogue serves the compact copy only when it is not older than the full list.
    EXPECT_LT(compact, newList);
    EXPECT_LT(index, newList);
    // Both files carry the time of the list they were made from, not the time they were written.
    // With the latter they would look newer than the moved-in list and hide that they are out of
    // date.
    EXPECT_EQ(compact.toMSecsSinceEpoch(), oldTime.toMSecsSinceEpoch());
    EXPECT_EQ(index.toMSecsSinceEpoch(), oldTime.toMSecsSinceEpoch());
}
