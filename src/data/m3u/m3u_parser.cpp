#include "data/m3u/m3u_parser.h"

#include "data/models/model_json.h"
#include "data/models/stream_address.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QtCore/qarraydata.h>
#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unistd.h>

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

// Decodes UTF-8 that is well formed, without a byte order mark at its start and without
// noncharacters into out (room for as many units as bytes); -1 for anything else, which the
// caller leaves to QString::fromUtf8 so that replacement characters come out exactly as Qt makes
// them. For the well-formed rest there is only one decoding.
qsizetype decodeWellFormedUtf8(QByteArrayView in, char16_t* out)
{
    const uchar* s = reinterpret_cast<const uchar*>(in.data());
    const uchar* const end = s + in.size();
    if (in.size() >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return -1;
    char16_t* o = out;
    while (s < end) {
#if defined(__SSE2__)
        while (end - s >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            if (_mm_movemask_epi8(chunk) != 0)
                break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(chunk, zero));
            s += 16;
            o += 16;
        }
        if (s >= end)
            break;
#endif
        const uchar c = *s;
        if (c < 0x80) {
            *o++ = c;
            ++s;
            continue;
        }
        char32_t u;
        qsizetype length;
        char32_t least;
        if ((c & 0xE0) == 0xC0) {
            u = c & 0x1F, length = 2, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            u = c & 0x0F, length = 3, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            u = c & 0x07, length = 4, least = 0x10000;
        } else {
            return -1;
        }
        if (end - s < length)
            return -1;
        for (qsizetype k = 1; k < length; ++k) {
            if ((s[k] & 0xC0) != 0x80)
                return -1;
            u = (u << 6) | (s[k] & 0x3F);
        }
        if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || (u >= 0xFDD0 && u <= 0xFDEF) || (u & 0xFFFE) == 0xFFFE)
            return -1;
        if (u >= 0x10000) {
            *o++ = QChar::highSurrogate(u);
            *o++ = QChar::lowSurrogate(u);
        } else {
            *o++ = char16_t(u);
        }
        s += length;
    }
    return o - out;
}

// Fresh memory is otherwise faulted in a page at a time on its first write, and on virtual
// machines every such fault is dear; memory about to be filled whole is asked for in one call,
// in huge pages when it is large enough. Nothing depends on either call succeeding.
void prefault(void* begin, size_t bytes, bool huge)
{
#if defined(MADV_POPULATE_WRITE)
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(begin) + bytes) & ~(page - 1);
    if (to <= from)
        return;
    if (huge)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)begin, (void)bytes, (void)huge;
#endif
}

// Texts of one playlist packed into shared blocks instead of one allocation each: a playlist
// of 100,000 entries would otherwise make half a million small allocations, and on a first read
// in the process every one of them touches fresh memory. Each text is an ordinary QString whose
// data lies inside a block and which holds one reference on that block, so the block is freed
// with the last text taken from it; a text that is changed is copied first, as any shared
// QString is. Every text ends with a 0, as QString data does.
class TextArena {
public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    ~TextArena() { release(); }

    QString add(QStringView text)
    {
        char16_t* at = room(text.size());
        if (!at)
            return text.toString();
        std::memcpy(at, text.utf16(), size_t(text.size()) * sizeof(char16_t));
        return commit(at, text.size());
    }

    // UTF-8 bytes, decoded as QString::fromUtf8 does.
    QString addUtf8(QByteArrayView utf8)
    {
        char16_t* at = room(utf8.size()); // never more units than bytes
        if (!at)
            return QString::fromUtf8(utf8);
        const qsizetype written = decodeWellFormedUtf8(utf8, at);
        if (written < 0)
            return add(QString::fromUtf8(utf8)); // malformed: Qt's own replacement rules
        return commit(at, written);
    }

