/*
 * Turns loosely typed JSON answers into C++ and Qt values and writes JSON text back. Raw bytes
 * enter through tryDecodeJson, which trims and if need be repairs them before parseJson builds the
 * document. A Json is a view that holds a pointer to an object inside that document, so the
 * document must stay alive and in place while views of it are used. The getters that take a key
 * find the member through operator[] and leave the conversion to a static function that works on
 * the value alone; a missing or unusable member gives an empty result or the fallback.
 * JsonTextWriter appends to one string in the order of its calls, so a key must come right before
 * its value.
 */
#include "core/json.h"
#include "core/panel_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <limits>

namespace tavrin {
namespace {

// Views with no object of their own point here, so _obj is not null and lookups need no check.
// Being static, the object outlasts the call that returns a reference to it.
const boost::json::object& emptyObject()
{
    static const boost::json::object e;
    return e;
}

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Rounds half away from zero and clamps to the 64-bit range; nothing for non-finite values.
std::optional<qint64> roundClamp(double d)
{
    // NaN and the infinities have no integer value, and casting them would be undefined.
    if (!std::isfinite(d))
        return std::nullopt;
    const double r = std::round(d);
    // 2^63 is exactly representable; anything at or above it would overflow the cast.
    if (r >= 9223372036854775808.0)
        return kMax;
    // -2^63 itself equals kMin, so including it in the clamp changes nothing; below it the cast
    // would be undefined.
    if (r <= -9223372036854775808.0)
        return kMin;
    return qint64(r);
}

// The shortest digits that read back, laid out as ECMAScript and Dart write a number: plain
// decimals from 1e-6 up to 1e21 (whole values with ".0"), "1.5e-7" and "1e+21" beyond.
QString doubleText(double d)
{
    char buf[64];
    if (!std::isfinite(d)) {
        // Gives "inf", "-inf" or "nan", which have no exponent for the steps below to split off.
        const auto res = std::to_chars(buf, buf + sizeof buf, d);
        return QString::fromLatin1(buf, int(res.ptr - buf));
    }
    // The scientific form has one digit before the point, so digits and exponent come apart
    // easily: 1234.5 gives "1.2345e+03", hence the digits "12345" and the exponent 3.
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(res.ptr - buf));
    const size_t e = sci.find('e');
    std::string digits;
    size_t i = 0;
    const bool negative = sci[0] == '-';
    if (negative)
        i = 1;
    for (; i < e; ++i)
        if (sci[i] != '.')
            digits.push_back(sci[i]);
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over; otherwise the exponent
    // would stay 0.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    const int k = int(digits.size());
    const int n = exponent + 1; // where the decimal point goes, counted from the first digit
    std::string out = negative ? "-" : "";
    // Negative zero comes here too and keeps its sign: "-0.0".
    if (digits == "0") {
        out += "0.0";
    } else if (k <= n && n <= 21) {
        // 100 has the digit "1" and n = 3, so two zeros are added: "100.0".
        out += digits + std::string(size_t(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        // 1234.5 has n = 4, so the point goes after the fourth digit.
        out += digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        // 0.00012 has the digits "12" and n = -3, so three zeros stand between the point and the
        // digits.
        out += "0." + std::string(size_t(-n), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1)
            out += "." + digits.substr(1);
        // n - 1 is the exponent again, now without padding: 1.5e-7 arrives as "e-07", has n = -6
        // and leaves as "e-7".
        out += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

// An integer literal: optional sign, then decimal digits or "0x" and hex digits. Overflowing
// decimal literals are left to the real-number path (which clamps); hex ones clamp here.
enum class IntParse { notInteger, value, overflow };
// With value or overflow, out holds the number or the bound on its side; with notInteger it is
// left untouched. integerOf reads an overflowing text again as a real number, while dateTimeOf
// passes the bound to epochRule, which refuses it.
IntParse parseIntegerLiteral(const QString& t, qint64& out)
{
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i + 1 < t.size() && t[i] == QLatin1Char('0') && (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Nothing is left to read: an empty text, a sign alone, or "0x" without digits.
    if (i >= t.size())
        return IntParse::notInteger;
    // Accumulate as a negative number so that the minimum fits.
    qint64 acc = 0;
    // The loop goes on after an overflow, since a later character can still show that the text is
    // no integer, as in "99999999999999999999.5".
    bool overflow = false;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return IntParse::notInteger;
        if (!overflow) {
            // Tested before multiplying, because signed overflow is undefined. Division truncates
            // toward zero, which makes the bound exact: from -922337203685477580 a digit 8 still
            // fits and gives the minimum, while a 9 overflows.
            if (acc < (kMin + digit) / base) overflow = true;
            else acc = acc * base - digit;
        }
    }
    if (overflow) {
        out = negative ? kMin : kMax;
        return base == 16 ? IntParse::value : IntParse::overflow;
    }
    // 9223372036854775808 without a minus accumulates to the minimum, whose negation does not fit.
    if (!negative && acc == kMin) {
        out = kMax;
        return IntParse::value;
    }
    out = negative ? acc : -acc;
    return IntParse::value;
}

// Qt also reads "inf" and "nan" as numbers, so the result may not be finite. Both users filter
// that: integerOf through roundClamp, decimalOf with its own test.
std::optional<double> parseReal(const QString& t)
{
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

// Tells seconds from milliseconds by size: up to 100'000'000'000 the number counts seconds, above
// it milliseconds. 1'700'000'000 and 1'700'000'000'000 thus give the same moment. Zero and
// negative numbers mean no date. The product is at most 10^14, so it cannot overflow.
std::optional<LocalDateTime> epochRule(qint64 n)
{
    if (n <= 0)
        return std::nullopt;
    qint64 ms = n <= 100'000'000'000LL ? n * 1000 : n;
    // The limit is the start of the year 2100 in UTC; a number of seconds above 4'102'444'800 is
    // refused here as well.
    if (ms > 4'102'444'800'000LL)
        return std::nullopt;
    return LocalDateTime::fromEpochMs(ms);
}

// Gives the moment in UTC, to the microsecond. The date, the T, the hour and the zone are
// required; minutes, seconds and fraction may be missing from the right, and the colons may be
// left out.
std::optional<LocalDateTime> parseIsoWithZone(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-(\d{2})-(\d{2})T(\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?(Z|z|[+-]\d{2}:?\d{2})$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int hour = m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // The pattern counts digits without checking ranges, so 30 February or minute 75 is stopped
    // here. Hour 24 is accepted as the end of the day, with minutes and seconds zero.
    if (!date.isValid() || minute > 59 || second > 59 || hour > 24 || (hour == 24 && (minute || second)))
        return std::nullopt;
    qint64 extraDays = 0;
    // QTime has no hour 24, so 24:00 becomes 00:00 with one day added to the sum below.
    if (hour == 24) { hour = 0; extraDays = 1; }
    qint64 fracUs = 0;
    // Cut or padded to six digits to count microseconds: "5" becomes 500000 and "1234567" becomes
    // 123456.
    if (!m.captured(7).isEmpty())
        fracUs = m.captured(7).left(6).leftJustified(6, QLatin1Char('0')).toLongLong();
    int offset = 0;
    const QString zone = m.captured(8);
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        QString z = zone;
        // Without the colon, hours and minutes sit at the same positions for "+03:00" and "+0300".
        z.remove(QLatin1Char(':'));
        const int hh = z.mid(1, 2).toInt();
        const int mm = z.mid(3, 2).toInt();
        if (hh > 23 || mm > 59)
            return std::nullopt;
        offset = (z.startsWith(QLatin1Char('-')) ? -1 : 1) * (hh * 3600 + mm * 60);
    }
    const QDateTime dt(date, QTime(hour, minute, second), QTimeZone::utc());
    if (!dt.isValid())
        return std::nullopt;
    // The offset is subtracted to reach UTC: 12:00 at +03:00 is 09:00. Multiplying it as qint64
    // keeps the product out of int range.
    const qint64 ms = dt.toMSecsSinceEpoch() + extraDays * 86'400'000LL - qint64(offset) * 1000;
    // The fraction is added forward from the whole second, which is right before 1970 as well.
    return LocalDateTime::fromEpochUs(ms * 1000 + fracUs);
}

} // namespace

Json::Json() : _obj(&emptyObject()) {}
// Stores the address without a copy, so a temporary object must not be passed for a view that is
// kept.
Json::Json(const boost::json::object& obj) : _obj(&obj) {}
// A value that is not an object gives an empty view rather than an error.
Json::Json(const boost::json::value& value) : _obj(&jsonObjectOf(value)) {}

// Null means that the key is absent; a JSON null is found and returned as a value. The pointer
// leads into the document.
const boost::json::value* Json::operator[](std::string_view key) const
{
    auto it = _obj->find(jsonKey(key));
    return it == _obj->end() ? nullptr : &it->value();
}

// Unlike operator[], counts a member holding JSON null as absent.
bool Json::has(std::string_view key) const
{
    const auto* v = (*this)[key];
    return v && !v->is_null();
}

// Text is trimmed, and blank text counts as no value. Numbers and booleans are written out, a real
// 5 as "5.0"; null, arrays and objects give nothing.
std::optional<QString> Json::strOf(const boost::json::value& v)
{
    switch (v.kind()) {
    case boost::json::kind::string: {
        const QString s = qstr(v.get_string()).trimmed();
        if (s.isEmpty())
            return std::nullopt;
        return s;
    }
    case boost::json::kind::int64: return QString::number(v.get_int64());
    case boost::json::kind::uint64: return QString::number(v.get_uint64());
    case boost::json::kind::double_: return doubleText(v.get_double());
    case boost::json::kind::bool_: return v.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return std::nullopt;
    }
}

std::optional<QString> Json::str(std::string_view key) const
{
    const auto* v = (*this)[key];
    return v ? strOf(*v) : std::nullopt;
}

// The fallback also replaces a member that is blank or has no text form, not just a missing one.
QString Json::text(std::string_view key, const QString& fallback) const { return str(key).value_or(fallback); }

std::optional<qint64> Json::integerOf(const boost::json::value& v)
{
    switch (v.kind()) {
    case boost::json::kind::int64: return v.get_int64();
    // The comparison is unsigned, so values above the signed maximum are clamped before the cast
    // could turn them negative.
    case boost::json::kind::uint64: return v.get_uint64() > quint64(kMax) ? kMax : qint64(v.get_uint64());
    case boost::json::kind::double_: return roundClamp(v.get_double());
    case boost::json::kind::bool_: return v.get_bool() ? 1 : 0;
    case boost::json::kind::string: {
        const QString t = qstr(v.get_string()).trimmed();
        if (t.isEmpty())
            return std::nullopt;
        qint64 out = 0;
        // Tried first because a double holds just 53 bits of precision: 9007199254740993 would
        // come back as 9007199254740992.
        if (parseIntegerLiteral(t, out) == IntParse::value)
            return out;
        // Takes fractions, exponents and overflowing decimals: "12.5" gives 13 and "1e3" gives
        // 1000.
        if (auto d = parseReal(t))
            return roundClamp(*d);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<qint64> Json::integer(std::string_view key) const
{
    const auto* v = (*this)[key];
    return v ? integerOf(*v) : std::nullopt;
}

// Unlike integerOf, gives nothing for a boolean. Large integers may lose their last digits in the
// double.
std::optional<double> Json::decimalOf(const boost::json::value& v)
{
    switch (v.kind()) {
    case boost::json::kind::int64: return double(v.get_int64());
    case boost::json::kind::uint64: return double(v.get_uint64());
    case boost::json::kind::double_:
        if (std::isfinite(v.get_double()))
            return v.get_double();
        return std::nullopt;
    case boost::json::kind::string: {
        const auto d = parseReal(qstr(v.get_string()).trimmed());
        if (d && std::isfinite(*d))
            return d;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<double> Json::decimal(std::string_view key) const
{
    const auto* v = (*this)[key];
    return v ? decimalOf(*v) : std::nullopt;
}

// Numbers are true when not zero, but text must be one of the listed words: the number 2 is true,
// while the text "2" gives the fallback.
bool Json::booleanOf(const boost::json::value& v, bool fallback)
{
    switch (v.kind()) {
    case boost::json::kind::bool_: return v.get_bool();
    case boost::json::kind::int64: return v.get_int64() != 0;
    case boost::json::kind::uint64: return v.get_uint64() != 0;
    case boost::json::kind::double_: return v.get_double() != 0.0;
    case boost::json::kind::string: {
        const QString t = qstr(v.get_string()).trimmed().toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("on"))
            return true;
        // Blank text is a plain false and does not lead to the fallback, as null, arrays and
        // objects do.
        if (t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no")
            || t == QLatin1String("off"))
            return false;
        return fallback;
    }
    default: return fallback;
    }
}

bool Json::boolean(std::string_view key, bool fallback) const
{
    const auto* v = (*this)[key];
    return v ? booleanOf(*v, fallback) : fallback;
}

// Numbers, and texts that are integer literals, go to epochRule; other text must be an ISO date
// and time.
std::optional<LocalDateTime> Json::dateTimeOf(const boost::json::value& v)
{
    switch (v.kind()) {
    case boost::json::kind::int64: return epochRule(v.get_int64());
    case boost::json::kind::uint64: return epochRule(v.get_uint64() > quint64(kMax) ? kMax : qint64(v.get_uint64()));
    case boost::json::kind::double_: {
        const double d = v.get_double();
        if (!std::isfinite(d))
            return std::nullopt;
        // The fraction of a second or millisecond is dropped, and the range is tested before the
        // cast.
        const double t = std::trunc(d);
        if (t >= 9223372036854775808.0 || t <= -9223372036854775808.0)
            return std::nullopt;
        return epochRule(qint64(t));
    }
    case boost::json::kind::string: {
        QString t = qstr(v.get_string()).trimmed();
        if (t.isEmpty() || t == QLatin1String("0"))
            return std::nullopt;
        qint64 n = 0;
        const auto kind = parseIntegerLiteral(t, n);
        // An overflowing literal also ends here: its clamped value is outside epochRule's range,
        // so the result is empty.
        if (kind == IntParse::value || kind == IntParse::overflow)
            return epochRule(n);
        // Just the first blank is replaced, the one between date and time in "2024-01-05 10:00".
        const int blank = t.indexOf(QLatin1Char(' '));
        if (blank >= 0)
            t[blank] = QLatin1Char('T');
        static const QRegularExpression zoneAtEnd(QStringLiteral(R"((Z|[+-]\d{2}:?\d{2})$)"));
        // Text that does not match is read as UTC: "2024-01-05T10:00" becomes "2024-01-05T10:00Z".
        // parseIsoWithZone would refuse it without a zone.
        if (!zoneAtEnd.match(t).hasMatch())
            t += QLatin1Char('Z');
        return parseIsoWithZone(t);
    }
    default: return std::nullopt;
    }
}

std::optional<LocalDateTime> Json::dateTime(std::string_view key) const
{
    const auto* v = (*this)[key];
    return v ? dateTimeOf(*v) : std::nullopt;
}

// Accepts a list, a separated text or a single number or boolean. Blank items are dropped, while
// order and duplicates are kept.
QStringList Json::stringsOf(const boost::json::value& v)
{
    QStringList out;
    switch (v.kind()) {
    case boost::json::kind::null: break;
    case boost::json::kind::array:
        // Items are not split at separators here, so "a,b" inside an array stays one string.
        // Nested arrays and objects have no text form and are skipped.
        for (const auto& e : v.get_array()) {
            if (e.is_null())
                continue;
            QString s;
            if (e.is_string()) s = qstr(e.get_string()).trimmed();
            else if (auto t = strOf(e)) s = *t;
            if (!s.isEmpty())
                out << s;
        }
        break;
    case boost::json::kind::string: {
        static const QRegularExpression sep(QStringLiteral("[,;|]"));
        // "a, b;;c" gives "a", "b" and "c".
        for (const QString& piece : qstr(v.get_string()).split(sep)) {
            const QString p = piece.trimmed();
            if (!p.isEmpty())
                out << p;
        }
        break;
    }
    default:
        if (auto s = strOf(v))
            out << *s;
        break;
    }
    return out;
}

QStringList Json::strings(std::string_view key) const
{
    const auto* v = (*this)[key];
    return v ? stringsOf(*v) : QStringList();
}

// A missing or different member gives an empty view, so calls can be chained without checks
// between them.
Json Json::object(std::string_view key) const
{
    const auto* v = (*this)[key];
    return v ? Json(*v) : Json();
}

std::vector<Json> Json::objects(std::string_view key) const
{
    const auto* v = (*this)[key];
    return v ? jsonListOf(*v) : std::vector<Json>();
}

std::optional<QString> Json::base64Text(std::string_view key) const
{
    auto s = str(key);
    if (!s)
        return std::nullopt;
    return decodeMaybeBase64(*s);
}

// The reference leads into v or to the shared empty object, so it must not be used after v is
// gone.
const boost::json::object& jsonObjectOf(const boost::json::value& v)
{
    return v.is_object() ? v.get_object() : emptyObject();
}

// Takes a list sent as an array or as an object with numbers for keys. Members that are not
// objects are skipped, so positions in the result may differ from those in the source. The views
// point into v.
std::vector<Json> jsonListOf(const boost::json::value& v)
{
    std::vector<Json> out;
    if (v.is_array()) {
        for (const auto& e : v.get_array())
            if (e.is_object())
                out.emplace_back(e.get_object());
    } else if (v.is_object()) {
        std::vector<std::pair<qint64, const boost::json::object*>> keyed;
        for (const auto& kv : v.get_object()) {
            if (!kv.value().is_object())
                continue;
            const boost::json::value key(kv.key());
            // The key becomes a JSON string so that integerOf can read it; a key that is no number
            // sorts as 0.
            keyed.emplace_back(Json::integerOf(key).value_or(0), &kv.value().get_object());
        }
        // Sorted by number and not by text, so "2" comes before "10". The stable sort keeps the
        // document's order for equal keys, such as several names that count as 0.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& k : keyed)
            out.emplace_back(*k.second);
    }
    return out;
}

// Finds the message in an answer that is nothing but an error report.
std::optional<QString> jsonErrorWords(const boost::json::value& v)
{
    if (!v.is_object())
        return std::nullopt;
    const boost::json::object& o = v.get_object();
    // An object among the members means that the answer carries data, so its "error" or "message"
    // is not taken for a failure.
    for (const auto& kv : o)
        if (kv.value().is_object())
            return std::nullopt;
    // "error" is asked first; if it is missing, blank or no string, "message" is tried.
    for (std::string_view key : {std::string_view("error"), std::string_view("message")}) {
        const auto it = o.find(jsonKey(key));
        if (it != o.end() && it->value().is_string()) {
            const QString words = qstr(it->value().get_string()).trimmed();
            if (!words.isEmpty())
                return words;
        }
    }
    return std::nullopt;
}

// Decodes when the text passes as Base64 of readable UTF-8; otherwise gives back the text as it
// came, untrimmed. "TmV3cw==" becomes "News", while "user" has the right length and letters but
// decodes to invalid UTF-8 and stays "user".
QString decodeMaybeBase64(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() % 4 != 0)
        return text;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+'
            || u == u'/' || u == u'=';
        if (!ok)
            return text;
    }
    const auto decoded = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return text;
    // Stateless makes a sequence cut off at the end an error instead of a state kept for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type QString matters: decode returns a proxy that converts when assigned, and hasError
    // knows the outcome only after that.
    const QString out = utf8.decode(decoded.decoded);
    if (utf8.hasError())
        return text;
    for (QChar c : out) {
        const char16_t u = c.unicode();
        // Tab, the line breaks and the characters between them (9 to 13) may occur in text; other
        // controls below 32 suggest that the input was not Base64 after all.
        if (u < 9 || (u >= 14 && u <= 31))
            return text;
    }
    return out;
}

// Strict: the bytes must be one whole JSON value. Errors come back as an empty result, not as
// exceptions. A JSON null is a value here, unlike in tryDecodeJson.
std::optional<boost::json::value> parseJson(std::string_view utf8)
{
    boost::json::parse_options opts;
    opts.max_depth = kJsonMaxDepth;
    boost::json::error_code ec;
    boost::json::value v = boost::json::parse(boost::json::string_view(utf8.data(), utf8.size()), ec, {}, opts);
    if (ec)
        return std::nullopt;
    return v;
}

std::optional<boost::json::value> tryDecodeJson(std::string_view utf8)
{
    // One leading byte-order mark, then white space.
    if (utf8.size() >= 3 && utf8.substr(0, 3) == "\xEF\xBB\xBF")
        utf8.remove_prefix(3);
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!utf8.empty() && isSpace(utf8.front())) utf8.remove_prefix(1);
    while (!utf8.empty() && isSpace(utf8.back())) utf8.remove_suffix(1);
    if (utf8.empty())
        return std::nullopt;
    // The text is tried as it stands first, so good input pays for no repair.
    auto value = parseJson(utf8);
    // Declared outside the block because utf8 points into it afterwards, also for the last attempt
    // below.
    QByteArray repaired;
    if (!value && !QByteArrayView(utf8.data(), qsizetype(utf8.size())).isValidUtf8()) {
        // A stray byte (Latin-1 text from a panel) must not cost the whole answer: malformed
        // sequences become U+FFFD.
        repaired = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toUtf8();
        utf8 = std::string_view(repaired.constData(), size_t(repaired.size()));
        value = parseJson(utf8);
    }
    if (!value) {
        // Skips words printed before the JSON: in "notice {"a":1}" parsing starts again at the
        // brace. At position 0 the same text has already failed. Words after the JSON still make
        // it fail.
        const auto at = utf8.find_first_of("[{");
        if (at == std::string_view::npos || at == 0)
            return std::nullopt;
        value = parseJson(utf8.substr(at));
    }
    if (!value || value->is_null())
        return std::nullopt;
    return value;
}

std::optional<boost::json::value> tryDecodeJson(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return tryDecodeJson(std::string_view(bytes.constData(), size_t(bytes.size())));
}

boost::json::value jsonString(const QString& s)
{
    const QByteArray b = s.toUtf8();
    // The length is passed on, so a zero character inside the text does not end it.
    return boost::json::string(b.constData(), size_t(b.size()));
}

// Malformed UTF-8 becomes U+FFFD instead of failing, here and in the overload below.
QString qstr(const boost::json::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string serializeJson(const boost::json::value& v) { return boost::json::serialize(v); }

// The first key opens the object and later ones bring the comma. The name is written without
// escaping, so it must not contain quotes, backslashes or control characters.
JsonTextWriter& JsonTextWriter::key(std::string_view name)
{
    _out.push_back(_first ? '{' : ',');
    _first = false;
    _out.push_back('"');
    _out.append(name);
    _out.append("\":", 2);
    return *this;
}

namespace {

// The serializer's escapes: the two-letter forms for five controls, \u00xx for the others.
void appendEscaped(std::string& out, std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : utf8) {
        // Bytes of a multi-byte sequence are 0x80 or more; as a signed char they would be negative
        // and be taken for controls.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && c != '"' && c != '\\') {
            out.push_back(c);
            continue;
        }
        out.push_back('\\');
        switch (c) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '\b': out.push_back('b'); break;
        case '\f': out.push_back('f'); break;
        case '\n': out.push_back('n'); break;
        case '\r': out.push_back('r'); break;
        case '\t': out.push_back('t'); break;
        default:
            out.append("u00", 3);
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0xF]);
        }
    }
}

} // namespace

JsonTextWriter& JsonTextWriter::text(const QString& s)
{
    _out.push_back('"');
    const qsizetype n = s.size();
    const QChar* d = s.constData();
    qsizetype i = 0;
    // Stops at the first character that needs escaping or more than one byte. An empty string
    // reaches the end at once and is written as "".
    while (i < n && d[i].unicode() >= 0x20 && d[i].unicode() < 0x80 && d[i] != u'"' && d[i] != u'\\')
        ++i;
    if (i == n) {
        // Plain ASCII, the common case: written as it stands.
        const size_t at = _out.size();
        // Grown once and filled by index, which avoids a capacity check for each character.
        _out.resize(at + size_t(n));
        for (qsizetype k = 0; k < n; ++k)
            _out[at + size_t(k)] = char(d[k].unicode());
    } else {
        // Starts over from the first character; nothing but the opening quote has been written
        // yet.
        const QByteArray utf8 = s.toUtf8();
        appendEscaped(_out, std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    _out.push_back('"');
    return *this;
}

JsonTextWriter& JsonTextWriter::number(qint64 n)
{
    // The longest number, -9223372036854775808, takes 20 characters, and to_chars adds no
    // terminating zero.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    _out.append(buf, size_t(r.ptr - buf));
    return *this;
}

JsonTextWriter& JsonTextWriter::number(double x)
{
    // The serializer's own form of a real number ("8.7E0"), through a value on the stack.
    const boost::json::value v(x);
    // The serializer keeps a pointer to v, so v must live until the loop ends. Each read hands
    // over the next piece, however long the whole is.
    boost::json::serializer sr;
    sr.reset(&v);
    char buf[64];
    while (!sr.done()) {
        const auto piece = sr.read(buf, sizeof buf);
        _out.append(piece.data(), piece.size());
    }
    return *this;
}

JsonTextWriter& JsonTextWriter::null()
{
    _out.append("null", 4);
    return *this;
}

} // namespace tavrin
