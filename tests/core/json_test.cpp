/*
 * Gives JSON values to the Json reader and to the free functions around it, and compares what
 * comes back: text, integers, decimals, booleans, moments in time and lists. Most tests wrap one
 * value under the key "k" with one(), read it back through readerOf() and walk a table of inputs
 * and expected results. An empty optional means the value has no reading in the asked form, while
 * the calls with a fallback return that instead. The last tests start one step earlier, from raw
 * text or bytes that tryDecodeJson() must first turn into a value.
 */
#include "core/json.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tavrin;
namespace bj = boost::json;

namespace {
Json readerOf(const bj::object& o) { return Json(o); }
bj::object one(const bj::value& v) { return bj::object{{"k", v}}; }
} // namespace

// Real numbers: the shortest digits that read back, plain from 1e-6 up to 1e21, exponents beyond.
TEST(JsonStr, RealNumbersInTheirShortestForm)
{
    // The rows sit on both sides of the two switches: 1.5e20 is still written out, 1e21 is not;
    // 1e-6 is plain, 1e-7 is not. A whole number in plain form keeps ".0", so 100000.0 does not
    // look like an integer, but the exponent form adds none. The last two rows are the smallest
    // and the largest finite double.
    const struct {
        double in;
        const char* out;
    } cases[] = {
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {100000.0, "100000.0"},
        {1e20, "100000000000000000000.0"},
        {1.5e20, "150000000000000000000.0"},
        {1e21, "1e+21"},
        {-1.25e22, "-1.25e+22"},
        {1e-6, "0.000001"},
        {1.5e-6, "0.0000015"},
        {1e-7, "1e-7"},
        {-1.5e-7, "-1.5e-7"},
        {123.456, "123.456"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        const auto o = one(bj::value(c.in));
        const auto text = readerOf(o).str("k");
        // Stops here on an empty optional, because the lines below dereference it.
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, QString::fromLatin1(c.out));
        // The comparison is exact, so a single lost digit fails. It cannot see the sign of zero,
        // as -0.0 equals 0.0; for that row only the text check above counts.
        EXPECT_EQ(text->toDouble(), c.in) << c.out << " reads back";
    }
}

