// The shared result: every waiter gets the work's outcome, its value or what it threw.
#include "async_test.h"
#include "core/async.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// What one waiter saw: the value, or the text of the exception it got.
struct Seen {
    std::optional<int> value;
    std::optional<QString> thrown;
    bool ended() const { return value || thrown; }
};

QCoro::Task<void> watch(SharedResult<int> shared, std::shared_ptr<Seen> seen)
{
    try {
        QCoro::Task<int> result = shared.result();
        seen->value = co_await std::move(result);
    } catch (const std::exception& e) {
        seen->thrown = QString::fromUtf8(e.what());
    }
}

QCoro::Task<int> work(OneShot gate, bool fails)
{
    co_await gate;
    if (fails)
        throw std::runtime_error("the list is broken");
    co_return 7;
}

TEST(SharedResultTest, EveryWaiterGetsTheValueOrWhatTheWorkThrew)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "throws" : "succeeds");
        OneShot gate;
        const auto shared = SharedResult<int>::start(work(gate, fails));
        std::vector<std::shared_ptr<Seen>> early{std::make_shared<Seen>(), std::make_shared<Seen>()};
        for (const auto& seen : early)
            watch(shared, seen);
        EXPECT_FALSE(shared.isDone());

        gate.complete();
        ASSERT_TRUE(spinUntil([&] { return shared.isDone() && early[0]->ended() && early[1]->ended(); }));
        // A waiter that comes after the end gets the same outcome.
        auto late = std::make_shared<Seen>();
        watch(shared, late);
        ASSERT_TRUE(spinUntil([&] { return late->ended(); }));

        for (const auto& seen : {early[0], early[1], late}) {
            if (fails) {
                EXPECT_FALSE(seen->value);
                EXPECT_EQ(seen->thrown, QStringLiteral("the list is broken"));
            } else {
                EXPECT_EQ(seen->value, 7);
                EXPECT_FALSE(seen->thrown);
            }
        }
    }
}

} // namespace
