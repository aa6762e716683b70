#include "state/screen_context.h"

#include "core/clock.h"
#include "features/settings/parental_gate.h"
#include "l10n/app_text.h"
#include "state/session.h"

namespace tavrin {

ScreenContext& ScreenContext::current()
{
    static ScreenContext* context = new ScreenContext;
    return *context;
}

void ScreenContext::set(Session* session, AppText* text, Clock* clock)
{
    _session = session;
    _text = text;
    _clock = clock ? ClockRef(*clock) : ClockRef();
    // A question still open to the old gate is answered "no" before it goes.
    if (_gate) {
        _gate->cancel();
        _gate->deleteLater();
    }
    if (session)
        _gate = new ParentalGate(session, this->text(), this->clock(), this);
    Q_EMIT changed();
}

AppText& ScreenContext::text() const
{
    // English until the app has given its own lookup.
    static AppText english;
    return _text ? *_text : english;
}

QObject* ScreenContext::parentalGateObject() const
{
    return _gate;
}

Clock& ScreenContext::clock() const
{
    return _clock.get();
}

} // namespace tavrin