    // The same as QString::fromUtf8(utf8).trimmed().
    QString addTrimmedUtf8(QByteArrayView utf8)
    {
        const QByteArrayView t = asciiTrimmed(utf8);
        if (t.isEmpty())
            return QString();
        if (uchar(t.front()) >= 0x80 || uchar(t.back()) >= 0x80)
            return add(QString::fromUtf8(t).trimmed());
        return addUtf8(t);
    }

private:
    static constexpr qsizetype kBlockUnits = 128 * 1024;

    // Room for n units and the closing 0; nothing for a text too long for a block.
    char16_t* room(qsizetype n)
    {
        if (n + 1 > kBlockUnits / 4)
            return nullptr;
        if (!_block || _end - _next < n + 1) {
            release();
            auto [header, data] = QTypedArrayData<char16_t>::allocate(kBlockUnits);
            if (!header)
                return nullptr;
            _block = header;
            _next = data;
            _end = data + kBlockUnits;
            prefault(data, kBlockUnits * sizeof(char16_t), false);
        }
        return _next;
    }

    QString commit(char16_t* at, qsizetype n)
    {
        at[n] = 0;
        _next = at + n + 1;
        _block->ref();
        return QString(QString::DataPointer(_block, at, n));
    }

    void release()
    {
        if (_block && !_block->deref())
            QTypedArrayData<char16_t>::deallocate(_block);
        _block = nullptr;
        _next = _end = nullptr;
    }

    QTypedArrayData<char16_t>* _block = nullptr;
    char16_t* _next = nullptr;
    char16_t* _end = nullptr;
};

// The value trimmed, or nothing when that is empty.
std::optional<QString> cleaned(TextArena& arena, QByteArrayView value)
{
    if (value.isNull())
        return std::nullopt;
    QString text = arena.addTrimmedUtf8(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The logo as the model's cleaning leaves it.
std::optional<QString> cleanedLogo(TextArena& arena, QByteArrayView value)
{
    if (value.isNull())
        return std::nullopt;
    const QByteArrayView trimmed = asciiTrimmed(value);
    if (isPlainWebAddress(trimmed))
        return arena.addUtf8(trimmed);
    return cleanUrl(cleaned(value));
}

// Addresses of one playlist mostly share their scheme and authority, and whether an address may
// be played depends on those alone (the path and query never make an address with an authority
// unreadable). So the verdict is worked out once per "scheme://authority" by reading that part
// as an address; an address with a fragment, or of another form, is read whole.
class StreamAddressReader {
public:
    bool usable(QByteArrayView line)
    {
        const char* const d = line.data();
        const qsizetype n = line.size();
        if (std::memchr(d, '#', size_t(n)))
            return readWhole(line);
        qsizetype colon = -1;
        for (qsizetype i = 0; i < n; ++i) {
            if (d[i] == ':') {
                colon = i;
                break;
            }
            if (d[i] == '?' || d[i] == '/')
                break;
        }
        if (colon <= 0 || colon + 3 > n || d[colon + 1] != '/' || d[colon + 2] != '/')
            return readWhole(line);
        qsizetype authorityEnd = n;
        for (qsizetype i = colon + 3; i < n; ++i) {
            if (d[i] == '/' || d[i] == '?') {
                authorityEnd = i;
                break;
            }
        }
        const QByteArrayView prefix = line.first(authorityEnd);
        if (_prefix.isNull() || prefix != QByteArrayView(_prefix)) {
            _prefix = prefix.toByteArray();
            const QUrl base(QString::fromUtf8(prefix));
            _verdict = base.path().isEmpty() && !base.hasQuery() && !base.hasFragment()
                ? std::optional<bool>(M3uParser::isStreamAddress(base))
                : std::nullopt;
        }
        if (!_verdict)
            return readWhole(line);
        return *_verdict;
    }

    static bool readWhole(QByteArrayView line) { return M3uParser::isStreamAddress(QUrl(QString::fromUtf8(line))); }

private:
    QByteArray _prefix;
    std::optional<bool> _verdict;
};

// Where the attributes of an "#EXTINF" line start: after "#EXTINF:" and the duration.
qsizetype afterDuration(QByteArrayView line)
{
    qsizetype i = 7; // "#EXTINF"
    if (i < line.size() && line[i] == ':')
        ++i;
    while (i < line.size() && isAsciiSpace(line[i]))
        ++i;
    if (i < line.size() && (line[i] == '-' || line[i] == '+'))
        ++i;
    while (i < line.size() && (isAsciiDigit(line[i]) || line[i] == '.'))
        ++i;
    return i;
}

// Where the "|" that starts an address's request headers stands ("...|User-Agent=..."), or -1:
// a "|" followed by anything but "Name=" is part of the address.
qsizetype headerBar(QByteArrayView line)
{
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    for (const char* p = begin; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '|', size_t(end - p)));
        if (!p)
            return -1;
        const char* q = p + 1;
        while (q < end && isAsciiSpace(*q))
            ++q;
        if (q == end || !isAsciiAlpha(*q))
            continue;
        while (q < end && (isAsciiAlpha(*q) || isAsciiDigit(*q) || *q == '-'))
            ++q;
        while (q < end && isAsciiSpace(*q))
            ++q;
        if (q < end && *q == '=')
            return p - begin;
    }
    return -1;
}

