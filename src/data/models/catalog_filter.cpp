#include "data/models/catalog_filter.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace tavrin {
namespace {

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

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool allDigits(QLatin1String s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool standsAlone(const QString& text, QLatin1String token)
{
    const bool digits = allDigits(token);
    for (qsizetype at = text.indexOf(token); at >= 0; at = text.indexOf(token, at + 1)) {
        if (at > 0 && isWordChar(text[at - 1]))
            continue;
        const qsizetype after = at + token.size();
        if (after >= text.size() || !isWordChar(text[after]) || (digits && text[after] == QLatin1Char('P')))
            return true;
    }
    return false;
}

} // namespace

QString ChannelNaming::fold(const QString& name)
{
    const auto& map = foldingMap();
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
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
    const QString text = fold(name).toUpper();
    for (const QualityToken& t : kTokens)
        if (standsAlone(text, t.token))
            return t.quality;
    return ChannelQuality::unknown;
}

TitleTags TitleTags::of(const QString& title)
{
    static const QRegularExpression fourKWord(QStringLiteral(R"((?<![\p{L}\p{N}_])(?:4K|UHD)(?![\p{L}\p{N}_]))"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Quality prefix, then a code and a separator; ":" only right after a two-letter code. White
    // space is any Unicode white space: providers write "EN<no-break space>- Title".
    static const QRegularExpression prefix(
        QStringLiteral(R"(^(?:(4K|UHD|HD|FHD|SD)-)?(?:([A-Z]{2,4}[0-9]?)\s*(?:-\s|\|\s?)|([A-Z]{2}):\s))"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression yearInBrackets(QStringLiteral(R"(\(((?:19|20)[0-9]{2})\))"));

    qsizetype start = 0;
    while (start < title.size() && title[start].isSpace())
        ++start;
    const QString t = title.mid(start);

    TitleTags tags;
    tags.fourK = fourKWord.match(t).hasMatch();
    if (const auto m = prefix.match(t); m.hasMatch()) {
        tags.language = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
        const QString quality = m.captured(1);
        if (quality == QLatin1String("4K") || quality == QLatin1String("UHD"))
            tags.fourK = true;
    }
    if (const auto m = yearInBrackets.match(t); m.hasMatch())
        tags.year = m.captured(1).toInt();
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

bool CatalogFilter::isEmpty() const
{
    return languages.isEmpty() && !minRating && !maxRating && !yearFrom && !yearTo && !only4k && !onlyArchive
        && !minQuality;
}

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
    if (!languages.isEmpty() && (!tags.language || !languages.contains(*tags.language)))
        return false;
    if (only4k && !tags.fourK)
        return false;
    if (minQuality && quality != ChannelQuality::unknown && quality < *minQuality)
        return false;
    if (rating) {
        if (minRating && *rating < *minRating)
            return false;
        if (maxRating && *rating > *maxRating)
            return false;
    }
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
