#pragma once
// The thread pools of the app's background work, each kept to its own kind of work so that one
// kind never queues behind another: a list read that a screen waits for must not wait for
// pictures being decoded or documents being written on the shared pool. Guides are read on
// their own pool (xmltv_feed.cpp), everything else on Qt's shared one.
//
// The heavy pools run below the interface thread: on a machine with one core free (or none) the
// kernel gives the interface thread the core whenever it wakes, and the workers the time it
// leaves, so a list or a guide loading never holds up a frame. Qt's thread priorities do not do
// that on Linux (every priority but "idle" maps to the same class, and the idle class starves the
// work outright whenever another program keeps the core busy), so the threads take a nice value
// instead. A modest one: well below, the idle class or nice 10, another program keeping the core
// busy left a launch's list read a tenth of the core or less (seconds to the first rows). The
// list pool, which a launch waits for, gives way least; everything else a little more.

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

// How far below the interface thread: a nice value, so that the core is shared by weight (an
// ordinary thread 1024, nice 2 655, nice 5 335) rather than handed over whole.
enum class Below { launch = 2, work = 5 };

// Puts the calling thread below the interface thread, for good: every task of the heavy pools
// and every thread of their own that such work starts calls it first. Never on the interface
// thread.
void runBelowInterface(Below how = Below::work);
// A pool for work below the interface thread (its tasks call runBelowInterface; runOn does).
QThreadPool* newBackgroundPool(int maxThreads, Below how = Below::work);
// How far the pool's tasks run below the interface thread; none for any other pool.
std::optional<Below> belowOf(const QThreadPool& pool);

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
    const std::optional<Below> below = belowOf(pool);
    QFuture<void> done = QtConcurrent::run(&pool, [slot, below, f = std::move(f)]() mutable {
        if (below)
            runBelowInterface(*below);
        slot->emplace(f());
    });
    co_await done;
    done.waitForFinished(); // rethrows
    if (!*slot)
        throw std::runtime_error("the worker gave no result");
    co_return std::move(**slot);
}

template <class T> inline constexpr bool isStdVector = false;
template <class T, class A> inline constexpr bool isStdVector<std::vector<T, A>> = true;

// Freeing what the interface thread lets go, below it.
QThreadPool& releasePool();

// Lets a large value go on a worker: freeing 100,000 items takes tens of milliseconds.
template <class T> void releaseOffThread(T&& value)
{
    releasePool().start([held = new std::decay_t<T>(std::move(value))] {
        runBelowInterface();
        delete held;
    });
}

} // namespace tavrin
