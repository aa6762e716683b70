/*
 * Holds the screen saver off through a cookie that Inhibit returns and UnInhibit gives back. The
 * answer comes later from the event loop, so the caller's wish is kept apart from the cookie
 * actually held, and the reply handler brings the two together.
 */
#include "host/wake_lock.h"

#include "core/log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace tavrin {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kTag = QStringLiteral("wakelock");
} // namespace

WakeLock::WakeLock(QDBusConnection bus, QObject* parent) : QObject(parent), _bus(std::move(bus)) {}

WakeLock::~WakeLock()
{
    _wanted = false;
    _release();
}

void WakeLock::enable(Done done)
{
    _wanted = true;
    // One request or cookie at a time: a second cookie would overwrite the first, which could then
    // not be given back.
    if (_cookie || _pending) {
        done({});
        return;
    }
    if (!_bus.isConnected()) {
        done(QStringLiteral("no session bus"));
        return;
    }
    _pending = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    call << QStringLiteral("Orvelle Tavrin") << QStringLiteral("Playing video");
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        _pending = false;
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            const QString error = reply.error().message();
            log().warn(kTag, QStringLiteral("could not keep the display awake: ") + error);
            done(error.isEmpty() ? QStringLiteral("Inhibit failed") : error);
            return;
        }
        _cookie = reply.value();
        // disable() found no cookie to release in that case, so it is given back here. With
        // enable, disable, enable before the answer, the wish stands again and the one cookie is
        // kept.
        if (!_wanted) // disabled while the answer was on its way
            _release();
        done({});
    });
}

void WakeLock::disable(Done done)
{
    _wanted = false;
    _release();
    done({});
}

void WakeLock::_release()
{
    if (!_cookie)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << *_cookie;
    // Cleared at once, so the destructor after a disable() sends no second UnInhibit.
    _cookie.reset();
    _bus.call(call, QDBus::NoBlock);
}

} // namespace tavrin
