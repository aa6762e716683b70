#pragma once
// The parental PIN in front of protected pages, the rules of a new PIN and the parental page's
// state. The PIN dialog itself is QML; it shows while `asking` is true and answers through
// submit() and cancel().

#include "core/async.h"
#include "core/clock.h"
#include "data/models/parental_controls.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>
#include <memory>

namespace tavrin {

class AppText;
class Session;

// Empty when the two entries make a new PIN, else the message key of what is wrong.
QString newPinErrorKey(const QString& pin, const QString& repeated);

class ParentalGate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(bool wrong READ wrong NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // A wait after too many wrong PINs runs: the dialog takes no entry until it ends.
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)

public:
    // The wrong attempts are kept in the session's settings (and so survive a restart).
    ParentalGate(Session* session, const AppText& text, Clock& clock = systemClock(), QObject* parent = nullptr);

    // True at once without a PIN or while the session is unlocked; otherwise the dialog's answer
    // (the right PIN unlocks the session). Callers asking while the dialog shows share its answer.
    QCoro::Task<bool> askParentalPin();

    bool asking() const { return _asking; }
    bool wrong() const { return _wrong; }
    bool waiting() const { return _waiting; }
    QString errorText() const;

    // The dialog's buttons. An attempt made while the wait runs is refused unchecked.
    Q_INVOKABLE void submit(const QString& pin);
    Q_INVOKABLE void cancel() { _finish(false); }
    // The first edit after a wrong PIN clears the message (a running wait stays shown).
    Q_INVOKABLE void edited();

Q_SIGNALS:
    void changed();

private:
    void _finish(bool answer);
    // While the wait runs, the message counts down once a second; at its end it goes.
    void _countDown();
    PinAttempts _attempts() const;
    void _storeAttempts(const PinAttempts& attempts);

    QPointer<Session> _session;
    const AppText& _text;
    Clock& _clock;
    bool _asking = false;
    bool _wrong = false;
    bool _waiting = false;
    ScopedTimer _countdown;
    struct Pending {
        OneShot done;
        bool answer = false;
    };
    std::shared_ptr<Pending> _pending;
};

} // namespace tavrin
