#include "state/screen_context.h"

#include "core/clock.h"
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
    _clock = clock;
    Q_EMIT changed();
}

AppText& ScreenContext::text() const
{
    // English until the app has given its own lookup.
    static AppText english;
    return _text ? *_text : english;
}

Clock& ScreenContext::clock() const
{
    return _clock ? *_clock : systemClock();
}

} // namespace tavrin
