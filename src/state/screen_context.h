#pragma once
// What every screen's state object is made from: the one session of the run, the text lookup
// in force and the clock. The app sets it once the shell stands; the screen tests set their own
// session and clock. Pages reach it in QML as the ScreenContext singleton (module Tavrin.State)
// and make their state objects through their feature's factory (see ownedBy below).

#include "core/clock.h"
#include "features/settings/parental_gate.h"
#include "state/session.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace tavrin {

class AppText;

class ScreenContext : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavrin::Session* session READ session NOTIFY changed)
    // The one PIN dialog's gate: the frame shows the dialog while it asks.
    Q_PROPERTY(QObject* parentalGate READ parentalGateObject NOTIFY changed)

public:
    static ScreenContext& current();

    void set(Session* session, AppText* text, Clock* clock);

    // Null until the app (or a test) has set it.
    Session* session() const { return _session; }
    AppText& text() const;
    Clock& clock() const;
    // The gate in front of protected pages, for the session set last (null without one).
    ParentalGate* parentalGate() const { return _gate; }
    QObject* parentalGateObject() const;

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;
    QPointer<Session> _session;
    QPointer<AppText> _text;
    ClockRef _clock; // a test's clock may go before the next set()
    QPointer<ParentalGate> _gate;
};

// A state object made for a page: it lives as long as `owner` (the page item) and QML's
// garbage collector never takes it.
template <typename T>
T* ownedBy(T* object, QObject* owner)
{
    object->setParent(owner);
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

} // namespace tavrin
