#pragma once
// The host's native services, each on its own named channel, registered in a fixed order: open-file
// dialog, secure storage, the player layer's media libraries and video output, package
// information, screen information, SQLite, system volume, wake lock and window manager.

#include <QObject>
#include <QPointer>
#include <QQuickView>

#include "core/native_channels.h"

namespace tavrin {
class PortalFileChooser;
class WakeLock;

// Answers an open-file request once its dialog closes: the chosen file's path, or null.
class FileDialogRelay : public QObject {
    Q_OBJECT
public:
    FileDialogRelay(QObject* dialog, ChannelResponder respond);
public Q_SLOTS:
    void accepted();
    void rejected();

private:
    QObject* _dialog;
    ChannelResponder _respond;
};

class NativeServices : public QObject {
    Q_OBJECT
public:
    NativeServices(NativeChannels& channels, QQuickView& window, QObject* parent = nullptr);

    WakeLock& wakeLock() { return *_wakeLock; }

private:
    void _registerFileDialog(NativeChannels& channels);
    void _registerSecureStorage(NativeChannels& channels);
    void _registerWindowManager(NativeChannels& channels);

    QPointer<QQuickView> _window;
    WakeLock* _wakeLock;
    PortalFileChooser* _portal;
};

} // namespace tavrin
