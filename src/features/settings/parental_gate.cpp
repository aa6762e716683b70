/*
 * Holds back a caller until the parental PIN has been answered. askParentalPin opens one shared
 * question and suspends on it; submit checks an entry against the stored PIN, and _finish closes
 * the question and resumes the callers with the answer. Wrong entries are counted in the session's
 * settings, and while these impose a wait, _countDown re-arms a timer that refreshes the message.
 */
#include "features/settings/parental_gate.h"

#include "core/detached.h"
#include "data/models/parental_controls.h"
#include "l10n/app_text.h"
#include "state/session.h"

#include <algorithm>

namespace tavrin {

QString newPinErrorKey(const QString& pin, const QString& repeated)
{
    if (!ParentalPin::isWellFormed(pin))
        return QStringLiteral("parental.pinFormat");
    if (pin != repeated)
        return QStringLiteral("parental.pinMismatch");
    return {};
}

ParentalGate::ParentalGate(Session* session, const AppText& text, Clock& clock, QObject* parent)
    : QObject(parent), _session(session), _text(text), _clock(clock)
{
    connect(&text, &AppText::localeChanged, this, &ParentalGate::changed);
}

QCoro::Task<bool> ParentalGate::askParentalPin()
{
    if (!_session)
        co_return false;
    if (!_session->settings().parental.pin || _session->parentalUnlocked())
        co_return true;
    // Only the first caller opens the question; later ones skip this block and wait on the same
    // Pending.
    if (!_pending) {
        _pending = std::make_shared<Pending>();
        _asking = true;
        _wrong = false;
        // A wait left by earlier misses (also before a restart) shows as the dialog opens.
        _waiting = _attempts().waitMs(_clock.nowMs()) > 0;
        Q_EMIT changed();
        _countDown();
    }
    // This copy keeps the Pending alive across the suspension, because _finish empties the member
    // before it completes the wait.
    std::shared_ptr<Pending> pending = _pending;
    co_await pending->done;
    co_return pending->answer;
}

QString ParentalGate::errorText() const
{
    if (_waiting) {
        const qint64 ms = _attempts().waitMs(_clock.nowMs());
        // Rounded up, so that the message never shows 0 while time is left: 1500 ms reads as 2
        // seconds, 1 ms as 1.
        if (ms > 0)
            return _text.call(QStringLiteral("parental.tryAgainIn"), {{QStringLiteral("seconds"), QString::number((ms + 999) / 1000)}});
    }
    return _wrong ? _text.call(QStringLiteral("parental.wrongPin")) : QString();
}

void ParentalGate::edited()
{
    if (!_wrong || _waiting)
        return;
    _wrong = false;
    Q_EMIT changed();
}

void ParentalGate::_countDown()
{
    _countdown.cancel();
    if (!_waiting)
        return;
    const qint64 ms = _attempts().waitMs(_clock.nowMs());
    if (ms <= 0) {
        _waiting = false;
        _wrong = false;
        Q_EMIT changed();
        return;
    }
    // The next whole second of the message.
    const qint64 step = ms % 1000 == 0 ? 1000 : ms % 1000;
    // The first step takes off the odd milliseconds, so the later ticks fall where the rounded-up
    // number changes. With 2500 ms left the step is 500, and the message goes from 3 to 2 at 2000
    // ms.
    _countdown = ScopedTimer(_clock, step, [this] {
        Q_EMIT changed();
        _countDown();
    });
}

void ParentalGate::submit(const QString& pin)
{
    if (!_asking || !_session)
        return;
    const qint64 now = _clock.nowMs();
    // Checked before the PIN is compared, so an entry during the wait neither unlocks nor counts
    // as another miss.
    if (_attempts().waitMs(now) > 0) {
        _waiting = true;
        _wrong = false;
        Q_EMIT changed();
        _countDown();
        return;
    }
    const auto stored = _session->settings().parental.pin;
    PinAttempts attempts = _attempts();
    if (stored && stored->matches(pin)) {
        attempts.recordRight();
        _storeAttempts(attempts);
        // The session is unlocked before _finish resumes the callers, so they find it open when
        // they go on.
        _session->unlockParental();
        _finish(true);
        return;
    }
    attempts.recordWrong(now);
    _storeAttempts(attempts);
    _wrong = true;
    _waiting = attempts.waitMs(now) > 0;
    Q_EMIT changed();
    _countDown();
}

PinAttempts ParentalGate::_attempts() const
{
    return _session ? _session->settings().parental.attempts : PinAttempts{};
}

void ParentalGate::_storeAttempts(const PinAttempts& attempts)
{
    if (!_session || _session->settings().parental.attempts == attempts)
        return;
    AppSettings settings = _session->settings();
    settings.parental.attempts = attempts;
    letRun(_session->updateSettings(std::move(settings)));
}

void ParentalGate::_finish(bool answer)
{
    if (!_pending)
        return;
    // The question is taken out of the member and the state cleared before the callers are
    // resumed; one that asks again then starts a new question instead of joining the finished one.
    std::shared_ptr<Pending> pending = std::move(_pending);
    _pending.reset();
    _asking = false;
    _wrong = false;
    _waiting = false;
    _countdown.cancel();
    pending->answer = answer;
    pending->done.complete();
    Q_EMIT changed();
}

} // namespace tavrin
