#include "data/m3u/m3u_parser.h"

#include "data/models/model_json.h"
#include "data/models/stream_address.h"

#include <QCryptographicHash>
#include <QHash>
#include <algorithm>
#include <cstring>

namespace tavrin {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

// Where the first byte order mark of a line starts, or -1.
qsizetype indexOfBom(QByteArrayView line)
{
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    for (const char* p = begin; p < end;) {
        p = static_cast<const char*>(std::memchr(p, kBom[0], size_t(end - p)));
        if (!p)
            return -1;
        if (end - p >= 3 && p[1] == kBom[1] && p[2] == kBom[2])
            return p - begin;
        ++p;
    }
    return -1;
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

QByteArrayView asciiTrimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isAsciiSpace(v[b]))
        ++b;
    while (e > b && isAsciiSpace(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// `wanted` is in lower case.
bool equalNoCase(const char* text, const char* wanted, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (asciiLower(text[i]) != wanted[i])
            return false;
    return true;
}

template <qsizetype N> bool startsWithNoCase(QByteArrayView line, const char (&prefix)[N])
{
    return line.size() >= N - 1 && equalNoCase(line.data(), prefix, N - 1);
}

template <qsizetype N> bool sameNoCase(QByteArrayView name, const char (&wanted)[N])
{
    return name.size() == N - 1 && equalNoCase(name.data(), wanted, N - 1);
}

// Every match, left to right, of: name (letters, digits, "_", "-"), optional blanks, "=",
// optional blanks, and a value that is either a stretch in double quotes or a run of characters
// other than white space, double quotes and commas. Text that matches nothing is skipped.
template <class F> void forEachAttribute(QByteArrayView part, F&& onAttribute)
{
    const qsizetype n = part.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isNameChar(part[i])) {
            ++i;
            continue;
        }
        const qsizetype nameStart = i;
        while (i < n && isNameChar(part[i]))
            ++i;
        const qsizetype nameEnd = i; // a failed match at any start inside the name fails alike
        qsizetype j = nameEnd;
        while (j < n && isAsciiSpace(part[j]))
            ++j;
        if (j >= n || part[j] != '=')
            continue;
        ++j;
        while (j < n && isAsciiSpace(part[j]))
            ++j;
        if (j >= n)
            continue;
        if (part[j] == '"') {
            const void* close = std::memchr(part.data() + j + 1, '"', size_t(n - j - 1));
            if (!close)
                continue;
            const qsizetype end = static_cast<const char*>(close) - part.data();
            onAttribute(part.sliced(nameStart, nameEnd - nameStart), part.sliced(j + 1, end - j - 1));
            i = end + 1;
            continue;
        }
        const qsizetype valueStart = j;
        while (j < n && !isAsciiSpace(part[j]) && part[j] != '"' && part[j] != ',')
            ++j;
        if (j == valueStart)
            continue;
        onAttribute(part.sliced(nameStart, nameEnd - nameStart), part.sliced(valueStart, j - valueStart));
        i = j;
    }
}

// The value trimmed, or nothing when that is empty.
std::optional<QString> cleaned(QByteArrayView value)
{
    if (value.isNull())
        return std::nullopt;
    QString text = QString::fromUtf8(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The first comma outside double quotes, every quote opening or closing a quoted stretch.
qsizetype titleComma(QByteArrayView line)
{
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* comma = nullptr; // the first comma at or after p, once looked for
    for (const char* p = begin; p < end;) {
        if (!comma || comma < p) {
            comma = static_cast<const char*>(std::memchr(p, ',', size_t(end - p)));
            if (!comma)
                return -1;
        }
        const char* open = static_cast<const char*>(std::memchr(p, '"', size_t(comma - p)));
        if (!open)
            return comma - begin;
        const char* close = static_cast<const char*>(std::memchr(open + 1, '"', size_t(end - open - 1)));
        if (!close)
            return -1;
        p = close + 1;
    }
    return -1;
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters a path or query may hold as they are (RFC 3986 pchar, "/" and "?").
bool isPlainUrlChar(char c)
{
    if (isAsciiAlpha(c) || isAsciiDigit(c))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/': case '?':
        return true;
    default:
        return false;
    }
}

// A logo address in its most common form, which the model's strict cleaning certainly keeps as
// it stands: "http" or "https" in any case, "://", a host of dot-separated labels of letters,
// digits and inner hyphens (the last one starting with a letter, no "xn--" forms), an optional
// port, then path and query of plain characters and complete percent escapes. Anything else
// (user info, fragments, non-ASCII, IP literals, odd hosts) goes through the full check, so
// this only saves parsing a URL per entry and never changes what is kept.
bool isPlainWebAddress(QByteArrayView v)
{
    const qsizetype n = v.size();
    qsizetype i = 0;
    if (startsWithNoCase(v, "https://"))
        i = 8;
    else if (startsWithNoCase(v, "http://"))
        i = 7;
    else
        return false;
    const qsizetype hostStart = i;
    qsizetype labelStart = i;
    for (;; ++i) {
        const char c = i < n ? v[i] : '/';
        if (isAsciiAlpha(c) || isAsciiDigit(c) || c == '-')
            continue;
        const qsizetype length = i - labelStart;
        if (length == 0 || length > 63 || v[labelStart] == '-' || v[i - 1] == '-')
            return false;
        if (length >= 4 && v[labelStart + 2] == '-' && v[labelStart + 3] == '-')
            return false;
        if (c == '.') {
            labelStart = i + 1;
            continue;
        }
        if (!isAsciiAlpha(v[labelStart]))
            return false; // the last label: never something that could read as a number
        break;
    }
    if (i - hostStart > 253)
        return false;
    if (i < n && v[i] == ':') {
        const qsizetype portStart = ++i;
        int port = 0;
        while (i < n && isAsciiDigit(v[i]) && i - portStart < 5)
            port = port * 10 + (v[i++] - '0');
        if (i == portStart || port > 65535)
            return false;
    }
    if (i < n && v[i] != '/' && v[i] != '?')
        return false;
    for (; i < n; ++i) {
        const char c = v[i];
        if (isPlainUrlChar(c))
            continue;
        if (c == '%' && i + 2 < n && isHexDigit(v[i + 1]) && isHexDigit(v[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// The logo as the model's cleaning leaves it.
std::optional<QString> cleanedLogo(QByteArrayView value)
{
    if (value.isNull())
        return std::nullopt;
    const QByteArrayView trimmed = asciiTrimmed(value);
    if (isPlainWebAddress(trimmed))
        return QString::fromLatin1(trimmed);
    return cleanUrl(cleaned(value));
}

// Addresses of one playlist mostly share their scheme and authority. The first address with a
// new "scheme://authority" is read whole; later ones copy that address and set only their path
// and query, the way reading them whole would: the copies share the scheme, user and host texts
// and skip host normalisation. Addresses with a fragment or an empty query are read whole.
class StreamAddressReader {
public:
    std::optional<QUrl> read(const QString& text)
    {
        const QChar* const d = text.constData();
        const qsizetype n = text.size();
        qsizetype colon = -1, question = -1;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = d[i].unicode();
            if (c == '#')
                return readWhole(text);
            if (question == -1) {
                if (c == ':' && colon == -1)
                    colon = i;
                else if (c == '?')
                    question = i;
            }
        }
        const qsizetype hierEnd = question >= 0 ? question : n;
        if (colon <= 0 || colon + 3 > hierEnd || d[colon + 1] != QLatin1Char('/') || d[colon + 2] != QLatin1Char('/')
            || question == n - 1)
            return readWhole(text);
        qsizetype authorityEnd = hierEnd;
        for (qsizetype i = colon + 3; i < hierEnd; ++i) {
            if (d[i] == QLatin1Char('/')) {
                authorityEnd = i;
                break;
            }
        }
        const QStringView prefix(d, authorityEnd);
        if (_prefix.isNull() || prefix != QStringView(_prefix)) {
            _prefix = prefix.toString();
            _base = QUrl(_prefix);
            _baseUsable = M3uParser::isStreamAddress(_base) && _base.path().isEmpty() && !_base.hasQuery()
                && !_base.hasFragment();
        }
        if (!_baseUsable)
            return readWhole(text);
        QUrl url = _base;
        if (authorityEnd < hierEnd)
            url.setPath(text.sliced(authorityEnd, hierEnd - authorityEnd), QUrl::TolerantMode);
        if (question >= 0)
            url.setQuery(text.sliced(question + 1), QUrl::TolerantMode);
        return url;
    }

    static std::optional<QUrl> readWhole(const QString& text)
    {
        QUrl url(text);
        if (!M3uParser::isStreamAddress(url))
            return std::nullopt;
        return url;
    }

private:
    QString _prefix;
    QUrl _base;
    bool _baseUsable = false;
};

struct Pending {
    bool extinf = false;
    std::optional<QString> title;
    std::optional<QString> epgId;
    std::optional<QString> logo; // already cleaned
    std::optional<QString> group;
};

} // namespace

QString M3uParser::categoryIdFor(const QString& groupName)
{
    const QByteArray digest = QCryptographicHash::hash(groupName.toUtf8(), QCryptographicHash::Sha256);
    return QLatin1Char('g') + QString::fromLatin1(digest.first(8).toHex());
}

bool M3uParser::isStreamAddress(const QUrl& url) { return tavrin::isStreamAddress(url); }

QString M3uParser::_nameFromUrl(const QUrl& url)
{
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.isEmpty()) {
        QString last = segments.last();
        const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            last.truncate(dot);
        if (!last.isEmpty())
            return last;
    }
    return url.host();
}

bool M3uParser::looksLikeM3u(const QString& text) { return looksLikeM3u(QByteArrayView(text.toUtf8())); }

bool M3uParser::looksLikeM3u(QByteArrayView utf8)
{
    qsizetype pos = 0;
    const qsizetype n = utf8.size();
    while (pos < n) {
        const void* lf = std::memchr(utf8.data() + pos, '\n', size_t(n - pos));
        const qsizetype end = lf ? static_cast<const char*>(lf) - utf8.data() : n;
        const QByteArrayView line = utf8.sliced(pos, end - pos);
        pos = end + 1;
        // Only the start of a line matters; a long blank-looking start is read whole.
        QString text = QString::fromUtf8(line.first(qMin<qsizetype>(line.size(), 4096))).trimmed();
        if (text.isEmpty() && line.size() > 4096)
            text = QString::fromUtf8(line).trimmed();
        if (text.isEmpty())
            continue;
        const qsizetype bom = text.indexOf(QChar(0xFEFF));
        if (bom >= 0)
            text.remove(bom, 1);
        return text.startsWith(QLatin1String("#EXTM3U"), Qt::CaseInsensitive);
    }
    return false;
}

M3uPlaylist M3uParser::parse(const QString& text) { return parse(QByteArrayView(text.toUtf8())); }

M3uPlaylist M3uParser::parse(QByteArrayView utf8)
{
    M3uPlaylist out;
    QHash<QString, QString> groupIds;
    Pending pending;
    QByteArray scratch; // a line that had to be rewritten (a byte order mark inside, unusual blanks)
    QByteArray lastGroupBytes;
    std::optional<QString> lastGroup;
    QString lastGroupName, lastGroupId;
    StreamAddressReader addresses;

    auto takeAddress = [&](QByteArrayView line) {
        QString text = QString::fromUtf8(line);
        std::optional<QUrl> url = addresses.read(text);
        if (!url) {
            if (pending.extinf)
                ++out.unusable;
            pending = Pending{};
            return;
        }
        Channel c;
        c.name = pending.title && !pending.title->isEmpty() ? std::move(*pending.title) : _nameFromUrl(*url);
        c.streamId = std::move(text);
        c.num = qint64(out.channels.size()) + 1;
        if (pending.group) {
            // Entries of one group mostly come together: the last group's identity is reused.
            if (!lastGroupId.isNull() && *pending.group == lastGroupName) {
                c.categoryId = lastGroupId;
            } else {
                auto it = groupIds.constFind(*pending.group);
                if (it == groupIds.cend()) {
                    const QString id = categoryIdFor(*pending.group);
                    out.categories.push_back(Category{id, *pending.group, MediaKind::live, std::nullopt});
                    it = groupIds.insert(*pending.group, id);
                }
                lastGroupName = *pending.group;
                lastGroupId = *it;
                c.categoryId = *it;
            }
        }
        c.streamIcon = std::move(pending.logo);
        c.epgChannelId = std::move(pending.epgId);
        c.url = c.streamId; // the address line as the playlist wrote it
        out.channels.push_back(std::move(c));
        pending = Pending{};
    };

    auto takeExtinf = [&](QByteArrayView line) {
        if (pending.extinf)
            ++out.unusable;
        pending = Pending{};
        pending.extinf = true;
        const qsizetype comma = titleComma(line);
        const QByteArrayView attributes = comma >= 0 ? line.first(comma) : line;
        QByteArrayView epgId, logo, group, tvgName;
        forEachAttribute(attributes, [&](QByteArrayView name, QByteArrayView value) {
            if (sameNoCase(name, "tvg-id"))
                epgId = value;
            else if (sameNoCase(name, "tvg-logo"))
                logo = value;
            else if (sameNoCase(name, "group-title"))
                group = value;
            else if (sameNoCase(name, "tvg-name"))
                tvgName = value;
        });
        pending.epgId = cleaned(epgId);
        pending.logo = cleanedLogo(logo);
        // Entries of one group mostly come together: the last group's text is reused.
        if (!group.isNull() && group == QByteArrayView(lastGroupBytes) && lastGroup) {
            pending.group = lastGroup;
        } else {
            pending.group = cleaned(group);
            lastGroupBytes = group.toByteArray();
            lastGroup = pending.group;
        }
        QString title = comma >= 0 ? QString::fromUtf8(line.sliced(comma + 1)).trimmed() : QString();
        if (title.isEmpty())
            pending.title = cleaned(tvgName);
        else
            pending.title = std::move(title);
    };

    auto takeHeader = [&](QByteArrayView line) {
        QByteArrayView xTvgUrl, urlTvg;
        forEachAttribute(line, [&](QByteArrayView name, QByteArrayView value) {
            if (sameNoCase(name, "x-tvg-url"))
                xTvgUrl = value;
            else if (sameNoCase(name, "url-tvg"))
                urlTvg = value;
        });
        const QByteArrayView chosen = !xTvgUrl.isNull() ? xTvgUrl : urlTvg;
        // The playlist is remote: its guide address must be a web address, never a local file.
        out.epgUrl = chosen.isNull() ? std::nullopt : cleanUri(QString::fromUtf8(chosen));
    };

    const char* const data = utf8.data();
    const qsizetype n = utf8.size();
    // Room for every entry up front: growing a list of large records again and again costs more
    // than reading them.
    {
        qsizetype entries = 0;
        for (qsizetype at = 0; at < n;) {
            if (n - at >= 7 && equalNoCase(data + at, "#extinf", 7))
                ++entries;
            const void* lf = std::memchr(data + at, '\n', size_t(n - at));
            if (!lf)
                break;
            at = static_cast<const char*>(lf) - data + 1;
        }
        out.channels.reserve(size_t(entries));
    }
    qsizetype pos = 0;
    qsizetype nextLf = -1; // the next line feed at or after pos, or n
    while (pos < n) {
        if (nextLf < pos) {
            const void* lf = std::memchr(data + pos, '\n', size_t(n - pos));
            nextLf = lf ? static_cast<const char*>(lf) - data : n;
        }
        const void* cr = std::memchr(data + pos, '\r', size_t(nextLf - pos));
        const qsizetype end = cr ? static_cast<const char*>(cr) - data : nextLf;
        QByteArrayView line(data + pos, end - pos);
        // A line ends at LF, CR or CR LF.
        pos = end;
        if (pos < n && data[pos] == '\r')
            ++pos;
        if (pos < n && data[pos] == '\n')
            ++pos;

        const qsizetype bom = indexOfBom(line);
        if (bom == 0) {
            line = line.sliced(3);
        } else if (bom > 0) {
            scratch = line.toByteArray();
            scratch.remove(bom, 3);
            line = scratch;
        }
        line = asciiTrimmed(line);
        if (!line.isEmpty() && (uchar(line.front()) >= 0x80 || uchar(line.back()) >= 0x80)) {
            // White space beyond ASCII: trim the decoded text exactly.
            scratch = QString::fromUtf8(line).trimmed().toUtf8();
            line = scratch;
        }
        if (line.isEmpty())
            continue;

        if (line.front() != '#') {
            takeAddress(line);
        } else if (startsWithNoCase(line, "#extm3u")) {
            takeHeader(line);
        } else if (startsWithNoCase(line, "#extinf")) {
            takeExtinf(line);
        } else if (startsWithNoCase(line, "#extgrp:")) {
            pending.group = cleaned(line.sliced(8));
        }
    }
    if (pending.extinf)
        ++out.unusable;
    return out;
}

} // namespace tavrin
