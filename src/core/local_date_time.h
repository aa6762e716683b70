#pragma once
// A local date and time with microsecond resolution: the one time type of the system's own
// documents (log entries, cache stamps, profiles, downloads).

#include <QDateTime>
#include <QString>
#include <optional>

namespace tavrin {

class Clock;

class LocalDateTime {
public:
    constexpr LocalDateTime() = default;
    static constexpr LocalDateTime fromEpochUs(qint64 us) { LocalDateTime t; t._us = us; return t; }
    static constexpr LocalDateTime fromEpochMs(qint64 ms) { return fromEpochUs(ms * 1000); }
    static LocalDateTime fromQDateTime(const QDateTime& dt) { return fromEpochMs(dt.toMSecsSinceEpoch()); }
    static LocalDateTime now(const Clock& clock);

    constexpr qint64 epochUs() const { return _us; }
    constexpr qint64 epochMs() const { return _us >= 0 ? _us / 1000 : -((-_us + 999) / 1000); }
    QDateTime toQDateTime() const { return QDateTime::fromMSecsSinceEpoch(epochMs(), Qt::LocalTime); }

    // "2025-03-07T21:04:05.123", with three more digits of microseconds only when those are not
    // zero; local time, no zone designator.
    QString toIsoText() const;
    // Reads what toIsoText writes (and ISO-8601 local text with fewer fraction digits, or none)
    // as local time. A zone designator, if present, is honoured.
    static std::optional<LocalDateTime> parseLocal(const QString& text);

    constexpr auto operator<=>(const LocalDateTime&) const = default;
    constexpr LocalDateTime addMs(qint64 ms) const { return fromEpochUs(_us + ms * 1000); }
    constexpr qint64 msTo(const LocalDateTime& later) const { return (later._us - _us) / 1000; }

private:
    qint64 _us = 0;
};

} // namespace tavrin
