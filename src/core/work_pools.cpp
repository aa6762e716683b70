#include "core/work_pools.h"

#include <QVariant>

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin {

namespace {
const char* const kBelow = "tavrinBelow";
} // namespace

void runBelowInterface(Below how)
{
    thread_local bool below = false;
    if (below)
        return;
    below = true;
#ifdef Q_OS_LINUX
    // A thread's own nice value: Linux keeps one per thread.
    setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), int(how)); // best effort
#else
    (void)how;
#endif
}

QThreadPool* newBackgroundPool(int maxThreads, Below how)
{
    auto* p = new QThreadPool;
    p->setProperty(kBelow, int(how));
    p->setMaxThreadCount(maxThreads);
    return p;
}

std::optional<Below> belowOf(const QThreadPool& pool)
{
    const QVariant how = pool.property(kBelow);
    return how.isValid() ? std::optional<Below>(Below(how.toInt())) : std::nullopt;
}

// Never destroyed, so that work still running at exit cannot hold it up.
QThreadPool& listPool()
{
    // The three lists may be read at once, with the keys of one that has arrived.
    static QThreadPool* pool = newBackgroundPool(std::max(4, QThread::idealThreadCount() / 2), Below::launch);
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
