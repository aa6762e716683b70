#pragma once
// For benchmarks that run against the loopback test panel: the panel with its lists generated
// once before anything is timed, credentials kept in memory, and the event loop run until a task
// or a condition is done.

#include "data/store/secret_store.h"
#include "test_panel.h"

#include <QHash>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <functional>

namespace tavrin::bench {

// Credentials held in memory: the benchmarks time the catalogue, not the keyring.
class MemorySecrets final : public SecretStore {
public:
    QCoro::Task<Result<std::optional<Credentials>>> read(QString id) override
    {
        if (_items.contains(id))
            co_return Ok{std::optional<Credentials>(_items.value(id))};
        co_return Ok{std::optional<Credentials>()};
    }
    QCoro::Task<VoidResult> write(QString id, Credentials c) override
    {
        _items.insert(id, c);
        co_return ok();
    }
    QCoro::Task<void> remove(QString id) override
    {
        _items.remove(id);
        co_return;
    }

private:
    QHash<QString, Credentials> _items;
};

// The panel for the whole program; its lists are made on the first call.
inline tavrin::test::TestPanel& panelWith(int live, int movies, int series)
{
    using namespace tavrin::test;
    static TestPanel* p = [&] {
        auto* made = new TestPanel(PanelOptions{.user = QStringLiteral("u"), .password = QStringLiteral("p"),
                                                .live = live, .movies = movies, .series = series});
        made->listen();
        made->listJson(PanelList::live);
        made->listJson(PanelList::movies);
        made->listJson(PanelList::series);
        return made;
    }();
    return *p;
}

inline void runUntil(const std::function<bool()>& done, int waitMs = 20)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, waitMs);
}

template <class T> void runTask(QCoro::Task<T>&& task)
{
    bool finished = false;
    auto wrap = [](QCoro::Task<T> t, bool* f) -> QCoro::Task<void> {
        co_await std::move(t);
        *f = true;
    };
    QCoro::Task<void> running = wrap(std::move(task), &finished);
    runUntil([&] { return finished; });
}

} // namespace tavrin::bench
