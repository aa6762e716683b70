/*
 * Keeps the list of open pages and settles the waiters of those pushed for a result. finish, pop
 * and popToRoot all end in _leave, which takes pages off the top, completes their answers and then
 * emits popped once for the whole batch.
 */
#include "ui/navigation_stack.h"

namespace tavrin {

NavigationStack::~NavigationStack()
{
    // Nobody is left to answer: waiters resume with null.
    for (Entry& entry : _pages) {
        if (entry.answer)
            entry.answer->done.complete();
    }
}

void NavigationStack::push(const QUrl& page, const QVariantMap& properties)
{
    _pages.append(Entry{page, nullptr});
    Q_EMIT pushed(page, properties);
    Q_EMIT depthChanged();
}

QCoro::Task<QVariant> NavigationStack::pushForResult(QUrl page, QVariantMap properties)
{
    // Shared by the entry and this coroutine, as the entry is removed before the waiter reads the
    // value.
    auto answer = std::make_shared<Answer>();
    _pages.append(Entry{page, answer});
    Q_EMIT pushed(page, properties);
    Q_EMIT depthChanged();
    // The answer outlives the stack: a waiter never touches the stack after the wait.
    co_await answer->done;
    co_return answer->value.value_or(QVariant());
}

void NavigationStack::finish(const QVariant& result)
{
    if (!_pages.isEmpty())
        _leave(1, result);
}

bool NavigationStack::pop()
{
    if (_pages.isEmpty())
        return false;
    _leave(1, QVariant());
    return true;
}

void NavigationStack::popToRoot()
{
    if (!_pages.isEmpty())
        _leave(int(_pages.size()), QVariant());
}

void NavigationStack::_leave(int count, const QVariant& topResult)
{
    for (int i = 0; i < count; ++i) {
        Entry entry = _pages.takeLast();
        if (entry.answer) {
            // Only the top page gets the result; for pages below it, or with an invalid result,
            // value stays unset, which the waiter reads as null.
            if (i == 0 && topResult.isValid())
                entry.answer->value = topResult;
            entry.answer->done.complete();
        }
    }
    Q_EMIT popped(count);
    Q_EMIT depthChanged();
}

} // namespace tavrin
