/*
 * Keeps timers ordered by due time in microseconds and runs their callbacks only inside advance(),
 * on the caller's thread.
 */
#include "manual_clock.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace tavrin::test {

Clock::TimerId ManualClock::schedule(qint64 ms, std::function<void()> callback)
{
    const TimerId id = ++_next;
    // A negative delay counts as zero, and even then the callback waits for the next advance().
    _timers.emplace(_now + qMax<qint64>(0, ms) * 1000, std::make_pair(id, std::move(callback)));
    return id;
}

void ManualClock::cancel(TimerId id)
{
    for (auto it = _timers.begin(); it != _timers.end(); ++it)
        if (it->second.first == id) {
            _timers.erase(it);
            return;
        }
}

void ManualClock::settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = _now + ms * 1000;
    settle();
    // The first timer is looked up afresh each round, so one scheduled by a callback can still
    // fire in this call: in advance(100), a 30 ms timer that schedules 50 ms more fires that one
    // at 80.
    while (!_timers.empty() && _timers.begin()->first <= target) {
        auto it = _timers.begin();
        // setNowUs() may have moved time past the due time; time must not step back here.
        _now = qMax(_now, it->first);
        // Taken out and erased before the call, because the callback may itself schedule or cancel
        // timers.
        auto cb = std::move(it->second.second);
        _timers.erase(it);
        cb();
        settle();
    }
    _now = target;
    settle();
}

qint64 ManualClock::nextDueInMs() const
{
    if (_timers.empty())
        return -1;
    return (_timers.begin()->first - _now) / 1000;
}

} // namespace tavrin::test
