// The accelerated-video question put to the host's video channel.
#include "features/player/video_support.h"

#include "async_test.h"
#include "core/log.h"
#include "core/native_channels.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Checks how VideoSupport turns the host's answer about accelerated OpenGL into a flag and a
// texture scale that last beyond one probe. The fixture installs its own channel table as the
// current one, answer() registers a reply there and probe() runs the question to its end. Flag and
// log carry over from test to test, so each test first sets the flag with a known answer and
// compares log counts with one taken shortly before. An empty text given to countEntries matches
// every message.
int countEntries(LogLevel level, const QString& tag, const QString& containing = {})
{
    int n = 0;
    for (const auto& e : log().entries())
        if (e.level == level && e.tag == tag && e.message.contains(containing))
            ++n;
    return n;
}

class VideoSupportTest : public ::testing::Test {
protected:
    void SetUp() override { NativeChannels::setCurrent(&channels); }
    void TearDown() override { NativeChannels::setCurrent(nullptr); }

    void answer(ChannelReply reply)
    {
        // The reply is captured by value because the handler runs later, in probe(), when the
        // parameter is gone. A second registration has to replace the first, as tests change the
        // answer midway.
        channels.registerChannel(channels::video, [reply](const QString& method, const QVariant&, ChannelResponder respond) {
            respond(method == "acceleratedGl" ? reply : ChannelReply::notImplemented());
        });
    }
    void probe() { await(VideoSupport::probe()); }

    NativeChannels channels;
};

TEST_F(VideoSupportTest, AFalseAnswerWarnsOnceAndHalvesTheTextureScale)
{
    answer(ChannelReply::success(false));
    const int before = countEntries(LogLevel::warn, "player", "no accelerated OpenGL on this computer - video is rendered in software");
    probe();
    EXPECT_FALSE(VideoSupport::accelerated());
    EXPECT_EQ(VideoSupport::textureScale(), 0.5);
    EXPECT_EQ(countEntries(LogLevel::warn, "player", "no accelerated OpenGL on this computer - video is rendered in software"), before + 1);

    answer(ChannelReply::success(true));
    probe();
    EXPECT_TRUE(VideoSupport::accelerated());
    EXPECT_EQ(VideoSupport::textureScale(), 1.0);
}

TEST_F(VideoSupportTest, ANullAnswerCountsAsAccelerated)
{
    // Starting from false makes the null answer turn the flag on; from true, merely keeping the
    // old value would pass too.
    answer(ChannelReply::success(false));
    probe();
    answer(ChannelReply::success(QVariant()));
    // Counted after the false probe, so that a warning from that one is not blamed on the null
    // answer.
    const int warnings = countEntries(LogLevel::warn, "player");
    probe();
    EXPECT_TRUE(VideoSupport::accelerated());
    EXPECT_EQ(countEntries(LogLevel::warn, "player"), warnings);
}

TEST_F(VideoSupportTest, AFailedQuestionIsLoggedAndKeepsTheFlag)
{
    struct Case {
        const char* name;
        std::function<void(NativeChannels&)> setUp;
    };
    // In the last case the responder is dropped without a call, and the probe must still end and
    // log its error.
    const std::vector<Case> cases{
        {"no channel", [](NativeChannels&) {}},
        {"error answer", [](NativeChannels& c) {
             c.registerChannel(channels::video, [](const QString&, const QVariant&, ChannelResponder respond) {
                 respond(ChannelReply::error("boom", "the host broke"));
             });
         }},
        {"not implemented", [](NativeChannels& c) {
             c.registerChannel(channels::video, [](const QString&, const QVariant&, ChannelResponder respond) {
                 respond(ChannelReply::notImplemented());
             });
         }},
        {"no answer", [](NativeChannels& c) { c.registerChannel(channels::video, [](const QString&, const QVariant&, ChannelResponder) {}); }},
    };
    // Both starting values are needed: a failure that forced the flag to a fixed value would pass
    // with one of them. Two starts and four failures give eight runs.
    for (const bool start : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (start ? " after true" : " after false"));
            answer(ChannelReply::success(start));
            probe();
            ASSERT_EQ(VideoSupport::accelerated(), start);

            NativeChannels failing;
            c.setUp(failing);
            NativeChannels::setCurrent(&failing);
            const int errors = countEntries(LogLevel::error, "video.probe");
            probe();
            // The failing table dies at the end of this pass, so the current pointer must leave it
            // first; the next pass probes through the fixture's table again.
            NativeChannels::setCurrent(&channels);
            EXPECT_EQ(VideoSupport::accelerated(), start);
            EXPECT_EQ(countEntries(LogLevel::error, "video.probe"), errors + 1);
        }
    }
}

} // namespace
