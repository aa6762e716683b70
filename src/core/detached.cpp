#include "core/detached.h"

#include "core/failure.h"
#include "core/log.h"

namespace tavrin {
namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const Failure& failure) {
        log().error(QStringLiteral("zone"), failure.toString(), failure.stackTrace);
    } catch (const std::exception& e) {
        log().error(QStringLiteral("zone"), QString::fromUtf8(e.what()));
    } catch (...) {
        log().error(QStringLiteral("zone"), QStringLiteral("an unknown error escaped a task"));
    }
}

} // namespace

void runDetached(QCoro::Task<void> task)
{
    // A Task that goes out of scope detaches its coroutine, which runs to its end.
    guarded(std::move(task));
}

} // namespace tavrin
