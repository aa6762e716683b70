/*
 * Holds the window, position, cached ranges and an optional drag fraction of a seek bar, and
 * derives the painted picture from them. Setters and pointer input take a snapshot before changing
 * a field, and _changed() announces a repaint only if the picture then differs. update() starts or
 * moves a drag and reports its target; end() drops the drag and asks for one seek. The millisecond
 * methods convert their input and go through the same setters.
 */
#include "features/player/buffered_seek_bar.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace tavrin {

// In a window of 10 s to 20 s, 12.5 s gives 0.25 and 25 s is held at 1. The length check also
// keeps the division from a zero divisor.
double fractionOf(TimeSpan t, const CachedRange& range)
{
    const TimeSpan length = range.length();
    if (length < TimeSpan(1))
        return 0.0;
    return std::clamp(double((t - range.start).count()) / double(length.count()), 0.0, 1.0);
}

TimeSpan timeAt(const CachedRange& range, double f)
{
    // NaN would survive clamp: read it as the start.
    const double kept = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
    return range.start + TimeSpan(std::llround(kept * double(range.length().count())));
}

BufferedSeekBarState::BufferedSeekBarState(QObject* parent) : QObject(parent) {}

// With clamping on, a time in a gap moves to the nearest cached edge. For a window of 0..100 s
// cached at 0..20 s and 60..100 s, fraction 0.3 means 30 s and yields 20 s.
TimeSpan BufferedSeekBarState::target(double fraction) const
{
    const TimeSpan t = timeAt(_window, fraction);
    if (!_clamp)
        return t;
    CacheState cache;
    cache.ranges = _ranges;
    return cache.clampToCache(t);
}

// A drag outranks the position, so playback going on underneath does not move the thumb.
double BufferedSeekBarState::shownFraction() const
{
    return fractionOf(_drag ? target(*_drag) : _position, _window);
}

// Ends beyond the window are held at its edges; a range wholly outside becomes a pair of equal
// fractions.
QVariantList BufferedSeekBarState::rangeFractions() const
{
    QVariantList out;
    for (const CachedRange& r : _ranges)
        out << QVariant(QVariantList{fractionOf(r.start, _window), fractionOf(r.end, _window)});
    return out;
}

BufferedSeekBarState::Painted BufferedSeekBarState::_painted() const
{
    return Painted{shownFraction(), _window, _ranges, _drag.has_value()};
}

// The snapshot must be taken before the field is assigned, or both pictures would be equal and no
// repaint would follow.
void BufferedSeekBarState::_changed(const Painted& before)
{
    if (!(before == _painted()))
        Q_EMIT paintChanged();
}

void BufferedSeekBarState::setWindow(const CachedRange& window)
{
    if (window == _window)
        return;
    const Painted before = _painted();
    _window = window;
    Q_EMIT inputChanged();
    _changed(before);
}

void BufferedSeekBarState::setPosition(TimeSpan position)
{
    if (position == _position)
        return;
    const Painted before = _painted();
    _position = position;
    _changed(before);
}

void BufferedSeekBarState::setRanges(const QList<CachedRange>& ranges)
{
    if (ranges == _ranges)
        return;
    const Painted before = _painted();
    _ranges = ranges;
    _changed(before);
}

// Clamping shows only through a drag's target, so without a drag the bar is not repainted.
void BufferedSeekBarState::setClampToCache(bool clamp)
{
    if (clamp == _clamp)
        return;
    const Painted before = _painted();
    _clamp = clamp;
    Q_EMIT inputChanged();
    _changed(before);
}

void BufferedSeekBarState::update(double x, double width)
{
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (!(width > 0))
        return;
    const Painted before = _painted();
    _drag = std::isnan(x) ? 0.0 : std::clamp(x / width, 0.0, 1.0);
    _changed(before);
    const TimeSpan t = target(*_drag);
    Q_EMIT scrubbed(t);
    Q_EMIT scrubbedMs(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
}

// The order is fixed: the thumb returns to the position, listeners hear that the scrub is over,
// then the seek is asked for. Without a drag the scrub end is still sent but no seek follows.
void BufferedSeekBarState::end()
{
    const std::optional<double> last = _drag;
    const Painted before = _painted();
    _drag.reset();
    _changed(before);
    Q_EMIT scrubbed(std::nullopt);
    Q_EMIT scrubbedMs(-1);
    if (!last)
        return;
    // Worked out after the signals, so it uses the window, ranges and clamping in force now.
    const TimeSpan t = target(*last);
    Q_EMIT seekRequested(t);
    Q_EMIT seekRequestedMs(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
}

void BufferedSeekBarState::setWindowMs(qint64 startMs, qint64 endMs)
{
    setWindow(CachedRange{std::chrono::milliseconds(startMs), std::chrono::milliseconds(endMs)});
}

void BufferedSeekBarState::setPositionMs(qint64 ms)
{
    setPosition(std::chrono::milliseconds(ms));
}

// Pairs of any other size are skipped, while a map without one of its keys reads that end as 0.
// The list replaces the earlier ranges as a whole.
void BufferedSeekBarState::setRangesMs(const QVariantList& ranges)
{
    QList<CachedRange> out;
    for (const QVariant& v : ranges) {
        qint64 s = 0, e = 0;
        if (v.typeId() == QMetaType::QVariantMap) {
            const QVariantMap m = v.toMap();
            s = m.value(QStringLiteral("start")).toLongLong();
            e = m.value(QStringLiteral("end")).toLongLong();
        } else {
            const QVariantList l = v.toList();
            if (l.size() != 2)
                continue;
            s = l[0].toLongLong();
            e = l[1].toLongLong();
        }
        out << CachedRange{std::chrono::milliseconds(s), std::chrono::milliseconds(e)};
    }
    setRanges(out);
}

} // namespace tavrin
