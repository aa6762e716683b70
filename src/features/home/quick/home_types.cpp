/*
 * Builds the home state objects for QML and ties them to the current ScreenContext. Each factory
 * creates its object for the given owner, feeds it the session known at that moment and connects
 * it to later changes. The home shell and the guard follow the context from session to session,
 * while the dashboard stays with the session it was made with.
 */
#include "home_types.h"

#include "features/home/dashboard_screen.h"
#include "features/home/home_screen.h"
#include "features/home/remembered_locks.h"
#include "features/home/snapshot_opener.h"
#include "state/screen_context.h"
#include "ui/navigation_stack.h"

#include <QQmlEngine>

namespace tavrin {

std::function<QCoro::Task<bool>()> contextSettingsGate()
{
    // The gate is looked up at each question, not when the function is made. Without one the
    // answer is false, so locked settings stay closed. The lambda captures nothing, since captures
    // would not live on in the suspended coroutine.
    return []() -> QCoro::Task<bool> {
        QPointer<ParentalGate> gate = ScreenContext::current().parentalGate();
        if (!gate)
            co_return false;
        co_return co_await gate->askParentalPin();
    };
}

QObject* HomePages::home(QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    auto* screen = ownedBy(new HomeScreen(contextSettingsGate()), owner);
    // The shell may stand before the context has its session.
    auto follow = [screen] {
        ScreenContext& now = ScreenContext::current();
        // HomeScreen::watch reconnects on every call, so it is called only for a different
        // session.
        if (now.session() != screen->session())
            screen->watch(now.session(), &now.text());
    };
    QObject::connect(&context, &ScreenContext::changed, screen, follow);
    screen->watch(context.session(), &context.text());
    return screen;
}

QObject* HomePages::dashboard(QObject* owner, QObject* navigation)
{
    ScreenContext& context = ScreenContext::current();
    Session* session = context.session();
    auto* locks = new RememberedLocks(session);
    auto* screen = ownedBy(new DashboardScreen(session ? session->userDataOrNull() : nullptr, locks), owner);
    locks->setParent(screen);
    auto* opener = new SnapshotOpener(session, qobject_cast<NavigationStack*>(navigation), context.text(), screen, locks);
    screen->setOpener(opener);
    // The locks connected to this signal in their constructor, so their _follow runs first and has
    // dropped outdated tables before the refresh below.
    if (session)
        QObject::connect(session, &Session::changed, screen, [screen, session] {
            // A lock, the PIN or the viewer may have changed what the viewer is shown.
            screen->setUserData(session->userDataOrNull());
            screen->refresh();
        });
    return screen;
}

QObject* HomePages::guard(QObject* owner, QObject* navigation)
{
    auto* guard = ownedBy(new PageStackGuard, owner);
    // The stack may go before the guard does, and a navigation object of another type gives null;
    // closeToRoot then does nothing.
    QPointer<NavigationStack> stack = qobject_cast<NavigationStack*>(navigation);
    QObject::connect(guard, &PageStackGuard::closeToRoot, guard, [stack] {
        if (stack)
            stack->popToRoot();
    });
    auto follow = [guard] { guard->watch(ScreenContext::current().session()); };
    QObject::connect(&ScreenContext::current(), &ScreenContext::changed, guard, follow);
    follow();
    return guard;
}

// Must run before any QML importing this module is loaded. The engine owns the HomePages object
// returned by the callback.
void registerHomeTypes()
{
    constexpr const char* uri = "Tavrin.Home";
    const QString reason = QStringLiteral("made in C++");
    qmlRegisterUncreatableType<HomeScreen>(uri, 1, 0, "HomeState", reason);
    qmlRegisterUncreatableType<DashboardScreen>(uri, 1, 0, "DashboardState", reason);
    qmlRegisterUncreatableType<SnapshotRowModel>(uri, 1, 0, "SnapshotRowModel", reason);
    qmlRegisterSingletonType<HomePages>(uri, 1, 0, "HomePages",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new HomePages; });
}

} // namespace tavrin
