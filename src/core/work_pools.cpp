#include "core/work_pools.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace tavrin {

void runBelowInterface()
{
#ifdef SCHED_IDLE
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param); // best effort
#endif
}

QThreadPool* newBackgroundPool(int maxThreads)
{
    auto* p = new QThreadPool;
    p->setMaxThreadCount(maxThreads);
    // Qt gives the idle class for this priority only.
    p->setThreadPriority(QThread::IdlePriority);
    return p;
}

// Never destroyed, so that work still running at exit cannot hold it up.
QThreadPool& listPool()
{
    // The three lists may be read at once, with the keys of one that has arrived.
    static QThreadPool* pool = newBackgroundPool(std::max(4, QThread::idealThreadCount() / 2));
    return *pool;
}

QThreadPool& artworkPool()
{
    static QThreadPool* pool = newBackgroundPool(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    return *pool;
}

QThreadPool& releasePool()
{
    static QThreadPool* pool = newBackgroundPool(2);
    return *pool;
}

} // namespace tavrin
