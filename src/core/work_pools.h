#pragma once
// The thread pools of the app's background work, each kept to its own kind of work so that one
// kind never queues behind another: a list read that a screen waits for must not wait for
// pictures being decoded or documents being written on the shared pool. Guides are read on
// their own pool (xmltv_feed.cpp), everything else on Qt's shared one.

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace tavrin {

// List reads and the keys of a loaded list: what stands between a launch and the first rows.
QThreadPool& listPool();
// Decoding and scaling pictures: at low priority, and never more than half the cores.
QThreadPool& artworkPool();

// Runs f on the pool and hands its result over by moving it: a QFuture's result is copied when
// it is awaited, which for a list of 100,000 items is work on the waiting (interface) thread.
// What f throws is thrown here.
template <class F> QCoro::Task<std::invoke_result_t<F>> runOn(QThreadPool& pool, F f)
{
    using R = std::invoke_result_t<F>;
    auto slot = std::make_shared<std::optional<R>>();
    QFuture<void> done = QtConcurrent::run(&pool, [slot, f = std::move(f)]() mutable { slot->emplace(f()); });
    co_await done;
    done.waitForFinished(); // rethrows
    if (!*slot)
        throw std::runtime_error("the worker gave no result");
    co_return std::move(**slot);
}

template <class T> inline constexpr bool isStdVector = false;
template <class T, class A> inline constexpr bool isStdVector<std::vector<T, A>> = true;

// Lets a large value go on a worker: freeing 100,000 items takes tens of milliseconds.
template <class T> void releaseOffThread(T&& value)
{
    QThreadPool::globalInstance()->start([held = new std::decay_t<T>(std::move(value))] { delete held; });
}

} // namespace tavrin
