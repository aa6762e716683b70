// The in-process registry of named channels between the host and the app library.
#include "core/native_channels.h"

#include "async_test.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

TEST(NativeChannelsTest, RoutesCallsByNameAndKeepsTheRegistrationOrder)
{
    NativeChannels channels;
    channels.registerChannel("a", [](const QString& method, const QVariant& args, ChannelResponder respond) {
        respond(ChannelReply::success(method + ":" + args.toString()));
    });
    channels.registerChannel("b", [](const QString&, const QVariant&, ChannelResponder respond) { respond(ChannelReply::notImplemented()); });
    // The second registration of "a" replaces its handler but keeps its place: the names stay a, b
    // and do not become b, a.
    channels.registerChannel("a", [](const QString& method, const QVariant&, ChannelResponder respond) {
        respond(ChannelReply::success("again " + method));
    });
    EXPECT_EQ(channels.names(), (QStringList{"a", "b"}));

    const ChannelReply a = await(channels.invoke("a", "go", 1));
    EXPECT_TRUE(a.isSuccess());
    EXPECT_EQ(a.value.toString(), "again go");
    EXPECT_TRUE(await(channels.invoke("b", "go")).isNotImplemented());

    // An unknown name gets an error reply with a code of its own, not the notImplemented that a
    // registered channel may give.
    const ChannelReply missing = await(channels.invoke("c", "go"));
    EXPECT_EQ(missing.kind, ChannelReply::Kind::error);
    EXPECT_EQ(missing.errorCode, "missingChannel");
}

TEST(NativeChannelsTest, AnswersLaterOnceAndNeverHangsOnADroppedResponder)
{
    NativeChannels channels;
    channels.registerChannel("later", [](const QString&, const QVariant&, ChannelResponder respond) {
        // The handler returns before it answers. The copy of the responder in the lambda keeps the
        // call open until the event loop fires the timer.
        QTimer::singleShot(0, [respond] {
            respond(ChannelReply::success(7));
            respond(ChannelReply::success(8)); // only the first answer counts
        });
    });
    // The responder is dropped unanswered when the handler returns; that ends the call with
    // noAnswer, so the caller does not wait for good.
    channels.registerChannel("silent", [](const QString&, const QVariant&, ChannelResponder) {});
    // The exception does not reach the caller: it becomes an error reply whose message is the text
    // of what().
    channels.registerChannel("throws", [](const QString&, const QVariant&, ChannelResponder) { throw std::runtime_error("bad"); });

    EXPECT_EQ(await(channels.invoke("later", "x")).value.toInt(), 7);
    const ChannelReply silent = await(channels.invoke("silent", "x"));
    EXPECT_EQ(silent.errorCode, "noAnswer");
    const ChannelReply thrown = await(channels.invoke("throws", "x"));
    EXPECT_EQ(thrown.errorCode, "exception");
    EXPECT_EQ(thrown.errorMessage, "bad");
}

} // namespace
