#include "data/models/model_json.h"

#include <algorithm>

namespace tavrin {

namespace {

bool isAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(char16_t c) { return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Characters a path or query may hold as they are (RFC 3986 pchar, "/" and "?").
bool isPlainUrlChar(char16_t c)
{
    if (isAsciiAlpha(c) || isAsciiDigit(c))
        return true;
    switch (c) {
    case u'-': case u'.': case u'_': case u'~': case u'!': case u'$': case u'&': case u'\'': case u'(': case u')':
    case u'*': case u'+': case u',': case u';': case u'=': case u':': case u'@': case u'/': case u'?':
        return true;
    default:
        return false;
    }
}

bool startsWithNoCase(QStringView v, QLatin1StringView prefix)
{
    return v.size() >= prefix.size() && v.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

} // namespace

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
        const char16_t c = i < n ? v[i].unicode() : u'/';
        if (isAsciiAlpha(c) || isAsciiDigit(c) || c == u'-')
            continue;
        const qsizetype length = i - labelStart;
        if (length == 0 || length > 63 || v[labelStart] == u'-' || v[i - 1] == u'-')
            return false;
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
    if (const auto n = json.integer(key))
        return QString::number(*n);
    return json.str(key);
}

std::optional<double> ratingOf(const Json& json)
{
    if (const auto r = json.decimal("rating"); r && *r > 0)
        return std::clamp(*r, 0.0, 10.0);
    if (const auto r = json.decimal("rating_5based"); r && *r > 0)
        return std::clamp(*r * 2, 0.0, 10.0);
    return std::nullopt;
}

std::optional<qint64> hmsToSeconds(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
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
        total = total * 60 + n;
    }
    return total;
}

std::optional<LocalDateTime> storedLocalTime(const boost::json::value* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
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

} // namespace tavrin
