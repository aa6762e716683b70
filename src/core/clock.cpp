#include "core/clock.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <limits>

namespace tavrin {
namespace {

class SystemClock final : public Clock {
public:
    qint64 nowUs() const override
    {
        // Wall-clock time in microseconds (QDateTime has only milliseconds). It is not monotonic:
        // it jumps when the system time is set, so durations measured with it can be off.
        const auto wall = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::microseconds>(wall).count();
    }

    TimerId schedule(qint64 ms, std::function<void()> callback) override
    {
        const TimerId id = ++_next;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        _timers.insert(id, timer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, cb = std::move(callback)]() {
            _timers.remove(id);
            timer->deleteLater();
            cb();
        });
        timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
        return id;
    }

    void cancel(TimerId id) override
    {
        if (auto* t = _timers.take(id)) {
            t->stop();
            t->deleteLater();
        }
    }

private:
    TimerId _next = 0;
    QHash<TimerId, QTimer*> _timers;
};

} // namespace

Clock& systemClock()
{
    static SystemClock* clock = new SystemClock(); // never destroyed: timers may outlive statics
    return *clock;
}

Clock& ClockRef::get() const
{
    Clock* clock = alive();
    return clock ? *clock : systemClock();
}

} // namespace tavrin
