#include "data/models/catalog_filter.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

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
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChannelNaming::qualityOf(u(c.name)), c.quality);
    }
    EXPECT_LT(ChannelQuality::sd, ChannelQuality::hd);
    EXPECT_LT(ChannelQuality::fullHd, ChannelQuality::ultraHd);
}

TEST(ChannelNaming, FoldingKeepsOtherCharactersAndSurrogatePairs)
{
    EXPECT_EQ(ChannelNaming::fold(u("\u1D34\u1D30 \U0001F4FA x\u00B2")), u("HD \U0001F4FA x2"));
    // A lone surrogate is carried through untouched.
    QString lone = QStringLiteral("HD ");
    lone += QChar(0xD83D);
    EXPECT_EQ(ChannelNaming::fold(lone), lone);
    EXPECT_EQ(ChannelNaming::qualityOf(lone), ChannelQuality::hd);
}

TEST(TitleTags, LanguagePrefixYearAndFourK)
{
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

TEST(TitleTags, LanguagesWorthOffering)
{
    QStringList titles;
    for (int i = 0; i < 10; ++i) titles << QStringLiteral("EN - Film %1").arg(i);
    for (int i = 0; i < 5; ++i) titles << QStringLiteral("FR| Film %1").arg(i);
    for (int i = 0; i < 5; ++i) titles << QStringLiteral("ES - Film %1").arg(i);
    for (int i = 0; i < 4; ++i) titles << QStringLiteral("DE: Film %1").arg(i);
    titles << QStringLiteral("No prefix") << QString();
    const auto langs = TitleTags::languagesIn(titles);
    ASSERT_EQ(langs.size(), 3u);
    EXPECT_EQ(langs[0], std::make_pair(QStringLiteral("EN"), 10));
    EXPECT_EQ(langs[1], std::make_pair(QStringLiteral("ES"), 5)); // ties by code
    EXPECT_EQ(langs[2], std::make_pair(QStringLiteral("FR"), 5));

    // At most 40 codes.
    QStringList many;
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
    EXPECT_TRUE(f.allows(QStringLiteral("anything"), false, 0.0));
}

TEST(CatalogFilter, EachCriterion)
{
    struct Case { const char* what; CatalogFilter filter; const char* name; bool archive; std::optional<double> rating; bool allowed; };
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
    EXPECT_EQ((CatalogFilter{.minRating = 5.0, .maxRating = 8.0, .only4k = true}).activeCount(), 2);
    const CatalogFilter all{.languages = {QStringLiteral("EN")}, .minRating = 1.0, .yearTo = 2020, .only4k = true,
                            .onlyArchive = true, .minQuality = ChannelQuality::sd};
    EXPECT_EQ(all.activeCount(), 6);
    EXPECT_FALSE(all.isEmpty());
    EXPECT_FALSE((CatalogFilter{.minQuality = ChannelQuality::unknown}).isEmpty());
    EXPECT_EQ((CatalogFilter{.yearFrom = 1990, .yearTo = 2000}).activeCount(), 1);
    EXPECT_EQ(CatalogFilter{}, CatalogFilter{});
}

} // namespace
} // namespace tavrin
