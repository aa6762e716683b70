#pragma once
// Full screen of the main window through the host's window-manager service, published for the
// player's full-screen button and the Escape key.

#include "core/result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>

namespace tavrin {

class Fullscreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOn READ on NOTIFY isOnChanged)
public:
    // The one instance, made at first use; QML reads isOn from it.
    static Fullscreen& instance();

    // Initialises the window manager; start-up waits for it before the first screen.
    static QCoro::Task<void> ensureInitialized();
    // Never lets an error out: it is logged under "fullscreen" and isOn stays as it was.
    static QCoro::Task<void> set(bool on);
    // Passes on an error of its first question to the window manager.
    static QCoro::Task<VoidResult> toggle();
    static bool isOn() { return instance()._on; }

    bool on() const { return _on; }

Q_SIGNALS:
    void isOnChanged();

private:
    Fullscreen() = default;
    void _publish(bool on);
    static QCoro::Task<Result<QVariant>> _call(QString method, QVariant arguments = {});

    bool _on = false;
};

} // namespace tavrin
