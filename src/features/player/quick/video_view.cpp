/*
 * Draws a libmpv player's video into a framebuffer shown by a Qt Quick item. The item lives on the
 * UI thread and holds the player, the scale and the wake lock; its renderer lives on the render
 * thread and holds libmpv's render context. Setting a player raises a generation number, and the
 * next synchronize sees the difference and rebuilds the context. The result comes back as a queued
 * call carrying that number, and only then is the player told whether its video output is ready.
 */
#include "features/player/quick/video_view.h"

#include "core/log.h"
#include "core/native_channels.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <mpv/client.h>
#include <mpv/render_gl.h>
#include <cmath>

namespace tavrin {

namespace {

// libmpv calls this while it creates the render context, when Qt's OpenGL context is current on
// the render thread; without a current context it answers null.
void* procAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(QByteArray(name))) : nullptr;
}

// Uses no view state, so a call started from the view's destructor can still finish after the view
// is gone.
QCoro::Task<void> callWakeLock(bool on)
{
    NativeChannels* channels = NativeChannels::current();
    if (!channels)
        co_return;
    QCoro::Task<ChannelReply> call = channels->invoke(channels::wakeLock, on ? QStringLiteral("enable") : QStringLiteral("disable"));
    ChannelReply reply = co_await std::move(call);
    if (!reply.isSuccess())
        log().warn(QStringLiteral("player.wakelock"), reply.problem());
}

} // namespace

// Lives on the render thread; owns the render context and keeps libmpv's core alive until the
// context is freed.
class VideoRenderer : public QQuickFramebufferObject::Renderer {
public:
    ~VideoRenderer() override { _free(); }

    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override
    {
        // Rounds to whole pixels and keeps at least one each way: 1280x720 at scale 0.5 gives
        // 640x360, and an item of zero size still gets a valid 1x1 buffer.
        const QSize scaled(qMax(1, int(std::lround(size.width() * _scale))), qMax(1, int(std::lround(size.height() * _scale))));
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        return new QOpenGLFramebufferObject(scaled, format);
    }

    // Qt blocks the UI thread while this runs on the render thread, which is why the item's
    // private fields are read here without a lock. It is the one place where item state crosses
    // over to the renderer.
    void synchronize(QQuickFramebufferObject* item) override
    {
        auto* view = static_cast<VideoView*>(item);
        if (view->_textureScale != _scale) {
            _scale = view->_textureScale;
            // Makes Qt call createFramebufferObject again before the next render, now with the new
            // scale.
            invalidateFramebufferObject();
        }
        std::shared_ptr<MpvHandle> handle = view->_player ? view->_player->handle() : nullptr;
        // Comparing the generation as well as the handle forces a rebuild after each player
        // change. Both are stored before the context is created, so a failed creation is not
        // retried until the player changes.
        if (handle == _handle && view->_generation == _generation)
            return;
        _free();
        _handle = handle;
        _generation = view->_generation;
        if (!_handle)
            return;
        // libmpv keeps this raw pointer for its update callback, so it must live as long as the
        // context; _free deletes it afterwards.
        _callback = new Callback{QPointer<VideoView>(view)};
        mpv_opengl_init_params gl{&procAddress, nullptr};
        int advanced = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        const int rc = mpv_render_context_create(&_context, _handle->get(), params);
        if (rc < 0) {
            _context = nullptr;
            log().error(QStringLiteral("player.video"), QStringLiteral("no render context: ") + QString::fromUtf8(mpv_error_string(rc)));
        } else {
            mpv_render_context_set_update_callback(_context, &VideoRenderer::_onUpdate, _callback);
        }
        // Queued because the player and the item's signals belong to the UI thread. Sent on
        // failure too, so that the player hears of it instead of waiting on.
        QMetaObject::invokeMethod(view, "renderContextMade", Qt::QueuedConnection, Q_ARG(quint64, _generation), Q_ARG(bool, rc >= 0));
    }

    void render() override
    {
        if (!_context)
            return;
        QOpenGLFramebufferObject* target = framebufferObject();
        mpv_opengl_fbo fbo{int(target->handle()), target->width(), target->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(_context, params);
        // Posted to the application object rather than the view, which may be gone by the time the
        // call is delivered; the QPointer is tested on the UI thread, where the view is destroyed.
        if (_callback)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [view = _callback->view, size = target->size()] {
                if (view) view->frameRendered(size);
            }, Qt::QueuedConnection);
    }

private:
    struct Callback {
        QPointer<VideoView> view;
    };