// The addresses of a header's guide attribute: one, or several separated by commas. A comma
// separates only where a new address begins, since a comma may stand inside an address.
QStringList guideAddresses(const QString& value)
{
    static const QRegularExpression separator(QStringLiteral(R"(\s*,\s*(?=[A-Za-z][A-Za-z0-9+.-]*://))"));
    QStringList out;
    for (const QString& part : value.split(separator, Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            out.append(part.trimmed());
    return out;
}

// The request headers after an address's "|": "Name=value" pairs separated by "|" or "&", the
// values percent-encoded or not. Only the user agent and the referrer are kept: those are what
// providers check; anything else is left out.
void readStreamHeaders(QByteArrayView text, Channel& channel)
{
    static const QRegularExpression pair(QStringLiteral(R"((?:^|[|&])\s*([A-Za-z][A-Za-z0-9-]*)\s*=)"));
    const QString all = QString::fromUtf8(text);
    QList<std::pair<QString, qsizetype>> names; // name, where its value starts
    QList<qsizetype> starts;                     // where each pair starts
    for (auto it = pair.globalMatch(all); it.hasNext();) {
        const auto m = it.next();
        names.append({m.captured(1), m.capturedEnd(0)});
        starts.append(m.capturedStart(0));
    }
    for (qsizetype k = 0; k < names.size(); ++k) {
        const qsizetype end = k + 1 < names.size() ? starts[k + 1] : all.size();
        const QString raw = all.mid(names[k].second, end - names[k].second).trimmed();
        QString value = QString::fromUtf8(QByteArray::fromPercentEncoding(raw.toUtf8())).trimmed();
        if (value.isEmpty() || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
            continue;
        const QString name = names[k].first.toLower();
        if (name == QLatin1String("user-agent"))
            channel.userAgent = value;
        else if (name == QLatin1String("referer") || name == QLatin1String("referrer"))
            channel.referer = value;
    }
}

// The player options of an entry ("#EXTVLCOPT:http-user-agent=..."): the user agent and the
// referrer, as the "|" suffix gives them. They go with the next address, whether they stand before
// or after its "#EXTINF" line.
struct PlayerOptions {
    std::optional<QString> userAgent;
    std::optional<QString> referer;
};

void readPlayerOption(QByteArrayView option, PlayerOptions& options)
{
    const qsizetype eq = option.indexOf('=');
    if (eq <= 0)
        return;
    const QByteArrayView name = asciiTrimmed(option.first(eq));
    QString value = QString::fromUtf8(option.sliced(eq + 1)).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.sliced(1, value.size() - 2).trimmed();
    if (value.isEmpty())
        return;
    if (sameNoCase(name, "http-user-agent"))
        options.userAgent = value;
    else if (sameNoCase(name, "http-referrer") || sameNoCase(name, "http-referer"))
        options.referer = value;
}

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
        while (text.startsWith(QChar(0xFEFF)))
            text = text.sliced(1).trimmed();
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
    QHash<QByteArray, std::optional<QString>> groupTexts; // raw group-title value to its text
    QString lastGroupName, lastGroupId;
    StreamAddressReader addresses;
    TextArena arena;
    PlayerOptions options;

    auto takeAddress = [&](QByteArrayView line) {
        // "address|User-Agent=...|Referer=...": the headers to play it with, not part of it.
        QByteArrayView headers;
        if (const qsizetype at = headerBar(line); at >= 0) {
            headers = line.sliced(at + 1);
            line = asciiTrimmed(line.first(at));
        }
        if (line.isEmpty() || !addresses.usable(line)) {
            if (pending.extinf)
                ++out.unusable;
            pending = Pending{};
            options = PlayerOptions{};
            return;
        }
        Channel c;
        c.streamId = arena.addUtf8(line);
        c.name = pending.title && !pending.title->isEmpty() ? std::move(*pending.title) : _nameFromUrl(QUrl(c.streamId));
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
        c.url = c.streamId; // the same text, shared
        c.userAgent = std::move(options.userAgent);
        c.referer = std::move(options.referer);
        options = PlayerOptions{};
        if (!headers.isEmpty())
            readStreamHeaders(headers, c);
        out.channels.push_back(std::move(c));
        pending = Pending{};
    };

    auto takeExtinf = [&](QByteArrayView line) {
        if (pending.extinf)
            ++out.unusable;
        pending = Pending{};
        pending.extinf = true;
        const qsizetype comma = titleComma(line);
        // The attributes follow the duration, with or without a blank between them.
        const qsizetype attributesEnd = comma >= 0 ? comma : line.size();
        const qsizetype attributesStart = std::min(afterDuration(line), attributesEnd);
        const QByteArrayView attributes = line.sliced(attributesStart, attributesEnd - attributesStart);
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
        pending.epgId = cleaned(arena, epgId);
        pending.logo = cleanedLogo(arena, logo);
        if (group.isNull()) {
            pending.group = std::nullopt;
        } else {
            // A playlist has few groups: the text of each is read once.
            auto it = groupTexts.constFind(QByteArray::fromRawData(group.data(), group.size()));
            if (it == groupTexts.cend())
                it = groupTexts.insert(group.toByteArray(), cleaned(group));
            pending.group = *it;
        }
        QString title = comma >= 0 ? arena.addTrimmedUtf8(line.sliced(comma + 1)) : QString();
        if (title.isEmpty())
            pending.title = cleaned(arena, tvgName);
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
        out.epgUrls.clear();
        if (!chosen.isNull()) {
            // The playlist is remote: its guide addresses must be web addresses, never local files.
            for (const QString& address : guideAddresses(QString::fromUtf8(chosen)))
                if (std::optional<QUrl> url = cleanUri(address))
                    out.epgUrls.push_back(*url);
        }
        out.epgUrl = out.epgUrls.empty() ? std::nullopt : std::optional<QUrl>(out.epgUrls.front());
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
        prefault(out.channels.data(), out.channels.capacity() * sizeof(Channel), false);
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

        qsizetype bom = indexOfBom(line);
        // Some files start with several marks, one per tool that passed them on.
        while (bom == 0) {
            line = line.sliced(3);
            bom = indexOfBom(line);
        }
        if (bom > 0) {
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
        } else if (startsWithNoCase(line, "#extvlcopt:")) {
            readPlayerOption(line.sliced(11), options);
        } else if (startsWithNoCase(line, "#extgrp:")) {
            pending.group = cleaned(line.sliced(8));
        }
    }
    if (pending.extinf)
        ++out.unusable;
    return out;
}

} // namespace tavrin
