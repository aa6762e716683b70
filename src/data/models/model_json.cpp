/*
 * Cleans and converts the loose values found in records, and reads compact records straight from
 * their bytes. Addresses pass a cheap character scan first and reach QUrl only when that scan
 * declines them. The CompactRecordReader methods share one cursor and one failure flag: a caller
 * asks for a member, then reads its value, and closes with end(). Once the flag is cleared it
 * stays so and later reads give nothing, so ok() or end() must be consulted before the values are
 * used.
 */
#include "data/models/model_json.h"
#include "data/models/compact_record.h"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tavrin {

namespace {

// ASCII only on purpose: letters and digits of other scripts must not pass as plain address
// characters.
constexpr bool isAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
constexpr bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(char16_t c) { return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Characters a path or query may hold as they are (RFC 3986 pchar, "/" and "?").
constexpr std::array<bool, 128> kPlainUrlChars = [] {
    std::array<bool, 128> t{};
    for (char16_t c = 0; c < 128; ++c)
        t[c] = isAsciiAlpha(c) || isAsciiDigit(c);
    for (const char c : std::string_view("-._~!$&'()*+,;=:@/?"))
        t[size_t(c)] = true;
    return t;
}();

// The bound is tested before the lookup, as the table has just 128 entries. "%" and "#" are not in
// it: the first is handled with its two hex digits, the second makes the scan decline.
bool isPlainUrlChar(char16_t c) { return c < 128 && kPlainUrlChars[c]; }

bool startsWithNoCase(QStringView v, QLatin1StringView prefix)
{
    // first() requires the length to be available, so the size test has to come first.
    return v.size() >= prefix.size() && v.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

} // namespace

// A false result means only that the text is not in the common form; cleanUrl() then goes on to
// the full parse. Loosening a test here would let text skip that parse.
bool isPlainWebAddress(QStringView v)
{
    const qsizetype n = v.size();
    qsizetype i = 0;
    if (startsWithNoCase(v, QLatin1StringView("https://")))
        i = 8;
    else if (startsWithNoCase(v, QLatin1StringView("http://")))
        i = 7;
    else
        return false;
    const qsizetype hostStart = i;
    qsizetype labelStart = i;
    for (;; ++i) {
        // Past the end a "/" is supplied, so that a host ending the text closes its last label in
        // the same way as one followed by a path.
        const char16_t c = i < n ? v[i].unicode() : u'/';
        if (isAsciiAlpha(c) || isAsciiDigit(c) || c == u'-')
            continue;
        const qsizetype length = i - labelStart;
        if (length == 0 || length > 63 || v[labelStart] == u'-' || v[i - 1] == u'-')
            return false;
        // Hyphens in the third and fourth places mark encoded labels such as "xn--", which are
        // left to QUrl.
        if (length >= 4 && v[labelStart + 2] == u'-' && v[labelStart + 3] == u'-')
            return false;
        if (c == u'.') {
            labelStart = i + 1;
            continue;
        }
        if (!isAsciiAlpha(v[labelStart].unicode()))
            return false; // the last label: never something that could read as a number
        break;
    }
    if (i - hostStart > 253)
        return false;
    if (i < n && v[i] == u':') {
        const qsizetype portStart = ++i;
        int port = 0;
        // Five digits at most keep the int from overflowing. A sixth digit is left unread and
        // refused by the test after the port.
        while (i < n && isAsciiDigit(v[i].unicode()) && i - portStart < 5)
            port = port * 10 + (v[i++].unicode() - u'0');
        if (i == portStart || port > 65535)
            return false;
    }
    if (i < n && v[i] != u'/' && v[i] != u'?')
        return false;
    for (; i < n; ++i) {
        const char16_t c = v[i].unicode();
        if (isPlainUrlChar(c))
            continue;
        // Both hex digits must lie inside the text: "%20" passes, while "%2" at the end is
        // refused. The loop's own step then moves past the last of the three characters.
        if (c == u'%' && i + 2 < n && isHexDigit(v[i + 1].unicode()) && isHexDigit(v[i + 2].unicode())) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

namespace {

bool isWebUrl(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !url.host().isEmpty();
}

} // namespace

std::optional<QString> cleanUrl(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    // The shortcut can come before the placeholder tests, because "null" and "n/a" do not start
    // with http.
    if (isPlainWebAddress(t))
        return t; // the common form: what the full check below keeps as it stands
    if (t.isEmpty() || t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("n/a"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    if (isWebUrl(QUrl(t, QUrl::StrictMode)))
        return t;
    // Panels send pictures with blanks or bars left unescaped ("Sky Sports.png"): read them
    // tolerantly and keep the encoded form, which is what a request sends anyway.
    const QUrl tolerant(t, QUrl::TolerantMode);
    if (!isWebUrl(tolerant))
        return std::nullopt;
    const QString encoded = tolerant.toString(QUrl::FullyEncoded);
    // The encoded form must also pass the strict parse, since cleanUri() parses the result
    // strictly again.
    if (!isWebUrl(QUrl(encoded, QUrl::StrictMode)))
        return std::nullopt;
    return encoded;
}

std::optional<QUrl> cleanUri(const std::optional<QString>& text)
{
    const auto clean = cleanUrl(text);
    if (!clean)
        return std::nullopt;
    return QUrl(*clean, QUrl::StrictMode);
}

std::optional<QString> identityOf(const Json& json, std::string_view key)
{
    // The integer reading goes first so that a number and its text form lead to the same identity.
    if (const auto n = json.integer(key))
        return QString::number(*n);
    return json.str(key);
}

std::optional<double> ratingOf(const Json& json) { return ratingOf(json["rating"], json["rating_5based"]); }

std::optional<double> ratingOf(const boost::json::value* rating, const boost::json::value* rating5)
{
    // A rating of 0 counts as not rated and falls through to the second value: 0 with a five-based
    // 3.5 gives 7.
    if (const auto r = rating ? Json::decimalOf(*rating) : std::nullopt; r && *r > 0)
        return std::clamp(*r, 0.0, 10.0);
    if (const auto r = rating5 ? Json::decimalOf(*rating5) : std::nullopt; r && *r > 0)
        return std::clamp(*r * 2, 0.0, 10.0);
    return std::nullopt;
}

std::optional<qint64> hmsToSeconds(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // Splitting keeps empty pieces, so an empty text or "1::2" has a piece that is no number and
    // gives nothing.
    const QStringList pieces = text->split(QLatin1Char(':'));
    if (pieces.size() > 3)
        return std::nullopt;
    qint64 total = 0;
    for (const QString& piece : pieces) {
        bool ok = false;
        const qint64 n = piece.trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // Bounded so a hostile value cannot overflow the sum.
        if (n > 1'000'000'000LL || n < -1'000'000'000LL)
            return std::nullopt;
        // Each further piece moves the earlier ones up by a factor of 60: "1:02:03" runs 1, 62,
        // 3723.
        total = total * 60 + n;
    }
    return total;
}

std::optional<LocalDateTime> storedLocalTime(const boost::json::value* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        // Local parsing is tried first; a text it does not accept still reaches the tolerant
        // reader below.
        if (auto t = LocalDateTime::parseLocal(qstr(value->get_string())))
            return t;
    }
    return Json::dateTimeOf(*value);
}

boost::json::value jsonOptional(const std::optional<QString>& text)
{
    return text ? jsonString(*text) : boost::json::value(nullptr);
}

boost::json::value jsonOptional(const std::optional<qint64>& number)
{
    return number ? boost::json::value(*number) : boost::json::value(nullptr);
}

boost::json::value jsonOptional(const std::optional<double>& number)
{
    return number ? boost::json::value(*number) : boost::json::value(nullptr);
}

boost::json::value jsonOptionalMs(const std::optional<LocalDateTime>& time)
{
    return time ? boost::json::value(time->epochMs()) : boost::json::value(nullptr);
}

boost::json::value jsonOptionalIso(const std::optional<LocalDateTime>& time)
{
    return time ? jsonString(time->toIsoText()) : boost::json::value(nullptr);
}

// ---- CompactRecordReader

bool CompactRecordReader::member(std::string_view key)
{
    if (!_ok)
        return false;
    const size_t need = key.size() + 4; // the "{" or ",", the quotes and the colon
    // The length test guards every index after it. For the key "id" six bytes are needed, as in
    // {"id": with its colon. A mismatch fails the whole read, so this cannot be used to probe for
    // an optional member.
    if (size_t(_end - _p) < need || *_p != (_first ? '{' : ',') || _p[1] != '"' || std::string_view(_p + 2, key.size()) != key
        || _p[2 + key.size()] != '"' || _p[3 + key.size()] != ':')
        return _fail();
    _first = false;
    _p += need;
    return true;
}

bool CompactRecordReader::_null()
{
    // The cursor moves only on a match. Otherwise the value is still there for the caller to read
    // as a text or a number.
    if (_end - _p >= 4 && std::string_view(_p, 4) == "null") {
        _p += 4;
        return true;
    }
    return false;
}

std::optional<std::string_view> CompactRecordReader::_plainText()
{
    if (_p == _end || *_p != '"') {
        _fail();
        return std::nullopt;
    }
    const char* start = ++_p;
    bool ascii = true;
#ifdef __SSE2__
    // Sixteen bytes at a time up to the first quote, backslash or control character.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), lastControl = _mm_set1_epi8(0x1F);
    // Runs only while 16 bytes remain, so the load never reads past the end. The byte loop below
    // handles the rest.
    for (; _end - _p >= 16; _p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p));
        // There is no unsigned byte comparison in SSE2, so the minimum is used: min(b, 0x1F)
        // equals b exactly when b is at most 0x1F.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
        const int stops = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control));
        const int high = _mm_movemask_epi8(bytes);
        if (stops != 0) {
            // Bit k of each mask stands for byte k. With the first stop at byte 5 the mask is 31,
            // covering bytes 0 to 4, so bytes beyond the text do not count as part of it.
            const int before = (1 << __builtin_ctz(unsigned(stops))) - 1;
            ascii = ascii && (high & before) == 0;
            _p += __builtin_ctz(unsigned(stops));
            break;
        }
        ascii = ascii && high == 0;
    }
#endif
    // When the block loop found a stop, the cursor is on it, and this loop decides whether it is
    // the closing quote or a reason to fail.
    for (; _p < _end; ++_p) {
        const auto c = static_cast<unsigned char>(*_p);
        if (c == '"')
            break;
        if (c == '\\' || c < 0x20) {
            _fail();
            return std::nullopt;
        }
        ascii = ascii && c < 0x80;
    }
    if (_p == _end) {
        _fail();
        return std::nullopt;
    }
    // The view points into the reader's input and is valid only as long as that buffer is.
    const std::string_view text(start, size_t(_p - start));
    ++_p;
    // The decoder refuses malformed UTF-8 (the element is then repaired as a whole).
    if (!ascii && !QByteArrayView(text.data(), qsizetype(text.size())).isValidUtf8()) {
        _fail();
        return std::nullopt;
    }
    return text;
}

namespace {

// Json::strOf over a text without escapes: trimmed, nothing when blank.
std::optional<QString> trimmedText(std::string_view text)
{
    QString s = qstr(text);
    // Only a blank or a non-ASCII character at either end can be trimmed (control characters
    // never come here).
    const auto edge = [](char c) { return c == ' ' || static_cast<unsigned char>(c) >= 0x80; };
    // In UTF-8 every byte of a non-ASCII character is 0x80 or above, so testing the outer bytes
    // also catches a no-break space at either end.
    if (text.empty() || edge(text.front()) || edge(text.back()))
        s = std::move(s).trimmed();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

} // namespace

std::optional<QString> CompactRecordReader::str()
{
    // Null, a blank text and a failure all come back as nothing; only ok() tells the failure
    // apart.
    if (!_ok || _null())
        return std::nullopt;
    const auto text = _plainText();
    if (!text)
        return std::nullopt;
    return trimmedText(*text);
}

std::optional<QString> CompactRecordReader::sharedStr()
{
    if (!_ok || _null())
        return std::nullopt;
    const auto text = _plainText();
    if (!text)
        return std::nullopt;
    constexpr size_t kMaxBytes = 15;
    if (text->size() > kMaxBytes)
        return trimmedText(*text);
    // A small table per thread, each slot keeping the last text that hashed to it.
    struct Slot {
        char bytes[kMaxBytes];
        // Cached sizes are 15 at most, so a fresh slot can match no text, not even the empty one.
        unsigned char size = 0xFF; // empty
        std::optional<QString> value;
    };
    // One table per thread means no locking. It holds its strings until the thread ends, at most
    // one for each of the 256 slots.
    thread_local Slot table[256];
    unsigned hash = 2166136261u;
    for (const char c : *text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    // The higher bits are folded into the low eight to pick one of the 256 slots.
    Slot& slot = table[(hash ^ (hash >> 8) ^ (hash >> 16)) & 0xFF];
    // The bytes are compared in full, so two texts sharing a slot cannot be confused; the later
    // one simply replaces the earlier. A blank text is cached too, with nothing as its value.
    if (slot.size == text->size() && std::memcmp(slot.bytes, text->data(), text->size()) == 0)
        return slot.value;
    slot.value = trimmedText(*text);
    std::memcpy(slot.bytes, text->data(), text->size());
    slot.size = static_cast<unsigned char>(text->size());
    return slot.value;
}

QString CompactRecordReader::decimalText()
{
    if (!_ok)
        return {};
    const auto text = _plainText();
    if (!text)
        return {};
    // Eighteen digits always fit a signed 64-bit integer, and without a leading zero the text
    // equals what identityOf() would print for that number.
    const bool digits = !text->empty() && text->size() <= 18
        && std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || (text->size() > 1 && text->front() == '0')) {
        _fail();
        return {};
    }
    return QString::fromLatin1(text->data(), qsizetype(text->size()));
}

boost::json::value CompactRecordReader::number()
{
    if (!_ok || _null())
        return nullptr;
    // JSON's number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    const char* p = _p;
    // Parsing runs on a local pointer, and the cursor moves only once the number is accepted.
    const bool negative = p < _end && *p == '-';
    if (negative)
        ++p;
    std::uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    auto digit = [&] { return p < _end && *p >= '0' && *p <= '9'; };
    // At least one digit is required, and a 0 may not be followed by another: "0.5" passes, "012"
    // fails.
    if (!digit() || (*p == '0' && p + 1 < _end && p[1] >= '0' && p[1] <= '9')) {
        _fail();
        return nullptr;
    }
    // A very long number wraps the unsigned mantissa, which does no harm because the digit count
    // refuses it afterwards.
    for (; digit(); ++p, ++digits)
        mantissa = mantissa * 10 + std::uint64_t(*p - '0');
    bool real = false;
    if (p < _end && *p == '.') {
        real = true;
        ++p;
        if (!digit()) {
            _fail();
            return nullptr;
        }
        for (; digit(); ++p, ++digits, ++fraction)
            mantissa = mantissa * 10 + std::uint64_t(*p - '0');
    }
    int exponent = 0;
    if (p < _end && (*p == 'e' || *p == 'E')) {
        real = true;
        ++p;
        const bool negativeExponent = p < _end && *p == '-';
        if (p < _end && (*p == '-' || *p == '+'))
            ++p;
        int expDigits = 0;
        for (; digit(); ++p, ++expDigits)
            exponent = exponent * 10 + (*p - '0');
        if (expDigits == 0 || expDigits > 3) {
            _fail();
            return nullptr;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    // Up to 15 digits the mantissa is exact as a double, and a power of ten up to 22 too, so the
    // one division or multiplication the decoder does gives the correctly rounded value.
    exponent -= fraction;
    // 12.50 arrives as mantissa 1250 with 4 digits and exponent -2, giving 1250 / 100 = 12.5.
    // Leading and trailing zeros count as digits. The exponent range also keeps the index into
    // kPowers in bounds.
    if (digits > 15 || exponent < -22 || exponent > 22) {
        _fail();
        return nullptr;
    }
    // The byte after the number is not examined here: "12abc" leaves "abc", which the next
    // member() or end() refuses.
    _p = p;
    // Only a number without point or exponent is an integer; 5.0 and 5e0 stay real numbers.
    if (!real)
        return negative ? boost::json::value(-std::int64_t(mantissa)) : boost::json::value(std::int64_t(mantissa));
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double x = double(mantissa);
    // The sign is applied to the double, so -0.0 keeps its sign.
    if (negative)
        x = -x;
    // A negative exponent divides by the exact power; multiplying by 0.01 would bring in a second
    // rounding, as 0.01 has no exact double.
    return exponent < 0 ? x / kPowers[-exponent] : x * kPowers[exponent];
}

bool CompactRecordReader::end()
{
    // Exactly one byte must remain, so a further member, a blank or trailing text fails the
    // record.
    if (!_ok || _end - _p != 1 || *_p != '}')
        return _fail();
    return true;
}

} // namespace tavrin
