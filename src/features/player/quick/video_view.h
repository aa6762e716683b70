#pragma once
// The video view: a Qt Quick item that renders a player's frames through libmpv's OpenGL render
// API at the texture scale it is given, and keeps the display awake while the player plays. The
// player opens nothing until the view's render context exists.

#include "features/player/mpv_player.h"

#include <QPointer>
#include <QQuickFramebufferObject>

namespace tavrin {

class VideoView : public QQuickFramebufferObject {
    Q_OBJECT
    Q_PROPERTY(tavrin::MpvPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(double textureScale READ textureScale WRITE setTextureScale NOTIFY textureScaleChanged)
    Q_PROPERTY(bool hardwareAcceleration READ hardwareAcceleration WRITE setHardwareAcceleration NOTIFY hardwareAccelerationChanged)
    Q_PROPERTY(bool renderReady READ renderReady NOTIFY renderReadyChanged)
public:
    explicit VideoView(QQuickItem* parent = nullptr);
    ~VideoView() override;

    MpvPlayer* player() const { return _player; }
    void setPlayer(MpvPlayer* player);
    double textureScale() const { return _textureScale; }
    void setTextureScale(double scale); // kept within 0.1..1.0
    bool hardwareAcceleration() const { return _hardwareAcceleration; }
    void setHardwareAcceleration(bool on);
    bool renderReady() const { return _renderReady; }
    // Frames rendered so far and the size of the texture they went into.
    int framesRendered() const { return _frames; }
    QSize textureSize() const { return _textureSize; }

    Renderer* createRenderer() const override;

    // Called by the renderer on the UI thread.
    Q_INVOKABLE void renderContextMade(quint64 generation, bool ok);
    Q_INVOKABLE void frameRendered(QSize textureSize);

Q_SIGNALS:
    void playerChanged();
    void textureScaleChanged();
    void hardwareAccelerationChanged();
    void renderReadyChanged();

private:
    friend class VideoRenderer;
    void _applyDecoding();
    void _onPlaying(bool playing);
    void _holdAwake(bool on);

    QPointer<MpvPlayer> _player;
    quint64 _generation = 0; // bumped when the player changes
    double _textureScale = 1.0;
    bool _hardwareAcceleration = true;
    bool _renderReady = false;
    bool _awake = false;
    int _frames = 0;
    QSize _textureSize;
    QMetaObject::Connection _playingConnection;
};

// Makes VideoView known to QML in module Tavrin.Player 1.0.
void registerVideoView();

} // namespace tavrin
