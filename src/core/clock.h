#pragma once
// Every "now" and every delay of the system goes through a Clock, so that tests of retries,
// freshness, debounces and reconnects advance time by hand instead of waiting.

#include <QtGlobal>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace tavrin {

class Clock {
public:
    using TimerId = quint64;

    Clock() : _cell(std::make_shared<Cell>(Cell{this})) {}
    // A copy is another clock, with a life of its own.
    Clock(const Clock&) : Clock() {}
    Clock& operator=(const Clock&) { return *this; }
    virtual ~Clock() { _cell->clock = nullptr; }
    // Microseconds since the Unix epoch.
    virtual qint64 nowUs() const = 0;
    qint64 nowMs() const { return nowUs() / 1000; }
    // Calls callback once, after at least ms milliseconds, on the thread's event loop.
    virtual TimerId schedule(qint64 ms, std::function<void()> callback) = 0;
    // Cancelling an unknown or already fired timer does nothing.
    virtual void cancel(TimerId id) = 0;

    // co_await clock.sleep(ms): resumes the coroutine after ms milliseconds.
    struct SleepAwaiter {
        Clock& clock;
        qint64 ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { clock.schedule(ms, [h] { h.resume(); }); }
        void await_resume() const noexcept {}
    };
    SleepAwaiter sleep(qint64 ms) { return SleepAwaiter{*this, ms}; }

private:
    friend class ClockRef;
    struct Cell {
        Clock* clock;
    };
    std::shared_ptr<Cell> _cell; // cleared when the clock goes
};

// The real clock: QDateTime for now, QTimer for delays.
Clock& systemClock();

// A clock held by something that may outlive it: a store or a client kept alive by its own
// running work, or a timer of theirs. The real clock lives for the whole run; a clock a test made
// may be gone while such work still ends, and then the real one stands in for it.
class ClockRef {
public:
    ClockRef() = default;
    ClockRef(Clock& clock) : _cell(clock._cell) {}
    // The clock, or null once it is gone.
    Clock* alive() const { return _cell ? _cell->clock : nullptr; }
    // The clock, or the system clock once it is gone.
    Clock& get() const;

private:
    std::shared_ptr<Clock::Cell> _cell;
};

// A timer that cancels itself when destroyed; used for time-outs owned by an object.
class ScopedTimer {
public:
    ScopedTimer() = default;
    ScopedTimer(Clock& clock, qint64 ms, std::function<void()> cb) : _clock(clock), _id(clock.schedule(ms, std::move(cb))) {}
    // On a clock that is gone, no timer.
    ScopedTimer(const ClockRef& clock, qint64 ms, std::function<void()> cb)
    {
        if (Clock* c = clock.alive()) {
            _id = c->schedule(ms, std::move(cb));
            _clock = clock;
        }
    }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ScopedTimer(ScopedTimer&& o) noexcept : _clock(std::exchange(o._clock, ClockRef())), _id(o._id) {}
    ScopedTimer& operator=(ScopedTimer&& o) noexcept
    {
        if (this != &o) { cancel(); _clock = std::exchange(o._clock, ClockRef()); _id = o._id; }
        return *this;
    }
    ~ScopedTimer() { cancel(); }
    // A clock that is gone took its timers with it.
    void cancel()
    {
        if (Clock* clock = std::exchange(_clock, ClockRef()).alive())
            clock->cancel(_id);
    }

private:
    ClockRef _clock;
    Clock::TimerId _id = 0;
};

} // namespace tavrin
