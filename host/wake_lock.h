#pragma once
// Keeps the display awake through org.freedesktop.ScreenSaver's Inhibit on the session bus, and
// releases it again. Without a screen saver service on the bus nothing is held: enabling answers
// with the bus error, and playback goes on regardless.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tavrin {

class WakeLock : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QString& error)>; // empty error: done

    explicit WakeLock(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~WakeLock() override;

    void enable(Done done);
    void disable(Done done);
    bool isEnabled() const { return _wanted; }
    bool isHeld() const { return _cookie.has_value(); }

private:
    void _release();

    QDBusConnection _bus;
    bool _wanted = false;
    bool _pending = false;
    std::optional<uint> _cookie;
};

} // namespace tavrin
