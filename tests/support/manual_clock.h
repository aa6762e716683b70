#pragma once
// A clock that tests move by hand: advance() fires due timers in time order and lets the event
// loop run between them, so coroutines woken by one timer can schedule the next.

#include "core/clock.h"

#include <QDateTime>
#include <map>

namespace tavrin::test {

class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 startUs = 1'700'000'000'000'000LL) : _now(startUs) {}

    qint64 nowUs() const override { return _now; }
    TimerId schedule(qint64 ms, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    void setNowUs(qint64 us) { _now = us; }
    // Moves time forward by ms, firing every timer that falls due on the way.
    void advance(qint64 ms);
    // Lets queued work run without moving time.
    void settle();
    int pendingTimers() const { return int(_timers.size()); }
    // Milliseconds until the next timer, or -1 when none is pending.
    qint64 nextDueInMs() const;

private:
    qint64 _now;
    TimerId _next = 0;
    std::multimap<qint64, std::pair<TimerId, std::function<void()>>> _timers; // due time in us
};

} // namespace tavrin::test
