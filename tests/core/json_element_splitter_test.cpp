/*
 * Exercises the streaming JSON reader at two levels: the splitter, which cuts a byte stream into
 * its complete top-level objects and arrays, and the object stream, which hands decoded objects to
 * a sink and reports how the read ended. The helpers feed a text in pieces of a chosen size,
 * because the result must not depend on where the input is cut.
 */
#include "core/json.h"
#include "core/json_element_splitter.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// One splitter takes all the pieces, so an element begun in one can end in a later one.
QList<QByteArray> splitAll(const QList<QByteArray>& pieces)
{
    JsonElementSplitter s;
    QList<QByteArray> out;
    for (const QByteArray& p : pieces)
        out += s.addChunk(p);
    return out;
}

// Feeds the text in pieces of the given size.
QList<QByteArray> splitInPieces(const QByteArray& text, int size)
{
    // The size must be above zero, or the loop would not advance; mid shortens the last piece.
    QList<QByteArray> pieces;
    for (int i = 0; i < text.size(); i += size)
        pieces << text.mid(i, size);
    return splitAll(pieces);
}

// The names stand in the order the sink got them, so comparing them also checks order and repeats.
struct StreamRun {
    std::vector<QString> names;
    JsonStreamEnd end;
};

StreamRun streamOf(const QByteArray& text, int pieceSize = 7)
{
    StreamRun run;
    qsizetype at = 0;
    // The source is pulled: each call points the chunk at the next slice and returns true, and
    // false means the input is over. The slices are views into the text, which outlives the run.
    // With the default size, 20 bytes come as 7, 7 and 6.
    ByteChunkSource source = [&](QByteArrayView* chunk, JsonStreamEnd*) {
        if (at >= text.size())
            return false;
        *chunk = QByteArrayView(text).sliced(at, std::min<qsizetype>(pieceSize, text.size() - at));
        at += chunk->size();
        return true;
    };
    run.end = streamJsonObjects(source, [&](const boost::json::object& o) {
        run.names.push_back(Json(o).text("name"));
        return true;
    });
    return run;
}

} // namespace

TEST(JsonElementSplitter, ElementCutAcrossPiecesComesWhenComplete)
{
    JsonElementSplitter s;
    // The piece ends inside the second element, so only the first comes out; the held beginning
    // joins the next piece.
    const auto first = s.addChunk(R"([{"a":1}, {"b":)");
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0], R"({"a":1})");
    const auto second = s.addChunk(R"(2}])");
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0], R"({"b":2})");
}

TEST(JsonElementSplitter, BracketsAndQuotesInsideStringsDoNotEndAnElement)
{
    // The text value holds an escaped quote and ends in an escaped backslash. Misreading either
    // would put the end of the string in the wrong place, and the brackets in it would then count
    // as structure.
    const QByteArray element = R"({"name":"a } ] \" { [ \\","x":[1,{"y":"]"}]})";
    const QByteArray text = "[" + element + "," + element + "]";
    // Every piece size, so every cut (inside escapes too) is crossed once.
    for (int size = 1; size <= text.size(); ++size) {
        const auto out = splitInPieces(text, size);
        ASSERT_EQ(out.size(), 2) << "piece size " << size;
        EXPECT_EQ(out[0], element);
        EXPECT_EQ(out[1], element);
    }
}