TEST(JsonStr, TrimsAndGivesTextForms)
{
    // Text of blanks alone counts as no value, the same as null, an array or an object. A real 3.0
    // gives "3.0" while the integer 7 gives "7", so the kind of number stays visible in the text.
    const struct {
        bj::value in;
        std::optional<QString> out;
    } cases[] = {
        {bj::value(" a "), QStringLiteral("a")},
        {bj::value("   "), std::nullopt},
        {bj::value(7), QStringLiteral("7")},
        {bj::value(true), QStringLiteral("true")},
        {bj::value(2.5), QStringLiteral("2.5")},
        {bj::value(3.0), QStringLiteral("3.0")},
        {bj::array{1, 2}, std::nullopt},
        {bj::object{}, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto o = one(c.in);
        EXPECT_EQ(readerOf(o).str("k"), c.out) << bj::serialize(c.in);
    }
    bj::object empty;
    EXPECT_EQ(readerOf(empty).text("k", QStringLiteral("fb")), QStringLiteral("fb"));
}

TEST(JsonInteger, ReadsEveryShapeAndClampsWithoutOverflow)
{
    // Halves round away from zero: 12.5 gives 13 and -12.5 gives -13. A finite number out of range
    // is clamped, so the unsigned 18446744073709551615 and 1e30 both give the largest qint64.
    // "1e400" is different: it is too big for a double and gives nothing, like "NaN" and
    // "Infinity". Hexadecimal text follows the same clamping, as the row with twenty F digits (80
    // bits) shows.
    const struct {
        bj::value in;
        std::optional<qint64> out;
    } cases[] = {
        {bj::value("12"), 12},
        {bj::value(" 12.5 "), 13},
        {bj::value("-12.5"), -13},
        {bj::value("0x1F"), 31},
        {bj::value("word"), std::nullopt},
        {bj::value(true), 1},
        {bj::value(2.4), 2},
        {bj::value("NaN"), std::nullopt},
        {bj::value("Infinity"), std::nullopt},
        {bj::value("1e400"), std::nullopt},
        {bj::value(""), std::nullopt},
        {bj::value("99999999999999999999"), std::numeric_limits<qint64>::max()},
        {bj::value("-99999999999999999999"), std::numeric_limits<qint64>::min()},
        {bj::value("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {bj::value("-9223372036854775808"), std::numeric_limits<qint64>::min()},
        {bj::value("1e30"), std::numeric_limits<qint64>::max()},
        {bj::value(1e30), std::numeric_limits<qint64>::max()},
        {bj::value(-1e30), std::numeric_limits<qint64>::min()},
        {bj::value(std::uint64_t(18446744073709551615ULL)), std::numeric_limits<qint64>::max()},
        {bj::value("0xFFFFFFFFFFFFFFFFFFFF"), std::numeric_limits<qint64>::max()},
        {bj::array{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto o = one(c.in);
        EXPECT_EQ(readerOf(o).integer("k"), c.out) << bj::serialize(c.in);
    }
}

TEST(JsonDecimal, FiniteNumbersOnly)
{
    // The object made by one() is a temporary that lives until the end of the full expression, so
    // it is still there while decimal() runs.
    EXPECT_EQ(readerOf(one(bj::value(" 4.5 "))).decimal("k"), 4.5);
    EXPECT_EQ(readerOf(one(bj::value(3))).decimal("k"), 3.0);
    EXPECT_EQ(readerOf(one(bj::value("Infinity"))).decimal("k"), std::nullopt);
    EXPECT_EQ(readerOf(one(bj::value("x"))).decimal("k"), std::nullopt);
    // A boolean is no decimal, although integer() reads true as 1.
    EXPECT_EQ(readerOf(one(bj::value(false))).decimal("k"), std::nullopt);
}

TEST(JsonBoolean, WordsNumbersAndFallback)
{
    // Words are trimmed and matched without regard to case. Empty text is false even when the
    // fallback is true, whereas an unknown word, null or an array gives the fallback; "maybe"
    // stands twice to show that the result follows it. Numbers are true unless zero.
    const struct {
        bj::value in;
        bool fallback;
        bool out;
    } cases[] = {
        {bj::value("YES"), false, true},   {bj::value(" off "), true, false}, {bj::value(""), true, false},
        {bj::value("maybe"), true, true},  {bj::value("maybe"), false, false}, {bj::value(2), false, true},
        {bj::value(0.0), true, false},     {bj::value(true), false, true},    {nullptr, true, true},
        {bj::array{}, true, true},
    };
    for (const auto& c : cases) {
        const auto o = one(c.in);
        EXPECT_EQ(readerOf(o).boolean("k", c.fallback), c.out) << bj::serialize(c.in);
    }
    bj::object empty;
    EXPECT_TRUE(readerOf(empty).boolean("k", true));
}

TEST(JsonDateTime, EpochSecondsMillisecondsAndText)
{
    auto at = [](const bj::value& v) { return Json::dateTimeOf(v); };
    // Needed before the comparison below, since two empty optionals would also be equal.
    ASSERT_TRUE(at(bj::value(1'700'000'000)).has_value());
    EXPECT_EQ(at(bj::value(1'700'000'000)), at(bj::value(1'700'000'000'000LL)));
    // 100,000,000,000 is seconds (and so past 2100: nothing); one more is milliseconds.
    EXPECT_FALSE(at(bj::value(100'000'000'000LL)).has_value());
    // The same size of number read as milliseconds falls in 1973, well inside the accepted range.
    ASSERT_TRUE(at(bj::value(100'000'000'001LL)).has_value());
    EXPECT_EQ(at(bj::value(100'000'000'001LL))->epochMs(), 100'000'000'001LL);
    // This is 2100-01-01 00:00 UTC, the last moment accepted. The list below holds the same moment
    // plus one millisecond, which gives nothing.
    EXPECT_EQ(at(bj::value(4'102'444'800LL))->epochMs(), 4'102'444'800'000LL);
    EXPECT_EQ(at(bj::value("1700000000"))->epochMs(), 1'700'000'000'000LL);
    // Zero, negative numbers and a date without a time are refused as well, not read as 1970 or as
    // midnight.
    for (const bj::value& none : {bj::value("0"), bj::value(""), bj::value(-5), bj::value(4'102'444'800'001LL),
                                  bj::value("2024-05-01"), bj::value(true), bj::value("garbage")})
        EXPECT_FALSE(at(none).has_value()) << bj::serialize(none);

    // A date and time without zone counts as UTC.
    const auto utc = at(bj::value("2024-05-01 10:30:00"));
    ASSERT_TRUE(utc.has_value());
    EXPECT_EQ(utc->epochMs(), QDateTime(QDate(2024, 5, 1), QTime(10, 30), QTimeZone::utc()).toMSecsSinceEpoch());
    const auto plusTwo = at(bj::value("2024-05-01T10:30:00+02:00"));
    ASSERT_TRUE(plusTwo.has_value());
    // 10:30 at +02:00 is 08:30 UTC, so the result lies 7,200,000 ms before the zoneless reading.
    EXPECT_EQ(plusTwo->epochMs(), utc->epochMs() - 2 * 3600 * 1000);
    EXPECT_EQ(at(bj::value("2024-05-01T10:30:00.250Z"))->epochMs(), utc->epochMs() + 250);
}

TEST(JsonStrings, ListsTextsAndOthers)
{
    // Comma, semicolon and bar all separate; the pieces are trimmed and empty ones dropped, so
    // ";;" and the final bar add nothing.
    EXPECT_EQ(Json::stringsOf(bj::value("en, fr;;de|")), (QStringList{"en", "fr", "de"}));
    // In an array null and empty text are dropped, and the number 3 becomes text.
    EXPECT_EQ(Json::stringsOf(bj::array{" a ", nullptr, "", 3}), (QStringList{"a", "3"}));
    EXPECT_EQ(Json::stringsOf(bj::value(5)), (QStringList{"5"}));
    EXPECT_TRUE(Json::stringsOf(nullptr).isEmpty());
}

TEST(JsonListOf, ObjectsKeyedByIndexAreOrderedByTheirInteger)
{
    // Sorted as text, "10" would come before "2"; the order here is by number. A key that is no
    // integer comes first, and the entry "3" is left out because its value is not an object, hence
    // three results from four members.
    bj::value v = bj::object{{"10", bj::object{{"n", "ten"}}}, {"2", bj::object{{"n", "two"}}},
                             {"word", bj::object{{"n", "word"}}}, {"3", 7}};
    const auto list = jsonListOf(v);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].text("n"), QStringLiteral("word"));
    EXPECT_EQ(list[1].text("n"), QStringLiteral("two"));
    EXPECT_EQ(list[2].text("n"), QStringLiteral("ten"));
    bj::value arr = bj::array{bj::object{{"n", 1}}, 5, bj::object{{"n", 2}}};
    EXPECT_EQ(jsonListOf(arr).size(), 2u);
    EXPECT_TRUE(jsonListOf(bj::value("x")).empty());
    EXPECT_TRUE(Json(bj::value(3)).isEmpty());
}

TEST(DecodeMaybeBase64, DecodesOnlyCleanUtf8)
{
    // The next check passes "Hello" itself, which has five characters; base64 never has that
    // length, so it comes back unchanged.
    EXPECT_EQ(decodeMaybeBase64(QStringLiteral("SGVsbG8=")), QStringLiteral("Hello"));
    EXPECT_EQ(decodeMaybeBase64(QStringLiteral("Hello")), QStringLiteral("Hello"));
    EXPECT_EQ(decodeMaybeBase64(QStringLiteral("//79")), QStringLiteral("//79")); // bytes ff fe fd: not UTF-8
    EXPECT_EQ(decodeMaybeBase64(QStringLiteral("AAEC")), QStringLiteral("AAEC")); // control characters
    // Blanks around the text are ignored for decoding, but when nothing is decoded the input
    // returns with its blanks, as the next check shows.
    EXPECT_EQ(decodeMaybeBase64(QStringLiteral(" Zm9v ")), QStringLiteral("foo"));
    EXPECT_EQ(decodeMaybeBase64(QStringLiteral(" a b ")), QStringLiteral(" a b "));
    EXPECT_EQ(decodeMaybeBase64(QString()), QString());
}

TEST(TryDecodeJson, ToleratesNoiseBeforeTheValue)
{
    EXPECT_TRUE(tryDecodeJson(QStringLiteral("\uFEFF  {\"a\":1}")).has_value());
    const auto warned = tryDecodeJson(QStringLiteral("Warning: something\n{\"a\":1}"));
    ASSERT_TRUE(warned.has_value());
    EXPECT_EQ(Json(*warned).integer("a"), 1);
    // A cut-off value, a plain null and empty text all give an empty optional, so a caller cannot
    // tell them apart.
    EXPECT_FALSE(tryDecodeJson(QStringLiteral("{")).has_value());
    EXPECT_FALSE(tryDecodeJson(QStringLiteral("null")).has_value());
    EXPECT_FALSE(tryDecodeJson(QStringLiteral("")).has_value());
    // Noise is accepted before the value but not after it.
    EXPECT_FALSE(tryDecodeJson(QStringLiteral("{\"a\":1} trailing")).has_value());
    EXPECT_TRUE(tryDecodeJson(QStringLiteral("\"text\"")).has_value());
}

TEST(TryDecodeJson, AByteThatIsNoUtf8IsReplacedAndTheRestRead)
{
    // A panel that sends Latin-1: "Café" with the é as the one byte 0xE9.
    const std::string latin1 = "{\"user_info\":{\"auth\":1},\"name\":\"Caf\xE9\",\"list\":[{\"n\":\"x\"}]}";
    const auto decoded = tryDecodeJson(std::string_view(latin1));
    ASSERT_TRUE(decoded.has_value());
    const Json answer(*decoded);
    // Only the bad byte is replaced, by U+FFFD; the letters around it and the other members are
    // read as sent.
    EXPECT_EQ(answer.str("name"), QStringLiteral("Caf\uFFFD"));
    EXPECT_EQ(answer.object("user_info").integer("auth"), 1);
    EXPECT_EQ(answer.objects("list").size(), 1u);
    // Noise before the value is still skipped after the repair; broken JSON still gives nothing.
    EXPECT_TRUE(tryDecodeJson(std::string_view("warning \xFF\n[{\"a\":\"\xFF\"}]")).has_value());
    // The closing brace is missing here: replacing bytes does not complete a broken document.
    EXPECT_FALSE(tryDecodeJson(std::string_view("{\"a\":\"\xFF\"")).has_value());
}

TEST(TryDecodeJson, DeepDocumentsReadButDepthIsBounded)
{
    // Boost.JSON stops at a depth of 32 by default, so 200 levels pass only with a raised limit.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "[";
    for (int i = 0; i < 200; ++i) deep += "]";
    EXPECT_TRUE(tryDecodeJson(std::string_view(deep)).has_value());
    std::string tooDeep;
    // Built from the constant, so this half follows a changed limit, while the fixed 200 above
    // sets the least it may be.
    for (size_t i = 0; i < kJsonMaxDepth + 10; ++i) tooDeep += "[";
    for (size_t i = 0; i < kJsonMaxDepth + 10; ++i) tooDeep += "]";
    EXPECT_FALSE(tryDecodeJson(std::string_view(tooDeep)).has_value());
}
