/*
 * Keeps a filter being edited as separate fields and turns them into values and translated text
 * for a bound view. An edit that takes effect emits choicesChanged through _changed(), so that
 * bound getters are read again. The caller's side sees nothing until apply() packs the fields into
 * _result with built() and emits closed(); dismiss() ends the same way with an empty result.
 * Whichever of the two comes first decides, because both return once _closed is set.
 */
#include "features/live/filter_sheet.h"

#include "core/local_date_time.h"
#include "l10n/app_text.h"

#include <QDateTime>
#include <cmath>

namespace tavrin {

namespace {

// Runs parallel to qualityLabels and gives the index its meaning: entry 2 is fullHd with the label
// FHD. The loop in minQualityIndex() and the range check in toggleQuality() use the length as a
// literal, so a new quality needs both arrays and both bounds changed.
const ChannelQuality qualities[] = {ChannelQuality::sd, ChannelQuality::hd, ChannelQuality::fullHd, ChannelQuality::ultraHd};
const char* const qualityLabels[] = {"SD", "HD", "FHD", "4K"};

} // namespace

FilterSheet::FilterSheet(const CatalogFilter& filter, std::vector<std::pair<QString, int>> languages,
                         Sections sections, const AppText& text, Clock& clock, QObject* parent)
    : QObject(parent), _offered(std::move(languages)), _sections(sections), _text(text), _clock(clock),
      _languages(filter.languages), _minRating(filter.minRating), _maxRating(filter.maxRating),
      _yearFrom(filter.yearFrom), _yearTo(filter.yearTo), _only4k(filter.only4k), _onlyArchive(filter.onlyArchive),
      _minQuality(filter.minQuality)
{
    // The headings and summaries contain translated words, so a change of language is reported as
    // if a choice had changed.
    connect(&text, &AppText::localeChanged, this, &FilterSheet::choicesChanged);
}

CatalogFilter FilterSheet::built() const
{
    return CatalogFilter{.languages = _languages, .minRating = _minRating, .maxRating = _maxRating,
                         .yearFrom = _yearFrom, .yearTo = _yearTo, .only4k = _only4k,
                         .onlyArchive = _onlyArchive, .minQuality = _minQuality};
}

int FilterSheet::minQualityIndex() const
{
    if (!_minQuality)
        return -1;
    for (int i = 0; i < 4; ++i)
        if (qualities[i] == *_minQuality)
            return i;
    return -1;
}

int FilterSheet::currentYear() const
{
    // Read from the given clock on each call, in local time, so an open upper year moves on at New
    // Year by itself.
    return QDateTime::fromMSecsSinceEpoch(_clock.nowMs()).date().year();
}

QString FilterSheet::qualityHeading() const
{
    const int i = minQualityIndex();
    return _text.call(QStringLiteral("player.resolution")) + QStringLiteral(" — ")
        + (i < 0 ? _text.call(QStringLiteral("filter.any")) : QString::fromLatin1(qualityLabels[i]));
}

QString FilterSheet::ratingSummary() const
{
    if (!_minRating && !_maxRating)
        return _text.call(QStringLiteral("filter.any"));
    // One set limit is enough to show a range, with the open end filled by its default: a minimum
    // of 7 alone reads 7.0-10.0.
    return QString::number(ratingStart(), 'f', 1) + QLatin1Char('-') + QString::number(ratingEnd(), 'f', 1);
}

QString FilterSheet::yearSummary() const
{
    if (!_yearFrom && !_yearTo)
        return _text.call(QStringLiteral("filter.any"));
    return QString::number(yearStart()) + QLatin1Char('-') + QString::number(yearEnd());
}

QString FilterSheet::ratingHeading() const
{
    return _text.call(QStringLiteral("filter.rating")) + QStringLiteral(" — ") + ratingSummary();
}

QString FilterSheet::yearHeading() const
{
    return _text.call(QStringLiteral("filter.year")) + QStringLiteral(" — ") + yearSummary();
}

QVariantList FilterSheet::languagesVariant() const
{
    QVariantList out;
    for (const auto& [tag, count] : _offered)
        out.push_back(QVariantMap{{QStringLiteral("tag"), tag},
                                  {QStringLiteral("label"), tag + QStringLiteral("  ") + QString::number(count)},
                                  {QStringLiteral("selected"), _languages.contains(tag)}});
    return out;
}

void FilterSheet::toggleLanguage(const QString& tag)
{
    // remove() returns false when the tag was not in the set, which is the case where it has to be
    // added.
    if (!_languages.remove(tag))
        _languages.insert(tag);
    _changed();
}

void FilterSheet::toggleQuality(int index)
{
    if (index < 0 || index > 3)
        return;
    if (_minQuality == qualities[index])
        _minQuality.reset();
    else
        _minQuality = qualities[index];
    _changed();
}

void FilterSheet::moveRating(double start, double end)
{
    // An end at the edge of the scale is stored as no limit, each end by itself: (0, 7.5) leaves
    // only a maximum, and (0, 10) leaves neither.
    if (start > 0)
        _minRating = start;
    else
        _minRating.reset();
    if (end >= 10)
        _maxRating.reset();
    else
        _maxRating = end;
    _changed();
}

void FilterSheet::moveYears(double start, double end)
{
    const int from = int(std::lround(start));
    const int to = int(std::lround(end));
    // Years are cleared only as a pair, unlike the ratings. If the current year is 2025, 1950 to
    // 2025 becomes no limit, while 1990 to 2025 stores both numbers.
    if (from <= firstYear && to >= currentYear()) {
        _yearFrom.reset();
        _yearTo.reset();
    } else {
        _yearFrom = from;
        _yearTo = to;
    }
    _changed();
}

void FilterSheet::setOnly4k(bool on)
{
    // Without this return, a bound control that writes the same value back would set off another
    // round of notifications.
    if (on == _only4k)
        return;
    _only4k = on;
    _changed();
}

void FilterSheet::setOnlyArchive(bool on)
{
    if (on == _onlyArchive)
        return;
    _onlyArchive = on;
    _changed();
}

void FilterSheet::clearAll()
{
    // Only the working copy is emptied; the sheet stays open, and the cleared filter still needs
    // apply() to become the result.
    _languages.clear();
    _minRating.reset();
    _maxRating.reset();
    _yearFrom.reset();
    _yearTo.reset();
    _only4k = false;
    _onlyArchive = false;
    _minQuality.reset();
    _changed();
}

void FilterSheet::apply()
{
    if (_closed)
        return;
    // Set before the signal, so a slot that calls apply() or dismiss() again cannot make closed()
    // go out twice.
    _closed = true;
    _result = built();
    Q_EMIT closed();
}

void FilterSheet::dismiss()
{
    if (_closed)
        return;
    _closed = true;
    _result.reset();
    Q_EMIT closed();
}

} // namespace tavrin
