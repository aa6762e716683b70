/*
 * Checks how quality, language, year and 4K tags are read from channel names and titles, and how a
 * filter uses those readings to let an item through. Tables of single names state the expected
 * answers first. TitleTags::of is then compared with three regular expressions over single
 * characters and random titles, and qualityOf with its own answer for the same name plus a
 * non-ASCII letter. The random runs use fixed seeds, so a failing title turns up again on the next
 * run. The filter tests pass whole names to allows, so they depend on the tag readings above them.
 */
#include "data/models/catalog_filter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <random>

namespace tavrin {
namespace {

// The tables hold UTF-8 bytes; read as Latin-1, one accented letter or superscript would become
// several characters and the tags would no longer match.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// A tag counts only as a whole word: HD+ gives hd because the plus sign ends the word, while HD2
// and HDTV give unknown. A line count may stand alone or carry a p in either case, so 2160P is
// ultraHd but 1080x and 576i are unknown.
TEST(ChannelNaming, QualityOfNames)
{
    struct Case { const char* name; ChannelQuality quality; };
    for (const Case& c : {
             Case{"Sport HD+", ChannelQuality::hd},
             Case{"Cinema 1080p", ChannelQuality::fullHd},
             Case{"Film UHD", ChannelQuality::ultraHd},
             Case{"HDTV", ChannelQuality::unknown},
             Case{"News \u1D34\u1D30", ChannelQuality::hd}, // modifier letters H and D
             Case{"Movies FHD / HD", ChannelQuality::fullHd},
             Case{"Movies HD / FHD", ChannelQuality::fullHd}, // the token order decides, not the position
             Case{"UK: News One FHD", ChannelQuality::fullHd},
             Case{"Nature 4k", ChannelQuality::ultraHd},
             Case{"Nature 2160P", ChannelQuality::ultraHd},
             Case{"Kids 720p", ChannelQuality::hd},
             Case{"Old 576i", ChannelQuality::unknown},
             Case{"Old 576", ChannelQuality::sd},
             Case{"Retro SD", ChannelQuality::sd},
             Case{"Channel 1080x", ChannelQuality::unknown},
             Case{"Channel 10800", ChannelQuality::unknown},
             Case{"Channel HD2", ChannelQuality::unknown},
             Case{"Channel x144", ChannelQuality::unknown},
             Case{"Chaîne-HD", ChannelQuality::hd},
             Case{"\u00C9HD", ChannelQuality::hd}, // a non-ASCII letter is a boundary
             Case{"Docu \u00B9\u2070\u2078\u2070", ChannelQuality::fullHd}, // superscript 1080
             Case{"Music \u1D41\u1D34\u1D30", ChannelQuality::ultraHd},
             Case{"Plain", ChannelQuality::unknown},
             Case{"", ChannelQuality::unknown},
             Case{"HD", ChannelQuality::hd},
         }) {
        // All rows share one expectation line, so the name has to be added to the failure message
        // to tell which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChannelNaming::qualityOf(u(c.name)), c.quality);
    }
    // Qualities are compared with <, so the enumerators must stay in rising order of resolution.
    EXPECT_LT(ChannelQuality::sd, ChannelQuality::hd);
    EXPECT_LT(ChannelQuality::fullHd, ChannelQuality::ultraHd);
}

TEST(ChannelNaming, FoldingKeepsOtherCharactersAndSurrogatePairs)
{
    // The television sign is two UTF-16 units and must come out as the same pair, while the
    // modifier letters and the superscript two beside it become plain HD and 2.
    EXPECT_EQ(ChannelNaming::fold(u("\u1D34\u1D30 \U0001F4FA x\u00B2")), u("HD \U0001F4FA x2"));
    // A lone surrogate is carried through untouched.
    QString lone = QStringLiteral("HD ");
    // This is the first half of the pair above with nothing after it, so code that looks ahead for
    // the second half must stop at the end of the text.
    lone += QChar(0xD83D);
    EXPECT_EQ(ChannelNaming::fold(lone), lone);
    EXPECT_EQ(ChannelNaming::qualityOf(lone), ChannelQuality::hd);
}

// A code is two to four capitals with an optional digit before a dash or bar. The dash needs white
// space after it, the bar needs none. Before a colon only two letters count, with no blank before
// the colon and one after it: "DE: Title" gives DE, "DEU: Title" and "DE:Title" give nothing. A
// leading 4K- or UHD- also sets fourK, HD- does not.
TEST(TitleTags, LanguagePrefixYearAndFourK)
{
    // An empty pair of braces in a row means that the title has no such tag, which is different
    // from an empty text or the year 0.
    struct Case { const char* title; std::optional<QString> language; std::optional<int> year; bool fourK; };
    for (const Case& c : {
             Case{"EN - Title", QStringLiteral("EN"), {}, false},
             Case{"FR| Title", QStringLiteral("FR"), {}, false},
             Case{"FR|Title", QStringLiteral("FR"), {}, false},
             Case{"DE: Title", QStringLiteral("DE"), {}, false},
             Case{"DEU: Title", {}, {}, false},
             Case{"DE : Title", {}, {}, false},
             Case{"DE:Title", {}, {}, false},
             Case{"4K-EN - Title", QStringLiteral("EN"), {}, true},
             Case{"UHD-FR| Title", QStringLiteral("FR"), {}, true},
             Case{"HD-DE: Title", QStringLiteral("DE"), {}, false},
             Case{"ENGLISH - Title", {}, {}, false},
             Case{"NF4K - Title", {}, {}, false},
             Case{"DEU1 - Title", QStringLiteral("DEU1"), {}, false},
             Case{"EN  - Title", QStringLiteral("EN"), {}, false},
             Case{"   EN - Title", QStringLiteral("EN"), {}, false},
             // Unicode white space counts as white space: no-break, narrow no-break and em spaces.
             Case{"EN\xC2\xA0- Title", QStringLiteral("EN"), {}, false},
             Case{"EN -\xC2\xA0Title", QStringLiteral("EN"), {}, false},
             Case{"EN\xE2\x80\xAF-\xE2\x80\xAFTitle", QStringLiteral("EN"), {}, false},
             Case{"FR|\xE2\x80\x83Title", QStringLiteral("FR"), {}, false},
             Case{"DE:\xC2\xA0Title", QStringLiteral("DE"), {}, false},
             Case{"\xC2\xA0" "EN - Title", QStringLiteral("EN"), {}, false},
             Case{"EN\xC2\xA0-Title", {}, {}, false},
             Case{"en - Title", {}, {}, false},
             Case{"EN -Title", {}, {}, false},
             Case{"Title (2019)", {}, 2019, false},
             Case{"Title (1899)", {}, {}, false},
             Case{"Title 2019", {}, {}, false},
             Case{"Title (2019) (2020)", {}, 2019, false},
             Case{"EN - Film (2019) 4k", QStringLiteral("EN"), 2019, true},
             Case{"Film UHD", {}, {}, true},
             Case{"Film_4K", {}, {}, false},
             Case{"Film 4KHDR", {}, {}, false},
             Case{"", {}, {}, false},
         }) {
        SCOPED_TRACE(c.title);
        const TitleTags t = TitleTags::of(u(c.title));
        EXPECT_EQ(t.language, c.language);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.fourK, c.fourK);
    }
}

// The tags as three regular expressions read them: the reference the hand-written reading is
// held to.
TitleTags tagsByExpressions(const QString& title)
{
    // Letters and numbers of every script and the underscore belong to a word, so Film_4K and
    // 4KHDR do not match. Matching without case also lets the Kelvin sign U+212A stand for K, and
    // the hand-written reading has to agree.
    static const QRegularExpression fourKWord(QStringLiteral(R"((?<![\p{L}\p{N}_])(?:4K|UHD)(?![\p{L}\p{N}_]))"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Group 1 is the resolution, group 2 a code before a dash or bar, group 3 a code before a
    // colon. Unicode properties make \s accept no-break and em spaces; the code itself stays
    // limited to ASCII capitals and digits.
    static const QRegularExpression prefix(
        QStringLiteral(R"(^(?:(4K|UHD|HD|FHD|SD)-)?(?:([A-Z]{2,4}[0-9]?)\s*(?:-\s|\|\s?)|([A-Z]{2}):\s))"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression yearInBrackets(QStringLiteral(R"(\(((?:19|20)[0-9]{2})\))"));
    qsizetype start = 0;
    // The prefix is anchored to the start, so leading white space must go first. Trailing white
    // space stays, because in "EN - " it is the blank the dash needs.
    while (start < title.size() && title[start].isSpace())
        ++start;
    const QString t = title.mid(start);
    TitleTags tags;
    tags.fourK = fourKWord.match(t).hasMatch();
    if (const auto m = prefix.match(t); m.hasMatch()) {
        // Only one of the two groups is filled: "DE: Title" leaves group 2 empty, so the code
        // comes from group 3.
        tags.language = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
        if (m.captured(1) == QLatin1String("4K") || m.captured(1) == QLatin1String("UHD"))
            tags.fourK = true;
    }
    // The leftmost match wins, so "(2019) (2020)" gives 2019. The group is four ASCII digits from
    // 1900 to 2099, so toInt cannot fail.
    if (const auto m = yearInBrackets.match(t); m.hasMatch())
        tags.year = m.captured(1).toInt();
    return tags;
}

QString codePoint(char32_t c)
{
    // The length of 1 is needed because a single code point has no terminator; above U+FFFF the
    // result is a surrogate pair.
    return QString::fromUcs4(&c, 1);
}

// Three passes share one failure count, and once it reaches ten the remaining passes do not start,
// so a broken reading does not flood the log.
TEST(TitleTags, ReadAsTheExpressionsReadThem)
{
    const auto same = [](const QString& title) {
        const TitleTags want = tagsByExpressions(title);
        const TitleTags got = TitleTags::of(title);
        if (got == want)
            return true;
        // The differing character may be invisible, so the length and the last code unit in hex
        // are printed too; an empty title has no last unit and shows 0.
        ADD_FAILURE() << "title " << title.toStdU16String().size() << " units: " << qPrintable(title)
                      << " (U+" << std::hex << (title.isEmpty() ? 0 : title.back().unicode()) << ")";
        return false;
    };
    // Every code unit of the basic plane, lone surrogates included, beside each part of the tags.
    int failures = 0;
    // The counter is wider than the characters it makes: a char16_t would wrap from 0xFFFF to 0
    // and the loop would not end.
    for (char32_t c = 0; c <= 0xFFFF && failures < 10; ++c) {
        const QString x{QChar(char16_t(c))};
        // The character stands before, after and inside the 4K words, around the dash, after the
        // colon, as a letter of the code and as a digit of the year; with x = 1 the last title is
        // "T (2019)".
        for (const QString& title : {x + QStringLiteral("4K"), QStringLiteral("4K") + x, QStringLiteral("4") + x,
                                     QStringLiteral("UH") + x, x + QStringLiteral("uhd") + x,
                                     QStringLiteral("EN") + x + QStringLiteral("- T"),
                                     QStringLiteral("EN -") + x + QStringLiteral("T"),
                                     QStringLiteral("DE:") + x + QStringLiteral("T"), x + QStringLiteral("N - T"),
                                     QStringLiteral("HD-") + x + QStringLiteral("N| T"),
                                     QStringLiteral("T (20") + x + QStringLiteral("9)")})
            failures += same(title) ? 0 : 1;
    }
    // Letters and numbers beyond it (mathematical letters, ideographs, digits of other scripts)
    // as neighbours of the word.
    for (char32_t c = 0x10000; c <= 0x10FFFF && failures < 10; ++c) {
        // The last two code points of each plane, such as 0x1FFFE and 0x1FFFF, are noncharacters
        // and are skipped.
        if ((c & 0xFFFF) >= 0xFFFE || (c >= 0x40000 && c < 0xE0000 && (c & 0xFFF) != 0))
            continue; // the planes between hold nothing; one in 4,096 of them is enough
        const QString x = codePoint(c);
        failures += same(x + QStringLiteral("4K")) ? 0 : 1;
        failures += same(QStringLiteral("uhd") + x) ? 0 : 1;
    }
    // Titles put together from the pieces providers write, and pieces that come close.
    const char* const pieces[] = {"4K", "4k", "UHD", "uhd", "Uhd", "HD", "FHD", "SD", "-", "|", ":", " ", "  ",
                                  "\xC2\xA0", "\xE2\x80\xAF", "\t", "EN", "DEU", "ABCDE", "X", "x", "1", "7",
                                  "(", ")", "2019", "1899", "(2020)", "_", "\xC3\xA9", "\xF0\x9D\x90\x80",
                                  "\xE2\x84\xAA", "\xE1\xA0\x8E", "HDR", "4KHD", "Film", "\xD9\xA3"};
    std::mt19937 random(43);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> count(1, 8);
    for (int k = 0; k < 50000 && failures < 10; ++k) {
        QString title;
        for (int n = count(random); n > 0; --n)
            title += QString::fromUtf8(pieces[piece(random)]);
        // The unit is any surrogate from 0xD800 to 0xDFFF. Taking the remainder by size + 1 allows
        // the end as a position too, and the insertion may split an existing pair.
        if (k % 7 == 0)
            title.insert(int(random() % (title.size() + 1)), QChar(char16_t(0xD800 + random() % 0x800)));
        failures += same(title) ? 0 : 1;
    }
    EXPECT_EQ(failures, 0);
}

TEST(ChannelNaming, PlainNamesReadAsAnyOther)
{
    // A plain ASCII name is read in place; with a non-ASCII letter after a space it goes the way
    // of any other name, and the answer must not change.
    const char* const pieces[] = {"HD", "hd", "FHD", "UHD", "4K", "4k", "1080", "1080p", "1080P", "720", "576i",
                                  "2160", "SD", "sd", " ", "-", "_", "x", "News", "+", "0", "P", "HDTV", "|"};
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> count(1, 6);
    int differ = 0;
    for (int k = 0; k < 20000; ++k) {
        QString name;
        for (int n = count(random); n > 0; --n)
            name += QLatin1String(pieces[piece(random)]);
        const ChannelQuality plain = ChannelNaming::qualityOf(name);
        // The blank closes the last word and é is no tag, so "News HD" must stay hd in both
        // readings.
        const ChannelQuality other = ChannelNaming::qualityOf(name + QStringLiteral(" \u00E9"));
        // Each difference is counted, but only the first four names are reported.
        if (plain != other && ++differ < 5)
            ADD_FAILURE() << qPrintable(name);
    }
    EXPECT_EQ(differ, 0);
    // Longer than the in-place buffer.
    EXPECT_EQ(ChannelNaming::qualityOf(QString(300, u'x') + QStringLiteral(" FHD")), ChannelQuality::fullHd);
    // Here hd starts at index 256, joined to an x. A reading that started afresh at that point
    // would take it for a word and return hd.
    EXPECT_EQ(ChannelNaming::qualityOf(QString(256, u'x') + QStringLiteral("hd")), ChannelQuality::unknown);
    EXPECT_EQ(ChannelNaming::qualityOf(QString(250, u'x') + QStringLiteral(" 720p")), ChannelQuality::hd);
}

TEST(TitleTags, LanguagesWorthOffering)
{
    // DE occurs four times and is dropped, while five titles are enough for FR and ES. Titles
    // without a prefix, or empty ones, count for no code.
    QStringList titles;
    for (int i = 0; i < 10; ++i) titles << QStringLiteral("EN - Film %1").arg(i);
    for (int i = 0; i < 5; ++i) titles << QStringLiteral("FR| Film %1").arg(i);
    for (int i = 0; i < 5; ++i) titles << QStringLiteral("ES - Film %1").arg(i);
    for (int i = 0; i < 4; ++i) titles << QStringLiteral("DE: Film %1").arg(i);
    titles << QStringLiteral("No prefix") << QString();
    const auto langs = TitleTags::languagesIn(titles);
    // This must stop the test on failure, since the lines below index three elements.
    ASSERT_EQ(langs.size(), 3u);
    EXPECT_EQ(langs[0], std::make_pair(QStringLiteral("EN"), 10));
    EXPECT_EQ(langs[1], std::make_pair(QStringLiteral("ES"), 5)); // ties by code
    EXPECT_EQ(langs[2], std::make_pair(QStringLiteral("FR"), 5));

    // At most 40 codes.
    QStringList many;
    // This makes 49 codes from AA to GG with five titles each, so all of them are frequent enough
    // and only the limit can bring the result down to 40.
    for (int a = 0; a < 7; ++a)
        for (int b = 0; b < 7; ++b)
            for (int k = 0; k < 5; ++k)
                many << QStringLiteral("%1%2 - x").arg(QChar(u'A' + a)).arg(QChar(u'A' + b));
    EXPECT_EQ(TitleTags::languagesIn(many).size(), 40u);
    EXPECT_TRUE(TitleTags::languagesIn({}).empty());
}

TEST(CatalogFilter, EmptyFilterAllowsEverything)
{
    const CatalogFilter f;
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.activeCount(), 0);
    EXPECT_TRUE(f.allows(QString()));
    // A rating of 0.0 and a missing archive are values that set criteria would judge; with nothing
    // set they must pass.
    EXPECT_TRUE(f.allows(QStringLiteral("anything"), false, 0.0));
}

// Missing data is not treated alike: an item with no rating or an unknown quality passes, but one
// with no year or no language fails once that criterion is set.
TEST(CatalogFilter, EachCriterion)
{
    struct Case { const char* what; CatalogFilter filter; const char* name; bool archive; std::optional<double> rating; bool allowed; };
    // Members not named here stay unset, so each filter tests a single criterion, apart from the
    // range with both rating bounds. The bound itself is included: 7.0 passes a minimum of 7.0.
    const CatalogFilter rating7{.minRating = 7.0};
    const CatalogFilter ratingRange{.minRating = 5.0, .maxRating = 8.0};
    const CatalogFilter from2000{.yearFrom = 2000};
    const CatalogFilter upTo2010{.yearTo = 2010};
    const CatalogFilter hd{.minQuality = ChannelQuality::hd};
    const CatalogFilter english{.languages = {QStringLiteral("EN"), QStringLiteral("FR")}};
    const CatalogFilter archive{.onlyArchive = true};
    const CatalogFilter uhd{.only4k = true};
    for (const Case& c : {
             Case{"rated 7", rating7, "Film", false, 7.0, true},
             Case{"rated 6.9", rating7, "Film", false, 6.9, false},
             Case{"no rating", rating7, "Film", false, std::nullopt, true},
             Case{"above max", ratingRange, "Film", false, 8.5, false},
             Case{"inside range", ratingRange, "Film", false, 6.0, true},
             Case{"no year", from2000, "Film", false, std::nullopt, false},
             Case{"year 2001", from2000, "Film (2001)", false, std::nullopt, true},
             Case{"year 1999", from2000, "Film (1999)", false, std::nullopt, false},
             Case{"year 2011 above", upTo2010, "Film (2011)", false, std::nullopt, false},
             Case{"unknown quality", hd, "News", false, std::nullopt, true},
             Case{"sd", hd, "News SD", false, std::nullopt, false},
             Case{"fhd", hd, "News FHD", false, std::nullopt, true},
             Case{"language in set", english, "FR| Film", false, std::nullopt, true},
             Case{"language not in set", english, "DE: Film", false, std::nullopt, false},
             Case{"no language", english, "Film", false, std::nullopt, false},
             Case{"no archive", archive, "News", false, std::nullopt, false},
             Case{"archive", archive, "News", true, std::nullopt, true},
             Case{"not 4k", uhd, "Film HD", false, std::nullopt, false},
             Case{"4k prefix", uhd, "4K-EN - Film", false, std::nullopt, true},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.filter.allows(u(c.name), c.archive, c.rating), c.allowed);
    }
}

TEST(CatalogFilter, ActiveCountAndEmptiness)
{
    // Both ends of a range count as one criterion, so a rating range plus only4k gives 2. The
    // extra parentheses keep the commas inside the braces from splitting the macro arguments.
    EXPECT_EQ((CatalogFilter{.minRating = 5.0, .maxRating = 8.0, .only4k = true}).activeCount(), 2);
    // One bound is enough to make a rating or year range active. The members must be named in the
    // order of their declaration.
    const CatalogFilter all{.languages = {QStringLiteral("EN")}, .minRating = 1.0, .yearTo = 2020, .only4k = true,
                            .onlyArchive = true, .minQuality = ChannelQuality::sd};
    EXPECT_EQ(all.activeCount(), 6);
    EXPECT_FALSE(all.isEmpty());
    // A minimum of unknown is still a set value, so the filter is not empty.
    EXPECT_FALSE((CatalogFilter{.minQuality = ChannelQuality::unknown}).isEmpty());
    EXPECT_EQ((CatalogFilter{.yearFrom = 1990, .yearTo = 2000}).activeCount(), 1);
    EXPECT_EQ(CatalogFilter{}, CatalogFilter{});
}

} // namespace
} // namespace tavrin
