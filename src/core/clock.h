#pragma once
// Every "now" and every delay of the system goes through a Clock, so that tests of retries,
// freshness, debounces and reconnects advance time by hand instead of waiting.

#include <QtGlobal>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavrin {

class Clock {
public:
    using TimerId = quint64;

    virtual ~Clock() = default;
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
};

// The real clock: QDateTime for now, QTimer for delays.
Clock& systemClock();

// A timer that cancels itself when destroyed; used for time-outs owned by an object.
class ScopedTimer {
public:
    ScopedTimer() = default;
    ScopedTimer(Clock& clock, qint64 ms, std::function<void()> cb) : _clock(&clock), _id(clock.schedule(ms, std::move(cb))) {}
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ScopedTimer(ScopedTimer&& o) noexcept : _clock(o._clock), _id(o._id) { o._clock = nullptr; }
    ScopedTimer& operator=(ScopedTimer&& o) noexcept
    {
        if (this != &o) { cancel(); _clock = o._clock; _id = o._id; o._clock = nullptr; }
        return *this;
    }
    ~ScopedTimer() { cancel(); }
    void cancel()
    {
        if (_clock) _clock->cancel(_id);
        _clock = nullptr;
    }

private:
    Clock* _clock = nullptr;
    Clock::TimerId _id = 0;
};

} // namespace tavrin
