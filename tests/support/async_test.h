#pragma once
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin::test {

// Runs a task to its end on the event loop and gives its value.
// (QCoro::waitFor wants default-constructible values; Result has no empty state.)
template <class T> T await(QCoro::Task<T>&& task)
{
    std::optional<T> out;
    auto run = [](QCoro::Task<T> t, std::optional<T>* o) -> QCoro::Task<void> { o->emplace(co_await std::move(t)); };
    QCoro::waitFor(run(std::move(task), &out));
    return std::move(*out);
}
inline void await(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

// Runs a task without waiting for it; the slot fills when it ends.
template <class T> QCoro::Task<void> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    T value = co_await std::move(task);
    out->emplace(std::move(value));
}
template <class T> std::shared_ptr<std::optional<T>> launch(QCoro::Task<T>&& task)
{
    auto out = std::make_shared<std::optional<T>>();
    storeResult(std::move(task), out);
    return out;
}

// Runs the event loop until cond holds or the (real) time bound passes; true when it held.
inline bool spinUntil(const std::function<bool()>& cond, int boundMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace tavrin::test
