/*
 * Connects the easy screen to QML: registration runs once before the page's QML loads, and the
 * page then asks the singleton for its state. Everything that state needs, from session to
 * settings gate, is taken from the current screen context.
 */
#include "easy_types.h"

#include "features/easy/easy_screen.h"
#include "features/home/quick/home_types.h"
#include "state/screen_context.h"
#include "ui/navigation_stack.h"

#include <QQmlEngine>

namespace tavrin {

QObject* EasyPages::screen(QObject* owner, QObject* navigation)
{
    ScreenContext& context = ScreenContext::current();
    if (!context.session())
        return nullptr;
    // The cast gives null for an object of another type; EasyScreen tests the pointer before it
    // pushes a page.
    return ownedBy(new EasyScreen(*context.session(), qobject_cast<NavigationStack*>(navigation), context.text(),
                                  context.clock(), contextSettingsGate()),
                   owner);
}

void registerEasyTypes()
{
    constexpr const char* uri = "Tavrin.Easy";
    qmlRegisterUncreatableType<EasyScreen>(uri, 1, 0, "EasyState", QStringLiteral("made in C++"));
    qmlRegisterSingletonType<EasyPages>(uri, 1, 0, "EasyPages",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new EasyPages; });
}

} // namespace tavrin
