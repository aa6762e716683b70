#include "core/work_pools.h"

#include <algorithm>

namespace tavrin {

// Never destroyed, so that work still running at exit cannot hold it up.
QThreadPool& listPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // The three lists may be read at once, with the keys of one that has arrived.
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount() / 2));
        return p;
    }();
    return *pool;
}

QThreadPool& artworkPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

} // namespace tavrin
