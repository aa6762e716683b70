/*
 * Asks the native host once whether OpenGL output is accelerated and keeps the answer in a
 * process-wide flag, from which the texture scale follows.
 */
#include "features/player/video_support.h"

#include "core/log.h"
#include "core/native_channels.h"

namespace tavrin {

namespace {
// Both early returns in probe() leave this untouched, so the optimistic start value survives a
// missing host or a failed call.
bool g_accelerated = true;
}

bool VideoSupport::accelerated() { return g_accelerated; }

QCoro::Task<void> VideoSupport::probe()
{
    NativeChannels* channels = NativeChannels::current();
    if (!channels) {
        log().error(QStringLiteral("video.probe"), QStringLiteral("no native host to ask"));
        co_return;
    }
    QCoro::Task<ChannelReply> call = channels->invoke(channels::video, QStringLiteral("acceleratedGl"));
    ChannelReply reply = co_await std::move(call);
    if (!reply.isSuccess()) {
        log().error(QStringLiteral("video.probe"), QStringLiteral("acceleratedGl: ") + reply.problem());
        co_return;
    }
    // The null test comes first because a null QVariant would convert to false and halve the
    // texture scale.
    const bool accelerated = reply.value.isNull() ? true : reply.value.toBool();
    g_accelerated = accelerated;
    if (!accelerated)
        log().warn(QStringLiteral("player"), QStringLiteral("no accelerated OpenGL on this computer - video is rendered in software"));
}

} // namespace tavrin