    // On libmpv's threads: ask the item for a new frame on the UI thread.
    static void _onUpdate(void* data)
    {
        auto* callback = static_cast<Callback*>(data);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [view = callback->view] {
            if (view) view->update();
        }, Qt::QueuedConnection);
    }

    void _free()
    {
        // The order matters: the context goes first, since libmpv may use the callback data until
        // then and needs its core alive while the context is freed. Only then may the data and the
        // handle go.
        if (_context) {
            mpv_render_context_free(_context); // no update callback after this returns
            _context = nullptr;
        }
        delete _callback;
        _callback = nullptr;
        _handle.reset();
    }

    std::shared_ptr<MpvHandle> _handle;
    quint64 _generation = 0;
    mpv_render_context* _context = nullptr;
    Callback* _callback = nullptr;
    double _scale = 1.0;
};

VideoView::VideoView(QQuickItem* parent) : QQuickFramebufferObject(parent) {}

VideoView::~VideoView()
{
    _holdAwake(false);
    if (_player)
        _player->releaseVideoOutput();
}

QQuickFramebufferObject::Renderer* VideoView::createRenderer() const { return new VideoRenderer(); }

// Detaches the old player fully before taking the new one: its signal is disconnected, its output
// released and the wake lock dropped. Null is allowed and leaves the view without a player.
void VideoView::setPlayer(MpvPlayer* player)
{
    if (_player == player)
        return;
    if (_player) {
        disconnect(_playingConnection);
        _player->releaseVideoOutput();
    }
    _holdAwake(false);
    _player = player;
    // From here on, a queued renderContextMade for the previous player carries an old number and
    // is ignored.
    ++_generation;
    if (_renderReady) {
        _renderReady = false;
        Q_EMIT renderReadyChanged();
    }
    if (_player) {
        // Must come before the update() below, which leads to the new render context, so that the
        // player holds its opens until renderContextMade reports.
        _player->holdOpensForVideoOutput();
        _applyDecoding();
        _playingConnection = connect(_player, &MpvPlayer::playingChanged, this, &VideoView::_onPlaying);
        // A player that is already playing sends no change signal, so its present state is applied
        // once by hand.
        _onPlaying(_player->state().playing);
    }
    Q_EMIT playerChanged();
    update();
}

void VideoView::setTextureScale(double scale)
{
    // Clamped before the comparison, so 1.5 on a view already at 1.0 changes nothing and emits
    // nothing.
    scale = qBound(0.1, scale, 1.0);
    if (scale == _textureScale)
        return;
    _textureScale = scale;
    Q_EMIT textureScaleChanged();
    update();
}

void VideoView::setHardwareAcceleration(bool on)
{
    if (on == _hardwareAcceleration)
        return;
    _hardwareAcceleration = on;
    _applyDecoding();
    Q_EMIT hardwareAccelerationChanged();
}

// Called for a new player as well as for a changed setting, so a player set later still gets the
// current choice.
void VideoView::_applyDecoding()
{
    if (_player)
        _player->setProperty(QStringLiteral("hwdec"), _hardwareAcceleration ? QStringLiteral("auto-safe") : QStringLiteral("no"));
}

void VideoView::renderContextMade(quint64 generation, bool ok)
{
    // With player A at generation 1 and B at 2, a late result for A arrives with 1 and is dropped,
    // so it cannot release B's held opens.
    if (generation != _generation || !_player)
        return;
    _player->videoOutputReady(ok);
    if (ok && !_renderReady) {
        _renderReady = true;
        Q_EMIT renderReadyChanged();
    }
}

void VideoView::frameRendered(QSize textureSize)
{
    ++_frames;
    _textureSize = textureSize;
}

void VideoView::_onPlaying(bool playing) { _holdAwake(playing); }

// Only a real change reaches the host, so repeated playing signals or a release that was never
// preceded by a hold cost no call.
void VideoView::_holdAwake(bool on)
{
    if (on == _awake)
        return;
    _awake = on;
    callWakeLock(on);
}

void registerVideoView() { qmlRegisterType<VideoView>("Tavrin.Player", 1, 0, "VideoView"); }

} // namespace tavrin
