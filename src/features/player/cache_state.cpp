/*
 * Reads a JSON cache report into ranges sorted by start, and answers where a time lies among them
 * or which cached edge is nearest. FeedRate keeps recent samples of the cache end and compares its
 * growth with the wall clock. PendingSeek chooses between the reported position and the seek's
 * target while a seek is fresh. Times are held in microseconds throughout.
 */
#include "features/player/cache_state.h"

#include "core/json.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

qint64 wholeMs(TimeSpan t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); }

// Negative seconds become 0, and so does NaN, because max keeps its first argument when the
// comparison fails.
TimeSpan fromSeconds(double s) { return TimeSpan(qint64(std::llround(std::max(0.0, s) * 1'000'000.0))); }

std::optional<TimeSpan> maybeSeconds(std::optional<double> s)
{
    if (!s || !std::isfinite(*s))
        return std::nullopt;
    return fromSeconds(*s);
}

} // namespace

QString CachedRange::toString() const
{
    return QStringLiteral("%1..%2ms").arg(wholeMs(start)).arg(wholeMs(end));
}

size_t qHash(const CachedRange& range, size_t seed) noexcept
{
    return qHashMulti(seed, qint64(range.start.count()), qint64(range.end.count()));
}

// Unreadable text and JSON that is not an object give nothing, whereas one bad entry costs only
// itself.
std::optional<CacheState> CacheState::parse(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    std::optional<boost::json::value> value = parseJson(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!value || !value->is_object())
        return std::nullopt;
    const Json json(value->as_object());
    CacheState state;
    for (const Json& entry : json.objects("seekable-ranges")) {
        const std::optional<double> start = entry.decimal("start");
        const std::optional<double> end = entry.decimal("end");
        if (!start || !end)
            continue;
        const CachedRange range{fromSeconds(*start), fromSeconds(*end)};
        // Checked after the conversion, so a range from -5 to -1 seconds has become 0..0 and is
        // dropped.
        if (range.start < range.end)
            state.ranges << range;
    }
    // window() takes its start from the first range and its end from the last, so it relies on
    // this order.
    std::stable_sort(state.ranges.begin(), state.ranges.end(), [](const CachedRange& a, const CachedRange& b) { return a.start < b.start; });
    state.cacheEnd = maybeSeconds(json.decimal("cache-end"));
    return state;
}

// Spans the gaps as well: 0..20 s and 60..100 s give 0..100 s.
std::optional<CachedRange> CacheState::window() const
{
    if (ranges.isEmpty())
        return std::nullopt;
    return CachedRange{ranges.first().start, ranges.last().end};
}

// Both ends count as inside, so an edge returned by clampToCache() stays put when clamped again.
std::optional<CachedRange> CacheState::rangeAt(TimeSpan t) const
{
    for (const CachedRange& r : ranges)
        if (r.start <= t && t <= r.end)
            return r;
    return std::nullopt;
}

TimeSpan CacheState::clampToCache(TimeSpan t) const
{
    if (ranges.isEmpty() || rangeAt(t))
        return t;
    std::optional<TimeSpan> best;
    TimeSpan result = t;
    for (const CachedRange& r : ranges) {
        const bool before = t < r.start;
        const TimeSpan gap = before ? r.start - t : t - r.end;
        // The strict comparison lets the earlier range win a tie: at 40 s between 0..20 s and
        // 60..100 s the result is 20 s.
        if (!best || gap < *best) {
            best = gap;
            result = before ? r.start : r.end;
        }
    }
    return result;
}

void FeedRate::add(qint64 timeUs, TimeSpan cacheEnd)
{
    if (!_samples.isEmpty()) {
        // After a last end of 50 s, a new one below 49 s or above 80 s starts the measurement
        // afresh.
        const TimeSpan last = _samples.last().second;
        // A jump back or far ahead is a seek or a reconnect, not a measurement.
        if (cacheEnd < last - std::chrono::seconds(1) || cacheEnd > last + std::chrono::seconds(30))
            _samples.clear();
    }
    _samples.append({timeUs, cacheEnd});
    const qint64 maxAgeUs = std::chrono::duration_cast<std::chrono::microseconds>(maxAge).count();
    // Stopping at one sample keeps the one just added.
    while (_samples.size() >= 2 && timeUs - _samples.first().first > maxAgeUs)
        _samples.removeFirst();
}

// Growth of the cache end over elapsed wall time, oldest to newest sample: 4 s gained in 2 s is
// 2.0, and 1.0 means the cache grows at clock speed. Nothing is returned until the samples span
// minSpan.
std::optional<double> FeedRate::ratio() const
{
    if (_samples.size() < 2)
        return std::nullopt;
    const auto& oldest = _samples.first();
    const auto& newest = _samples.last();
    const qint64 wallMs = (newest.first - oldest.first) / 1000;
    if (newest.first - oldest.first < std::chrono::duration_cast<std::chrono::microseconds>(minSpan).count() || wallMs <= 0)
        return std::nullopt;
    const qint64 growthMs = wholeMs(newest.second) - wholeMs(oldest.second);
    // add() tolerates steps back of up to a second, so the total can shrink; that reads as no
    // growth.
    if (growthMs < 0)
        return 0.0;
    return double(growthMs) / double(wallMs);
}

bool PendingSeek::isRecent(qint64 nowUs) const
{
    return nowUs - askedAtUs < std::chrono::duration_cast<std::chrono::microseconds>(recentFor).count();
}

// Shows the target while a recent seek has not arrived, so the thumb does not jump back to the old
// position. Once the position is within closeEnough on either side, or the seek is no longer
// recent, the real position is shown.
TimeSpan PendingSeek::display(TimeSpan position, qint64 nowUs) const
{
    if (!isRecent(nowUs))
        return position;
    const TimeSpan distance = position > target ? position - target : target - position;
    return distance <= closeEnough ? position : target;
}

} // namespace tavrin
