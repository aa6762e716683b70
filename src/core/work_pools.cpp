#include "core/work_pools.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin {

namespace {
const char* const kBackground = "tavrin-background";
// Weight 110 against an ordinary thread's 1024.
constexpr int kNice = 10;
} // namespace

void runBelowInterface()
{
    thread_local bool below = false;
    if (below)
        return;
    below = true;
#ifdef Q_OS_LINUX
    // A thread's own nice value: Linux keeps one per thread.
    setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), kNice); // best effort
#endif
}

QThreadPool* newBackgroundPool(int maxThreads)
{
    auto* p = new QThreadPool;
    p->setObjectName(QString::fromLatin1(kBackground));
    p->setMaxThreadCount(maxThreads);
    return p;
}

bool isBackgroundPool(const QThreadPool& pool) { return pool.objectName() == QLatin1String(kBackground); }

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
