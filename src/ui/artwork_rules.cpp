/*
 * Turns a title, an address, a rating or a progress into what a picture shows. The rules are free
 * functions without state, so the same input gives the same answer. Ratings and progress arrive as
 * QVariant and pass through one conversion that rejects unusable values, while the two methods at
 * the end ask fetchable first and then build image provider addresses.
 */
#include "ui/artwork_rules.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <cmath>

namespace tavrin::artwork {

QString initials(const QString& title)
{
    const QStringList pieces = title.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    // Code points, so a letter outside the basic plane is never cut in half.
    auto take = [](const QString& text, int count) {
        const QList<uint> points = text.toUcs4();
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), std::min<qsizetype>(count, points.size()));
    };
    if (pieces.size() == 1)
        return take(pieces.first(), 2).toUpper();
    return (take(pieces.at(0), 1) + take(pieces.at(1), 1)).toUpper();
}

QColor tint(const QString& title, const QColor& emptyColour)
{
    if (title.isEmpty())
        return emptyColour;
    quint32 h = 7;
    // Masking to 24 bits keeps h * 31 plus a UTF-16 unit within 32 bits. For "A", h is 7 * 31 + 65
    // = 282, so the hue is 282 degrees.
    for (QChar c : title)
        h = (h * 31 + c.unicode()) & 0xFFFFFF;
    return QColor::fromHslF(float(h % 360) / 360.0f, 0.28f, 0.24f);
}

bool fetchable(const QString& url)
{
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {
std::optional<double> number(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double n = value.toDouble(&ok);
    // NaN is dropped here because std::clamp would pass it straight through to the fill.
    if (!ok || std::isnan(n))
        return std::nullopt;
    return n;
}
} // namespace

bool showsRating(const QVariant& rating)
{
    const auto n = number(rating);
    return n && *n > 0;
}

QString ratingText(double rating)
{
    return QString::number(rating, 'f', 1);
}

bool showsProgress(const QVariant& progress)
{
    const auto n = number(progress);
    return n && *n > 0;
}

double progressFill(const QVariant& progress)
{
    const auto n = number(progress);
    return n ? std::clamp(*n, 0.0, 1.0) : 0.0;
}

} // namespace tavrin::artwork

namespace tavrin {

QString QmlArtworkRules::source(const QString& url) const
{
    if (!artwork::fetchable(url))
        return {};
    return QStringLiteral("image://artwork/") + QString::fromLatin1(QUrl::toPercentEncoding(url.trimmed()));
}

QString QmlArtworkRules::roundedSource(const QString& url, int radiusPx, bool crop) const
{
    if (!artwork::fetchable(url))
        return {};
    // The address is joined on after arg() has run, since encoded pieces such as %2F would
    // otherwise be taken as place markers.
    return QStringLiteral("image://artwork/round/%1/%2/").arg(std::max(0, radiusPx)).arg(crop ? 1 : 0)
        + QString::fromLatin1(QUrl::toPercentEncoding(url.trimmed()));
}

} // namespace tavrin
