/*
 * Finds quality, language and year marks in channel and film names with hand-written scans, then
 * tests them against the user's filter. Quality is searched in a folded, upper-cased form of the
 * name, while TitleTags::of scans the title as written, since the case of a language code matters
 * there. CatalogFilter::allows by name derives both and passes them to the overload that takes
 * ready values, where the tag, quality, rating and year rules sit. Nothing is kept between calls
 * but constant tables.
 */
#include "data/models/catalog_filter.h"

#include <QHash>
#include <algorithm>
#include <map>
#include <string_view>

namespace tavrin {
namespace {

// Small modifier letters map to capitals too, because qualityOf upper-cases the folded text
// anyway. The table is built on the first call and shared afterwards.
const QHash<char32_t, char16_t>& foldingMap()
{
    static const QHash<char32_t, char16_t> map = {
        // modifier capital letters
        {0x1D2C, u'A'}, {0x1D2E, u'B'}, {0x1D30, u'D'}, {0x1D31, u'E'}, {0x1D33, u'G'}, {0x1D34, u'H'},
        {0x1D35, u'I'}, {0x1D36, u'J'}, {0x1D37, u'K'}, {0x1D38, u'L'}, {0x1D39, u'M'}, {0x1D3A, u'N'},
        {0x1D3C, u'O'}, {0x1D3E, u'P'}, {0x1D3F, u'R'}, {0x1D40, u'T'}, {0x1D41, u'U'}, {0x2C7D, u'V'},
        {0x1D42, u'W'},
        // modifier small letters
        {0x1D9C, u'C'}, {0x1DA0, u'F'}, {0x1DA5, u'I'}, {0x1DB0, u'N'}, {0x1DB4, u'S'}, {0x1D56, u'P'},
        {0x02E2, u'S'}, {0x1D48, u'D'}, {0x1D49, u'E'}, {0x1D43, u'A'}, {0x1D57, u'T'},
        // superscript digits
        {0x2070, u'0'}, {0x00B9, u'1'}, {0x00B2, u'2'}, {0x00B3, u'3'}, {0x2074, u'4'}, {0x2075, u'5'},
        {0x2076, u'6'}, {0x2077, u'7'}, {0x2078, u'8'}, {0x2079, u'9'},
    };
    return map;
}

struct QualityToken {
    QLatin1String token;
    ChannelQuality quality;
};

// Order matters: qualityIn returns the first entry that stands alone anywhere in the name, so
// higher qualities come first. "News HD 4K" gives ultraHd because "4K" is tried before "HD",
// wherever the two sit in the text.
const QualityToken kTokens[] = {
    {QLatin1String("UHD"), ChannelQuality::ultraHd}, {QLatin1String("4K"), ChannelQuality::ultraHd},
    {QLatin1String("2160"), ChannelQuality::ultraHd}, {QLatin1String("FHD"), ChannelQuality::fullHd},
    {QLatin1String("1080"), ChannelQuality::fullHd},  {QLatin1String("HD"), ChannelQuality::hd},
    {QLatin1String("720"), ChannelQuality::hd},       {QLatin1String("SD"), ChannelQuality::sd},
    {QLatin1String("576"), ChannelQuality::sd},       {QLatin1String("480"), ChannelQuality::sd},
    {QLatin1String("432"), ChannelQuality::sd},       {QLatin1String("404"), ChannelQuality::sd},
    {QLatin1String("360"), ChannelQuality::sd},       {QLatin1String("288"), ChannelQuality::sd},
    {QLatin1String("270"), ChannelQuality::sd},       {QLatin1String("240"), ChannelQuality::sd},
    {QLatin1String("180"), ChannelQuality::sd},       {QLatin1String("144"), ChannelQuality::sd},
};

// Expects upper-cased text: a lower-case letter would count as a boundary. So do "_" and letters
// outside ASCII, unlike in isWordPoint.
bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool allDigits(QLatin1String s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Plain ASCII text as standsAlone reads it, without a copy into a QString.
struct AsciiText {
    std::string_view text;
    qsizetype size() const { return qsizetype(text.size()); }
    // Going through uchar keeps a char with its top bit set from being sign-extended into another
    // code unit.
    QChar operator[](qsizetype i) const { return QChar(char16_t(uchar(text[size_t(i)]))); }
    qsizetype indexOf(QLatin1String token, qsizetype from = 0) const
    {
        // Turns npos into -1, the answer QString::indexOf gives, so that standsAlone can run the
        // same loop over both text types.
        const size_t at = text.find(std::string_view(token.data(), size_t(token.size())), size_t(from));
        return at == std::string_view::npos ? -1 : qsizetype(at);
    }
};

// Tries every occurrence, not just the first: in "UHD HD" the "HD" at 1 is refused because of the
// "U" before it, and the one at 4 is accepted.
template <class Text> bool standsAlone(const Text& text, QLatin1String token)
{
    const bool digits = allDigits(token);
    for (qsizetype at = text.indexOf(token); at >= 0; at = text.indexOf(token, at + 1)) {
        if (at > 0 && isWordChar(text[at - 1]))
            continue;
        // A token made of digits may be followed by "P", so "1080P" counts as 1080 while "1080I"
        // and "10801" do not. What follows the "P" is not looked at.
        const qsizetype after = at + token.size();
        if (after >= text.size() || !isWordChar(text[after]) || (digits && text[after] == QLatin1Char('P')))
            return true;
    }
    return false;
}

template <class Text> ChannelQuality qualityIn(const Text& upperText)
{
    for (const QualityToken& t : kTokens)
        if (standsAlone(upperText, t.token))
            return t.quality;
    return ChannelQuality::unknown;
}

// White space as the expressions with Unicode properties (PCRE2's \s) take it: the separators
// (Zs, Zl, Zp) and the horizontal and vertical white space.
bool isPatternSpace(QChar q)
{
    const char16_t c = q.unicode();
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x180E: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isUpperAscii(QChar c) { return c.unicode() >= u'A' && c.unicode() <= u'Z'; }
bool isDigitAscii(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// A letter, a number or "_", taking a surrogate pair as its one code point.
bool isWordPoint(char32_t c)
{
    if (c == U'_')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier: case QChar::Letter_Other: case QChar::Number_DecimalDigit:
    case QChar::Number_Letter: case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Looks at the code point that ends just before index at. A low surrogate is joined with the high
// one before it, since half a pair has no letter category and would pass as a boundary.
bool wordBefore(QStringView t, qsizetype at)
{
    if (at <= 0)
        return false;
    const QChar c = t[at - 1];
    if (c.isLowSurrogate() && at >= 2 && t[at - 2].isHighSurrogate())
        return isWordPoint(QChar::surrogateToUcs4(t[at - 2], c));
    return isWordPoint(c.unicode());
}

// The counterpart of wordBefore for the code point that starts at index at; the end of the text
// counts as a boundary.
bool wordAt(QStringView t, qsizetype at)
{
    if (at >= t.size())
        return false;
    const QChar c = t[at];
    if (c.isHighSurrogate() && at + 1 < t.size() && t[at + 1].isLowSurrogate())
        return isWordPoint(QChar::surrogateToUcs4(c, t[at + 1]));
    return isWordPoint(c.unicode());
}

// The second argument must be a lower-case ASCII letter: its capital is found by subtracting 32,
// as from 'k' (0x6B) to 'K' (0x4B).
bool isLetter(QChar c, char16_t lower)
{
    return c.unicode() == lower || c.unicode() == lower - (u'a' - u'A');
}

// "4K" or "UHD" in any case ("k" also the Kelvin sign, as caseless matching takes it), neither
// letter, number nor "_" on either side.
bool hasFourKWord(QStringView t)
{
    for (qsizetype i = 0; i + 1 < t.size(); ++i) {
        qsizetype length = 0;
        if (t[i] == u'4' && (isLetter(t[i + 1], u'k') || t[i + 1].unicode() == 0x212A))
            length = 2;
        else if (i + 2 < t.size() && isLetter(t[i], u'u') && isLetter(t[i + 1], u'h') && isLetter(t[i + 2], u'd'))
            length = 3;
        if (length > 0 && !wordBefore(t, i) && !wordAt(t, i + length))
            return true;
    }
    return false;
}

// The language code that opens a title: two to four capitals and perhaps a digit, white space,
// then "-" and white space or "|"; or two capitals, ":" and white space.
std::optional<QStringView> codeOpening(QStringView t)
{
    // Counting goes on to five so that a longer run of capitals can be told from a code of four:
    // "SPORT | x" stops at 5 and gives no code.
    qsizetype letters = 0;
    while (letters < t.size() && letters < 5 && isUpperAscii(t[letters]))
        ++letters;
    if (letters >= 2 && letters <= 4) {
        qsizetype i = letters;
        if (i < t.size() && isDigitAscii(t[i]))
            ++i;
        // The code ends before the white space. "EN - Film" has codeEnd 2, the scan moves on to
        // the "-" at 3, and the space after it confirms the separator; "EN-Film" fails there. The
        // returned view points into the caller's text.
        const qsizetype codeEnd = i;
        while (i < t.size() && isPatternSpace(t[i]))
            ++i;
        if (i < t.size() && (t[i] == u'|' || (t[i] == u'-' && i + 1 < t.size() && isPatternSpace(t[i + 1]))))
            return t.first(codeEnd);
    }
    // No digit and no space may come before the ":", so "UK: News" gives "UK" but "UK2: News"
    // gives nothing. The size check covers t[3].
    if (t.size() >= 4 && letters == 2 && t[2] == u':' && isPatternSpace(t[3]))
        return t.first(2);
    return std::nullopt;
}

// "(19xx)" or "(20xx)": the first one.
std::optional<int> yearInBrackets(QStringView t)
{
    // The bound i + 5 guarantees the six characters of "(2019)". A bracket that holds something
    // else is passed over, so "Film (US) (2019)" still gives 2019.
    for (qsizetype i = t.indexOf(u'('); i >= 0 && i + 5 < t.size(); i = t.indexOf(u'(', i + 1)) {
        const bool century = (t[i + 1] == u'1' && t[i + 2] == u'9') || (t[i + 1] == u'2' && t[i + 2] == u'0');
        if (century && isDigitAscii(t[i + 3]) && isDigitAscii(t[i + 4]) && t[i + 5] == u')')
            return t.mid(i + 1, 4).toInt();
    }
    return std::nullopt;
}

} // namespace

QString ChannelNaming::fold(const QString& name)
{
    const auto& map = foldingMap();
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        // A valid surrogate pair is looked up as one code point and, if not in the table, copied
        // as two units; the extra step at the end of the loop then skips its low half.
        const bool pair = name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
        const auto found = map.constFind(c);
        if (found != map.constEnd())
            out += QChar(*found);
        else if (pair)
            out += QStringView(name).mid(i, 2);
        else
            out += name[i];
        if (pair)
            ++i;
    }
    return out;
}

ChannelQuality ChannelNaming::qualityOf(const QString& name)
{
    // Most names are plain ASCII, which folds to itself and upper-cases letter for letter: read
    // in place, without the two copies.
    if (name.size() <= 256) {
        // The buffer has no terminator, so the length goes along with it. The first character from
        // 0x80 up stops the copy, leaving i short of the size, and the name takes the folding path
        // below.
        char upper[256];
        qsizetype i = 0;
        for (; i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            if (c >= 0x80)
                break;
            upper[i] = char(c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
        }
        if (i == name.size())
            return qualityIn(AsciiText{std::string_view(upper, size_t(i))});
    }
    // Folding must come before the search, as the tokens are plain ASCII: superscript letters
    // spelling FHD become "FHD" and give fullHd.
    return qualityIn(fold(name).toUpper());
}

TitleTags TitleTags::of(const QString& title)
{
    qsizetype start = 0;
    while (start < title.size() && title[start].isSpace())
        ++start;
    const QStringView t = QStringView(title).mid(start);

    TitleTags tags;
    // Text with a lone surrogate carries no tags, as it never did when they were read by
    // regular expressions (which match nothing in text that is not valid UTF-16).
    if (!t.isValidUtf16())
        return tags;
    tags.fourK = hasFourKWord(t);
    // Quality prefix, then a code and a separator; ":" only right after a two-letter code. White
    // space is any Unicode white space: providers write "EN<no-break space>- Title".
    static const QLatin1String qualities[] = {QLatin1String("4K"), QLatin1String("UHD"), QLatin1String("HD"),
                                              QLatin1String("FHD"), QLatin1String("SD")};
    std::optional<QStringView> code;
    // The "-" must follow the quality directly, so at most one entry can match and the loop may
    // stop there. "4K-FR| Film" passes "FR| Film" to codeOpening and gets "FR". If no code follows
    // the prefix, the title is tried from its start.
    for (QLatin1String quality : qualities)
        if (t.startsWith(quality) && t.size() > quality.size() && t[quality.size()] == u'-') {
            code = codeOpening(t.mid(quality.size() + 1));
            if (code && (quality == QLatin1String("4K") || quality == QLatin1String("UHD")))
                tags.fourK = true;
            break;
        }
    if (!code)
        code = codeOpening(t);
    // Copied into a QString because the view points into the title, which the tags may outlive.
    if (code)
        tags.language = code->toString();
    tags.year = yearInBrackets(t);
    return tags;
}

std::vector<std::pair<QString, int>> TitleTags::languagesIn(const QStringList& titles)
{
    QHash<QString, int> counts;
    for (const QString& title : titles)
        if (auto lang = of(title).language)
            ++counts[*lang];
    return languagesOf(counts);
}

// QHash has no fixed order, so the tie-break by code is what makes the result repeatable. Counts
// of EN 12, FR 7, DE 7 and IT 4 give EN, DE, FR. The cut to 40 must follow the sort, or frequent
// codes could be lost.
std::vector<std::pair<QString, int>> TitleTags::languagesOf(const QHash<QString, int>& counts)
{
    std::vector<std::pair<QString, int>> out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() >= 5)
            out.emplace_back(it.key(), it.value());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    if (out.size() > 40)
        out.resize(40);
    return out;
}

// The optionals are tested for presence, not value: a minRating of 0 makes the filter non-empty. A
// new criterion has to be added here as well, or both allows overloads would return true before
// reaching it.
bool CatalogFilter::isEmpty() const
{
    return languages.isEmpty() && !minRating && !maxRating && !yearFrom && !yearTo && !only4k && !onlyArchive
        && !minQuality;
}

// The two rating bounds count as one criterion and so do the two year bounds; several languages
// also count once. Two languages with a rating from 5 to 8 give 2.
int CatalogFilter::activeCount() const
{
    int n = 0;
    if (!languages.isEmpty()) ++n;
    if (minRating || maxRating) ++n;
    if (yearFrom || yearTo) ++n;
    if (only4k) ++n;
    if (onlyArchive) ++n;
    if (minQuality) ++n;
    return n;
}

// The cheap checks come first so that a name is not scanned without need. Quality is worked out
// only when minQuality is set; otherwise unknown is passed and the other overload does not look at
// it.
bool CatalogFilter::allows(const QString& name, bool hasArchive, std::optional<double> rating) const
{
    if (isEmpty())
        return true;
    if (onlyArchive && !hasArchive)
        return false;
    return allows(TitleTags::of(name), minQuality ? ChannelNaming::qualityOf(name) : ChannelQuality::unknown,
                  hasArchive, rating);
}

bool CatalogFilter::allows(const TitleTags& tags, ChannelQuality quality, bool hasArchive,
                           std::optional<double> rating) const
{
    if (isEmpty())
        return true;
    if (onlyArchive && !hasArchive)
        return false;
    // Once languages are chosen, a title without a code is refused. The comparison is exact, which
    // fits codes that codeOpening reads only in capitals.
    if (!languages.isEmpty() && (!tags.language || !languages.contains(*tags.language)))
        return false;
    if (only4k && !tags.fourK)
        return false;
    // A name without a quality mark passes. With a minimum of hd, sd is refused while hd, fullHd
    // and ultraHd pass by the enum's order.
    if (minQuality && quality != ChannelQuality::unknown && quality < *minQuality)
        return false;
    if (rating) {
        if (minRating && *rating < *minRating)
            return false;
        if (maxRating && *rating > *maxRating)
            return false;
    }
    // Unlike a missing rating or quality, a missing year is refused as soon as either bound is
    // set. Both bounds are inclusive: 2000 to 2010 lets 2000 and 2010 through.
    if (!yearFrom && !yearTo)
        return true;
    if (!tags.year)
        return false;
    if (yearFrom && *tags.year < *yearFrom)
        return false;
    if (yearTo && *tags.year > *yearTo)
        return false;
    return true;
}

} // namespace tavrin
