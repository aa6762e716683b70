#pragma once
// The one way the app starts work that nobody awaits: the task runs on, and whatever escapes it
// is logged under "zone" instead of being lost with the task.

#include <QCoro/QCoroTask>
#include <utility>

namespace tavrin {

void runDetached(QCoro::Task<void> task);

// Lets a task that reports its own failures run on unawaited (a screen's "…Later" actions): the
// task goes on by itself once its handle is dropped.
template <class T> void letRun(QCoro::Task<T>&& task)
{
    QCoro::Task<T> running = std::move(task);
    Q_UNUSED(running);
}

} // namespace tavrin
