#pragma once
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace tavrin::test {

// Runs a task to its end on the event loop and gives its value.
// (QCoro::waitFor wants default-constructible values; Result has no empty state.)
template <class T> T await(QCoro::Task<T>&& task)
{
    std::optional<T> out;
    auto run = [](QCoro::Task<T> t, std::optional<T>* o) -> QCoro::Task<void> { o->emplace(co_await std::move(t)); };
    QCoro::waitFor(run(std::move(task), &out));
    return std::move(*out);
}
inline void await(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

// Runs a task without waiting for it; the slot fills when it ends.
template <class T> QCoro::Task<void> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    T value = co_await std::move(task);
    out->emplace(std::move(value));
}
template <class T> std::shared_ptr<std::optional<T>> launch(QCoro::Task<T>&& task)
{
    auto out = std::make_shared<std::optional<T>>();
    storeResult(std::move(task), out);
    return out;
}

// How long a test waits for a condition before it gives up. CI runs on two busy cores, where
// libmpv, the loopback servers and Xvfb can be starved for many seconds; a healthy run never waits
// this long, because every wait ends as soon as its condition holds.
inline constexpr int kPatienceMs = 60000;

// What a wait says when it times out: what it waited for and the state it saw. Made from a text,
// or from a function giving one (std::string or QString), which is asked only at the time-out.
class Describe {
public:
    Describe() = default;
    Describe(const char* text) : Describe(std::string(text)) {}
    Describe(std::string text) : _describe([t = std::move(text)] { return t; }) {}
    Describe(const QString& text) : Describe(text.toStdString()) {}
    template <class F, class = std::enable_if_t<std::is_invocable_v<const F&> && !std::is_same_v<std::decay_t<F>, Describe>>>
    Describe(F describe) : _describe([f = std::move(describe)] { return toText(f()); })
    {
    }
    std::string operator()() const { return _describe ? _describe() : std::string(); }

private:
    template <class T> static std::string toText(const T& value)
    {
        if constexpr (std::is_convertible_v<const T&, std::string>)
            return std::string(value);
        else
            return QString(value).toStdString();
    }
    std::function<std::string()> _describe;
};

// Runs the event loop until cond holds or the (real) time bound passes. True when it held; else a
// failure that says how long it waited and, when described, what for and what it saw:
//   ASSERT_TRUE(spinUntil([&] { return player.playing(); }, [&] { return "playing; " + seen(player); }));
inline ::testing::AssertionResult spinUntil(const std::function<bool()>& cond, int boundMs = kPatienceMs,
                                            const Describe& describe = {})
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > boundMs) {
            const std::string seen = describe();
            return ::testing::AssertionFailure() << "waited " << t.elapsed() << " ms" << (seen.empty() ? "" : " for ") << seen;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult spinUntil(const std::function<bool()>& cond, const Describe& describe)
{
    return spinUntil(cond, kPatienceMs, describe);
}

} // namespace tavrin::test
