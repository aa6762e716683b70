#include "data/m3u/m3u_parser.h"

#include "data/models/model_json.h"

#include <QCryptographicHash>
#include <QHash>
#include <algorithm>
#include <cstring>

namespace tavrin {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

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

bool startsWithNoCase(QByteArrayView line, const char* prefix)
{
    const auto n = qsizetype(std::strlen(prefix));
    return line.size() >= n && qstrnicmp(line.data(), prefix, size_t(n)) == 0;
}

bool sameNoCase(QByteArrayView name, const char* wanted)
{
    const auto n = qsizetype(std::strlen(wanted));
    return name.size() == n && qstrnicmp(name.data(), wanted, size_t(n)) == 0;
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
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            return i;
    }
    return -1;
}

struct Pending {
    bool extinf = false;
    std::optional<QString> title;
    std::optional<QString> epgId;
    std::optional<QString> logo;
    std::optional<QString> group;
};

} // namespace

QString M3uParser::categoryIdFor(const QString& groupName)
{
    const QByteArray digest = QCryptographicHash::hash(groupName.toUtf8(), QCryptographicHash::Sha256);
    return QLatin1Char('g') + QString::fromLatin1(digest.first(8).toHex());
}

bool M3uParser::isStreamAddress(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    static const QLatin1String allowed[] = {QLatin1String("http"), QLatin1String("https"), QLatin1String("rtmp"),
                                            QLatin1String("rtmps"), QLatin1String("rtsp"), QLatin1String("rtp"),
                                            QLatin1String("udp")};
    const bool network = std::any_of(std::begin(allowed), std::end(allowed),
                                     [&](QLatin1String s) { return scheme.compare(s, Qt::CaseInsensitive) == 0; });
    return network && !url.host().isEmpty();
}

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

    auto takeAddress = [&](QByteArrayView line) {
        const QString text = QString::fromUtf8(line);
        const QUrl url(text);
        if (!isStreamAddress(url)) {
            if (pending.extinf)
                ++out.unusable;
            pending = Pending{};
            return;
        }
        Channel c;
        c.streamId = text;
        c.name = pending.title && !pending.title->isEmpty() ? *pending.title : _nameFromUrl(url);
        c.num = qint64(out.channels.size()) + 1;
        if (pending.group) {
            auto it = groupIds.constFind(*pending.group);
            if (it == groupIds.cend()) {
                const QString id = categoryIdFor(*pending.group);
                out.categories.push_back(Category{id, *pending.group, MediaKind::live, std::nullopt});
                it = groupIds.insert(*pending.group, id);
            }
            c.categoryId = *it;
        }
        c.streamIcon = cleanUrl(pending.logo);
        c.epgChannelId = pending.epgId;
        c.url = url;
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
        pending.logo = cleaned(logo);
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
            if (n - at >= 7 && qstrnicmp(data + at, "#EXTINF", 7) == 0)
                ++entries;
            const void* lf = std::memchr(data + at, '\n', size_t(n - at));
            if (!lf)
                break;
            at = static_cast<const char*>(lf) - data + 1;
        }
        out.channels.reserve(size_t(entries));
    }
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && data[end] != '\n' && data[end] != '\r')
            ++end;
        QByteArrayView line(data + pos, end - pos);
        // A line ends at LF, CR or CR LF.
        pos = end;
        if (pos < n && data[pos] == '\r')
            ++pos;
        if (pos < n && data[pos] == '\n')
            ++pos;

        const qsizetype bom = line.indexOf(QByteArrayView(kBom, 3));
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
        } else if (startsWithNoCase(line, "#EXTM3U")) {
            takeHeader(line);
        } else if (startsWithNoCase(line, "#EXTINF")) {
            takeExtinf(line);
        } else if (startsWithNoCase(line, "#EXTGRP:")) {
            pending.group = cleaned(line.sliced(8));
        }
    }
    if (pending.extinf)
        ++out.unusable;
    return out;
}

} // namespace tavrin
