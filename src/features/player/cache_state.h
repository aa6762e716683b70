#pragma once
// Plain values shared by the playback controller and the seek bar: what libmpv holds of the stream
// (the spans that can be sought without a new request), how fast data arrives against real time,
// and a seek the user asked for that the player may not have reached yet.

#include <QList>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>
#include <utility>

namespace tavrin {

using TimeSpan = std::chrono::microseconds;

struct CachedRange {
    TimeSpan start{0};
    TimeSpan end{0};

    TimeSpan length() const { return end - start; }
    bool operator==(const CachedRange& o) const { return start == o.start && end == o.end; }
    // "0..5000ms"
    QString toString() const;
};

size_t qHash(const CachedRange& range, size_t seed = 0) noexcept;

struct CacheState {
    QList<CachedRange> ranges; // sorted by start
    std::optional<TimeSpan> cacheEnd;

    // libmpv's "demuxer-cache-state" as JSON text; none for anything that is not a JSON object.
    static std::optional<CacheState> parse(const QString& text);

    std::optional<CachedRange> window() const;
    std::optional<CachedRange> rangeAt(TimeSpan t) const;
    TimeSpan clampToCache(TimeSpan t) const;
};

class FeedRate {
public:
    static constexpr std::chrono::seconds minSpan{6};
    static constexpr std::chrono::seconds maxAge{12};

    // time: wall-clock microseconds since the epoch.
    void add(qint64 timeUs, TimeSpan cacheEnd);
    void clear() { _samples.clear(); }
    // Cache-end growth over wall-clock time; 1 means data arrives as fast as it plays.
    std::optional<double> ratio() const;
    const QList<std::pair<qint64, TimeSpan>>& samples() const { return _samples; }

private:
    QList<std::pair<qint64, TimeSpan>> _samples; // oldest first
};

struct PendingSeek {
    TimeSpan target{0};
    qint64 askedAtUs = 0; // wall clock

    static constexpr std::chrono::seconds recentFor{4};
    static constexpr std::chrono::seconds closeEnough{2};

    bool isRecent(qint64 nowUs) const;
    // Where the bar shows the playhead: the target while the player is on its way there.
    TimeSpan display(TimeSpan position, qint64 nowUs) const;
};

} // namespace tavrin
