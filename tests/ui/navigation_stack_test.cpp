/*
 * Checks a stack of pages over a root that is not counted: at depth 0 the root shows and pop
 * returns false. A page pushed with pushForResult has a waiter, which gets the value given to
 * finish, or an invalid QVariant when the page leaves without one or the stack is destroyed. The
 * tests turn the event loop until the answer is there.
 */
#include "ui/navigation_stack.h"

#include "async_test.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {
const QUrl kPicker(QStringLiteral("qrc:/picker.qml"));
const QUrl kPage(QStringLiteral("qrc:/page.qml"));
} // namespace

TEST(NavigationStack, PushPopAndPopToRoot)
{
    NavigationStack stack;
    QSignalSpy pushed(&stack, &NavigationStack::pushed);
    QSignalSpy popped(&stack, &NavigationStack::popped);
    EXPECT_FALSE(stack.pop()) << "the root cannot be left";
    stack.push(kPage, {{QStringLiteral("id"), 7}});
    stack.push(kPicker);
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.top(), kPicker);
    ASSERT_EQ(pushed.count(), 2);
    EXPECT_EQ(pushed.at(0).at(1).toMap().value(QStringLiteral("id")).toInt(), 7);
    EXPECT_TRUE(stack.pop());
    EXPECT_EQ(stack.top(), kPage);
    stack.push(kPicker);
    stack.popToRoot();
    EXPECT_EQ(stack.depth(), 0);
    // The refused pop at the root emits nothing, so the two signals are the pop of the picker and
    // popToRoot. The latter carries 2, the pages it took off: kPage and the second picker.
    ASSERT_EQ(popped.count(), 2);
    EXPECT_EQ(popped.at(1).at(0).toInt(), 2) << "one signal takes the view to its root";
}

TEST(NavigationStack, APushedPageAnswersItsWaiter)
{
    NavigationStack stack;
    auto answer = launch(stack.pushForResult(kPicker));
    ASSERT_TRUE(spinUntil([&] { return stack.depth() == 1; }));
    EXPECT_FALSE(answer->has_value());
    stack.finish(QStringLiteral("de"));
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(answer->value().toString(), QStringLiteral("de"));
    EXPECT_EQ(stack.depth(), 0);
}

TEST(NavigationStack, LeavingWithoutAnAnswerGivesNull)
{
    const struct {
        const char* how;
        std::function<void(NavigationStack&)> leave;
    } cases[] = {
        {"back", [](NavigationStack& s) { s.pop(); }},
        {"to the root", [](NavigationStack& s) { s.popToRoot(); }},
    };
    for (const auto& c : cases) {
        NavigationStack stack;
        auto answer = launch(stack.pushForResult(kPicker));
        // A page on top of the picker: leaving to the root also answers the picker.
        stack.push(kPage);
        // Takes kPage off first, so that the pop in leave removes the picker itself. In the other
        // case both pages go in one step.
        if (std::string(c.how) == "back")
            stack.pop();
        c.leave(stack);
        ASSERT_TRUE(spinUntil([&] { return answer->has_value(); })) << c.how;
        // The outer value says that the waiter was resumed, the invalid QVariant inside it that
        // there was no answer.
        EXPECT_FALSE(answer->value().isValid()) << c.how;
    }
}

TEST(NavigationStack, AWaiterOutlivesTheStack)
{
    auto stack = std::make_unique<NavigationStack>();
    auto answer = launch(stack->pushForResult(kPicker));
    // The stack goes while the picker is still unanswered; its waiter must be resumed, not left
    // hanging.
    stack.reset();
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    EXPECT_FALSE(answer->value().isValid());
}
