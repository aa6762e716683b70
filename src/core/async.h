#pragma once
// Small building blocks for coroutines on the UI thread's event loop: a one-shot signal that any
// number of coroutines can wait for, and a shared result that several waiters read (one download
// per key). Waiters are resumed from the event loop, never from inside complete().

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

inline void resumeLater(std::coroutine_handle<> h)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

struct OneShotState {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
};

class OneShot {
public:
    OneShot() : _s(std::make_shared<State>()) {}

    void complete()
    {
        if (_s->done)
            return;
        _s->done = true;
        auto waiters = std::move(_s->waiters);
        for (auto h : waiters)
            resumeLater(h);
    }
    bool isDone() const { return _s->done; }
    bool operator==(const OneShot& o) const { return _s == o._s; }

    struct Awaiter {
        std::shared_ptr<struct OneShotState> s;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() const { return Awaiter{_s}; }

private:
    using State = OneShotState;
    std::shared_ptr<State> _s;
};

inline bool OneShot::Awaiter::await_ready() const noexcept { return s->done; }
inline void OneShot::Awaiter::await_suspend(std::coroutine_handle<> h) { s->waiters.push_back(h); }

// The outcome of one piece of work that several callers wait for. When the work throws, every
// waiter gets that exception, so none of them waits for ever.
template <class T> class SharedResult {
public:
    SharedResult() : _s(std::make_shared<State>()) {}

    // Runs the task to its end and keeps its value for every waiter.
    static SharedResult start(QCoro::Task<T> task)
    {
        SharedResult r;
        _run(r._s, std::move(task));
        return r;
    }

    bool isDone() const { return _s->done.isDone(); }
    QCoro::Task<T> result() const
    {
        auto s = _s;
        co_await s->done;
        if (s->error)
            std::rethrow_exception(s->error);
        // A copy of its own for each waiter: returning the stored value itself would move it
        // out, and every later waiter would get an empty one.
        T copy = *s->value;
        co_return copy;
    }

private:
    struct State {
        OneShot done;
        std::optional<T> value;
        std::exception_ptr error;
    };
    static QCoro::Task<void> _run(std::shared_ptr<State> s, QCoro::Task<T> task)
    {
        try {
            T value = co_await std::move(task);
            s->value.emplace(std::move(value));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done.complete();
    }
    std::shared_ptr<State> _s;
};

} // namespace tavrin
