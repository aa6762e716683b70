/*
 * Decides whether video has hardware OpenGL by creating a throwaway context and reading its
 * renderer's name. The channel handler runs this probe afresh for each "acceleratedGl" call and
 * answers before it returns. A failure at any step of the probe counts as no acceleration.
 */
#include "host/video_channel.h"

#include "core/native_channels.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

namespace tavrin {

bool isSoftwareRenderer(const QByteArray& glRenderer)
{
    const QByteArray r = glRenderer.toLower();
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "lavapipe", "software rasterizer"})
        if (r.contains(word))
            return true;
    return false;
}

bool acceleratedGlAvailable()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 2);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);

    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create())
        return false;
    // create() may succeed with less than was asked for, so the format actually obtained is
    // checked. The pair compares major before minor: 3.1 fails and 4.0 passes.
    const QSurfaceFormat got = context.format();
    if (got.renderableType() != QSurfaceFormat::OpenGL || got.version() < qMakePair(3, 2))
        return false;

    QOffscreenSurface surface;
    surface.setFormat(got);
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // Judged while the context is still current, since the string belongs to it; a missing name
    // counts as software.
    const bool software = !renderer || isSoftwareRenderer(QByteArray(renderer));
    context.doneCurrent();
    return !software;
}

void registerVideoChannel(NativeChannels& channels)
{
    channels.registerChannel(channels::video, [](const QString& method, const QVariant&, ChannelResponder respond) {
        if (method == QLatin1String("acceleratedGl"))
            respond(ChannelReply::success(acceleratedGlAvailable()));
        else
            respond(ChannelReply::notImplemented());
    });
}

} // namespace tavrin
