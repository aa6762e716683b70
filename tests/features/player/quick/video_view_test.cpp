// The video view under Xvfb with Mesa's software OpenGL: decoded frames on screen.
#include "features/player/quick/video_view.h"

#include "async_test.h"
#include "core/native_channels.h"
#include "loopback_server.h"
#include "media_clips.h"

#include <QImage>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

// The limits leave room for colour conversion in decoding: 250, 10, 10 counts as red, while 200,
// 100, 0 does not because of its green.
bool isRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }
bool isBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80; }

class VideoViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mediaClips().ok) << mediaClips().error.toStdString();
        ASSERT_TRUE(server.listen());
        serveClips(server);
        // Stands in for the platform's wake lock. It notes the method names in order and answers
        // each call with success, so the caller is not left waiting.
        channels.registerChannel(channels::wakeLock, [this](const QString& method, const QVariant&, ChannelResponder respond) {
            wakeCalls << method;
            respond(ChannelReply::success());
        });
        // This pointer is global and the object belongs to the fixture, so TearDown has to clear
        // it.
        NativeChannels::setCurrent(&channels);

        window.resize(320, 180);
        // The window's content item is the parent and deletes the view with the window, unless a
        // test deletes it first.
        view = new VideoView(window.contentItem());
        view->setSize(QSizeF(320, 180));
        player = std::make_unique<MpvPlayer>();
        // Audio goes to mpv's null output, so no sound device is needed.
        ASSERT_TRUE(await(player->setMpvProperty("ao", "null")).isOk());
    }
    void TearDown() override
    {
        // The player goes while the registered channels are still current, so a wake lock call
        // made on the way out still finds them.
        player->dispose();
        NativeChannels::setCurrent(nullptr);
    }

    LoopbackServer server;
    NativeChannels channels;
    QStringList wakeCalls;
    QQuickWindow window;
    VideoView* view = nullptr;
    std::unique_ptr<MpvPlayer> player;
};

TEST_F(VideoViewTest, ShowsDecodedFramesOnceItsRenderContextExists)
{
    view->setPlayer(player.get());
    // The task starts at once but cannot finish before a render context exists. Awaiting it here
    // would block, because the window is shown only further down.
    QCoro::Task<VoidResult> open = player->open({server.url("/split.ts").toString(), {}});
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Not on screen yet: no render context, so nothing is loaded.
    EXPECT_FALSE(view->renderReady());
    EXPECT_EQ(server.totalRequests(), 0);

    window.show();
    ASSERT_TRUE(spinUntil([&] { return view->renderReady(); }));
    ASSERT_TRUE(await(std::move(open)).isOk());
    // Both are required: a moving position alone does not prove that a picture was drawn.
    ASSERT_TRUE(spinUntil([&] { return player->state().position > 300ms && view->framesRendered() > 3; }, 30000));
    // The texture is measured in device pixels: at a ratio of 2 it would be 640 by 360.
    EXPECT_EQ(view->textureSize(), QSize(320, 180) * window.devicePixelRatio());

    // The picture is red above and blue below, the right way up.
    const QImage shot = window.grabWindow();
    ASSERT_FALSE(shot.isNull());
    // The samples lie in the middle of each half, at rows 45 and 135 of 180, away from the border
    // between the colours.
    const QRgb top = shot.pixel(shot.width() / 2, shot.height() / 4);
    const QRgb bottom = shot.pixel(shot.width() / 2, shot.height() * 3 / 4);
    EXPECT_TRUE(isRed(top)) << std::hex << top;
    EXPECT_TRUE(isBlue(bottom)) << std::hex << bottom;

    // The display is kept awake while it plays, and let go when it stops.
    EXPECT_EQ(wakeCalls, QStringList{"enable"});
    ASSERT_TRUE(await(player->pause()).isOk());
    ASSERT_TRUE(spinUntil([&] { return wakeCalls.size() == 2; }));
    EXPECT_EQ(wakeCalls.last(), "disable");
}

TEST_F(VideoViewTest, RendersAtTheTextureScaleItIsGiven)
{
    view->setTextureScale(0.5);
    view->setPlayer(player.get());
    window.show();
    ASSERT_TRUE(spinUntil([&] { return view->renderReady(); }));
    ASSERT_TRUE(await(player->open({server.url("/split.ts").toString(), {}})).isOk());
    ASSERT_TRUE(spinUntil([&] { return player->state().position > 300ms && view->framesRendered() > 3; }, 30000));
    // Half of 320 by 180, again times the device pixel ratio.
    EXPECT_EQ(view->textureSize(), QSize(160, 90) * window.devicePixelRatio());

    // Scaled up again on screen: the picture still fills the item.
    const QImage shot = window.grabWindow();
    EXPECT_TRUE(isRed(shot.pixel(shot.width() / 2, shot.height() / 4)));
    EXPECT_TRUE(isBlue(shot.pixel(shot.width() / 2, shot.height() * 3 / 4)));
}

TEST_F(VideoViewTest, AViewThatGoesAwayLeavesNoOpenWaiting)
{
    view->setPlayer(player.get());
    QCoro::Task<VoidResult> open = player->open({server.url("/av.ts").toString(), {}});
    // The pending open waits for this view's render context. Deleting the view has to end that
    // wait, or the await below would not return.
    delete view; // never shown: no render context was made
    view = nullptr;
    ASSERT_TRUE(await(std::move(open)).isOk());
    ASSERT_TRUE(spinUntil([&] { return player->state().position > 0ms; }, 30000));
}

} // namespace
