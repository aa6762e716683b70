#pragma once
// The one way the app starts work that nobody awaits: the task runs on, and whatever escapes it
// is logged under "zone" instead of being lost with the task.

#include <QCoro/QCoroTask>

namespace tavrin {

void runDetached(QCoro::Task<void> task);

} // namespace tavrin