TEST(JsonElementSplitter, WhatATextGives)
{
    struct Case {
        const char* text;
        QList<QByteArray> elements;
    };
    // Only the outermost level is split: a container inside an element stays part of it. A byte
    // order mark or other text before the first bracket is passed over here.
    const Case cases[] = {
        // A top-level object gives its object and array values, never keys or scalars.
        {R"({"k{[":{"a":1},"n":5,"s":"x","t":true,"arr":[1],"o2":{"b":{}}})", {R"({"a":1})", "[1]", R"({"b":{}})"}},
        {"[1, 2, 3.5, -7]", {}},
        {"[]", {}},
        {"\xEF\xBB\xBF  [ {\"a\":1} ]", {R"({"a":1})"}},
        {"<html>oops [ {\"a\":1}", {R"({"a":1})"}},
        {R"([{"a":1},{"b":[2,)", {R"({"a":1})"}}, // cut short: the complete elements only
        // Brackets inside scalar texts between the elements start nothing.
        {R"(["x[",{"name":"A"},{"name":"B"}])", {R"({"name":"A"})", R"({"name":"B"})"}},
        {R"({"note":"x{","0":{"name":"A"},"1":{"name":"B"}})", {R"({"name":"A"})", R"({"name":"B"})"}},
        {R"(["a\"[{", "\\", {"name":"A"}, "}]"])", {R"({"name":"A"})"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitAll({QByteArray(c.text)}), c.elements) << c.text;
        EXPECT_EQ(splitInPieces(QByteArray(c.text), 3), c.elements) << c.text;
    }
}

TEST(JsonElementSplitter, StartsOnlyAtABracket)
{
    JsonElementSplitter blank;
    blank.addChunk("  \n\t ");
    EXPECT_FALSE(blank.started());
    JsonElementSplitter page;
    page.addChunk("<html><body>Service unavailable</body></html>");
    EXPECT_FALSE(page.started());
    JsonElementSplitter noisy;
    // Only the bracket counts, even when it stands in the middle of other text.
    noisy.addChunk("<p>list: [");
    EXPECT_TRUE(noisy.started());
}

TEST(StreamJsonObjects, InputWithoutBracketIsAFormatError)
{
    // Blank text, a page and no bytes at all must end alike.
    for (const QByteArray& text : {QByteArray("   \n "), QByteArray("<html><body>Forbidden</body></html>"), QByteArray()}) {
        const StreamRun run = streamOf(text);
        EXPECT_TRUE(run.names.empty());
        ASSERT_TRUE(run.end.error.has_value());
        EXPECT_EQ(*run.end.error, QStringLiteral("Response was not a JSON array or object"));
        EXPECT_TRUE(run.end.badData);
    }
}

TEST(StreamJsonObjects, GivesOnlyTheObjectsThatDecode)
{
    // The third element has balanced braces, so it is cut out as an element and fails only when
    // decoded. That skips it without ending the read, and "two" still arrives.
    const StreamRun run = streamOf(R"([{"name":"one"}, [1,2], {"name": tru}, {"name":"two"}, "text", 5])");
    EXPECT_EQ(run.names, (std::vector<QString>{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_FALSE(run.end.error);
    // What was no object is counted, however the pieces fall: the array, the broken element and
    // the two scalars.
    EXPECT_EQ(run.end.skipped, 4);
    EXPECT_EQ(streamOf(R"([{"name":"one"}, [1,2], {"name": tru}, {"name":"two"}, "text", 5])", 1).end.skipped, 4);
}

TEST(StreamJsonObjects, CountsElementsThatAreNoObject)
{
    // Skipped values are counted at the outermost level only. In the "data" case the array and the
    // number make 2, and the object inside the array is neither given nor counted. The comma
    // within "a,b" separates nothing.
    const std::pair<const char*, qint64> cases[] = {
        {"[]", 0},
        {"[ ]", 0},
        {R"([1,"three",null])", 3},
        {R"([ "a,b" , true ,-1.5e3, {"name":"x"}])", 3},
        {R"({"error":"Too many connections"})", 1},
        {R"({"data":[{"name":"A"}],"total":1})", 2},
        {R"({"0":{"name":"A"},"1":{"name":"B"}})", 0},
    };
    // Single bytes cut inside every scalar, while 64 bytes hold each of these texts whole.
    for (const auto& [text, skipped] : cases)
        for (const int piece : {1, 3, 64})
            EXPECT_EQ(streamOf(text, piece).end.skipped, skipped) << text << " in pieces of " << piece;
}

TEST(StreamJsonObjects, MalformedUtf8InAnElementIsReplacedNotFatal)
{
    // A lone continuation byte and a cut two-byte sequence inside titles.
    const QByteArray text = "[{\"name\":\"Caf\x80\"},{\"name\":\"ok\"},{\"name\":\"x\xC3\"}]";
    const StreamRun run = streamOf(text, 5);
    ASSERT_EQ(run.names.size(), 3u);
    EXPECT_EQ(run.names[0], QStringLiteral("Caf\uFFFD"));
    EXPECT_EQ(run.names[1], QStringLiteral("ok"));
    // The quote after the cut sequence must still close the text, so the replacement may take only
    // the broken byte.
    EXPECT_EQ(run.names[2], QStringLiteral("x\uFFFD"));
    EXPECT_FALSE(run.end.error);
}

TEST(StreamJsonObjects, AnOversizedElementEndsTheReadAsBadData)
{
    JsonObjectStream stream(64);
    int seen = 0;
    auto sink = [&](const boost::json::object&) {
        ++seen;
        return true;
    };
    EXPECT_TRUE(stream.feed(R"([{"name":"small"},{"name":")", sink));
    // Grows past the bound across pieces without ever completing.
    bool going = true;
    // The open element starts with 9 bytes and grows by 20 a piece: 29, 49, then 69, which is past
    // 64. The limit of ten rounds ends the test even if the stream never refuses.
    for (int i = 0; i < 10 && going; ++i)
        going = stream.feed(QByteArray(20, 'x'), sink);
    EXPECT_FALSE(going);
    EXPECT_EQ(seen, 1);
    ASSERT_TRUE(stream.error().has_value());
    EXPECT_TRUE(stream.error()->contains(QStringLiteral("larger than")));

    // One piece holding a whole element beyond the bound.
    JsonObjectStream whole(64);
    // Here the element is complete, 111 bytes long, and is refused all the same, so the bound
    // holds for more than unfinished elements.
    EXPECT_FALSE(whole.feed("[{\"name\":\"" + QByteArray(100, 'y') + "\"}]", sink));
    EXPECT_TRUE(whole.error().has_value());
}

TEST(StreamJsonObjects, StopsWhenTheConsumerStops)
{
    int pulls = 0;
    ByteChunkSource source = [&](QByteArrayView* chunk, JsonStreamEnd*) {
        ++pulls;
        // Static, because the chunk is a view that is read after this call has returned.
        static const QByteArray piece = R"({"name":"a"},)";
        *chunk = pulls == 1 ? QByteArrayView("[") : QByteArrayView(piece);
        // A backstop: a reader that ignored the sink's answer would still come to an end.
        return pulls < 1000;
    };
    int seen = 0;
    const JsonStreamEnd end = streamJsonObjects(source, [&](const boost::json::object&) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
    // One pull for the bracket and one for each of the three objects; the third makes the sink
    // return false, and nothing more is pulled. The array was never closed, yet a stop asked for
    // by the consumer is no error.
    EXPECT_EQ(pulls, 4);
    EXPECT_FALSE(end.error);
}

TEST(StreamJsonObjects, OnlyAClosedListOfObjectsIsWhole)
{
    struct Case {
        const char* what;
        QByteArray text;
        std::vector<QString> names; // the objects given before the end
        std::optional<QString> error;
    };
    // The two errors differ: cut short means the input ended before the outer bracket closed,
    // stray means something stood where no element, key or separator can.
    const QString cut = JsonObjectStream::cutShortMessage();
    const QString stray = JsonObjectStream::strayMessage();
    const Case cases[] = {
        {"whole array", R"([{"name":"a"},{"name":"b"}])", {QStringLiteral("a"), QStringLiteral("b")}, std::nullopt},
        {"whole object keyed by index", R"({"0":{"name":"a"},"1":{"name":"b"}})", {QStringLiteral("a"), QStringLiteral("b")}, std::nullopt},
        {"empty array", "[ ]", {}, std::nullopt},
        {"empty object", "{}", {}, std::nullopt},
        {"text after the end is not read", R"([{"name":"a"}] <!-- served in 3 ms -->)", {QStringLiteral("a")}, std::nullopt},
        {"array cut between elements", R"([{"name":"a"},)", {QStringLiteral("a")}, cut},
        {"array cut inside an element", R"([{"name":"a"},{"name":"b)", {QStringLiteral("a")}, cut},
        {"array cut inside a text between elements", R"([{"name":"a"},"x)", {QStringLiteral("a")}, cut},
        {"object cut inside a key", R"({"0":{"name":"a"},"1)", {QStringLiteral("a")}, cut},
        {"only the opening bracket", "[", {}, cut},
        {"garbage after the bracket", "[" + QByteArray(100'000, 'x') + "]", {}, stray},
        {"garbage between elements", R"([{"name":"a"} <b>oops</b> {"name":"b"}])", {QStringLiteral("a")}, stray},
        {"garbage for a key", R"({"0":{"name":"a"}, zz:{"name":"b"}})", {QStringLiteral("a")}, stray},
    };
    for (const Case& c : cases) {
        // Single bytes put a cut at every position, and 4096 takes the short texts in one piece.
        // The objects completed before an error must arrive in either case.
        for (int pieceSize : {1, 7, 4096}) {
            const StreamRun run = streamOf(c.text, pieceSize);
            EXPECT_EQ(run.names, c.names) << c.what << " in pieces of " << pieceSize;
            EXPECT_EQ(run.end.error, c.error) << c.what << " in pieces of " << pieceSize;
            if (c.error) {
                EXPECT_TRUE(run.end.badData) << c.what;
            }
        }
    }
}

TEST(StreamJsonObjects, GarbageEndsTheReadAtOnce)
{
    // A line of ten megabytes of noise after "[": the read stops at the first byte of it.
    const QByteArray noise(10 * 1024 * 1024, 'q');
    int pulls = 0;
    ByteChunkSource source = [&](QByteArrayView* chunk, JsonStreamEnd*) {
        ++pulls;
        *chunk = pulls == 1 ? QByteArrayView("[{\"name\":\"a\"},") : QByteArrayView(noise);
        // A third pull would report the end of the input, so the count of 2 shows that the reader
        // gave up within the noise and did not ask again.
        return pulls <= 2;
    };
    int seen = 0;
    // The sink's answer is true each time, so it cannot be what stops the read.
    const JsonStreamEnd end = streamJsonObjects(source, [&](const boost::json::object&) { return ++seen > 0; });
    EXPECT_EQ(pulls, 2);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(end.error, JsonObjectStream::strayMessage());
    EXPECT_TRUE(end.badData);
}
