/*
 * Converts between a count of microseconds since the epoch and ISO text. QDateTime supplies the
 * calendar and zone rules but stops at milliseconds, so both directions carry the finer digits
 * separately.
 */
#include "core/local_date_time.h"

#include "core/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace tavrin {

LocalDateTime LocalDateTime::now(const Clock& clock) { return fromEpochUs(clock.nowUs()); }

QString LocalDateTime::toIsoText() const
{
    const qint64 ms = epochMs();
    // epochMs() rounds down, which keeps this in range before 1970 too: -1 µs gives ms = -1 and
    // micros = 999.
    const int micros = int(_us - ms * 1000); // 0..999
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                      .arg(d.year(), 4, 10, QLatin1Char('0'))
                      .arg(d.month(), 2, 10, QLatin1Char('0'))
                      .arg(d.day(), 2, 10, QLatin1Char('0'))
                      .arg(t.hour(), 2, 10, QLatin1Char('0'))
                      .arg(t.minute(), 2, 10, QLatin1Char('0'))
                      .arg(t.second(), 2, 10, QLatin1Char('0'))
                      .arg(t.msec(), 3, 10, QLatin1Char('0'));
    if (micros != 0)
        out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return out;
}

std::optional<LocalDateTime> LocalDateTime::parseLocal(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Missing seconds count as 0. The pattern checks digits alone; isValid() below turns away
    // February 30 or 24:00.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QString frac = m.captured(7);
    qint64 fracUs = 0;
    if (!frac.isEmpty()) {
        // Pads or cuts to six digits, so "5" becomes 500000 µs and "123456789" becomes 123456.
        frac = frac.left(6).leftJustified(6, QLatin1Char('0'));
        fracUs = frac.toLongLong();
    }
    QDateTime dt;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        dt = QDateTime(date, time, Qt::LocalTime);
    } else if (zone == QLatin1String("Z")) {
        dt = QDateTime(date, time, QTimeZone::utc());
    } else {
        QString z = zone;
        z.remove(QLatin1Char(':'));
        const int sign = z.startsWith(QLatin1Char('-')) ? -1 : 1;
        // The sign covers hours and minutes alike: "-03:30" gives -(10800 + 1800) = -12600
        // seconds.
        const int offset = sign * (z.mid(1, 2).toInt() * 3600 + z.mid(3, 2).toInt() * 60);
        dt = QDateTime(date, time, QTimeZone(offset));
    }
    // An offset beyond what QTimeZone supports, such as +99:00, ends here.
    if (!dt.isValid())
        return std::nullopt;
    // dt holds whole seconds, so the fraction is added forwards, before 1970 as well.
    return fromEpochUs(dt.toMSecsSinceEpoch() * 1000 + fracUs);
}

} // namespace tavrin
