#include "data/models/model_json.h"

#include <algorithm>

namespace tavrin {

std::optional<QString> cleanUrl(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("n/a"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return t;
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
