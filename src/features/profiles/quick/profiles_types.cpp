/*
 * Builds the states behind the playlists and viewers pages from the current ScreenContext and
 * registers their types with QML. The page factories tie a state to the owner they are given,
 * while a switch of viewer keeps a state of its own until the switch is done.
 */
#include "profiles_types.h"

#include "features/profiles/profiles_state.h"
#include "features/profiles/viewers_state.h"
#include "state/screen_context.h"

#include <QPointer>
#include <QQmlEngine>

namespace tavrin {

QObject* ProfilesPages::profiles(QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    auto* state = ownedBy(new ProfilesState(context.session(), context.parentalGate()), owner);
    state->reloadLater();
    return state;
}

QObject* ProfilesPages::viewers(QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    return ownedBy(new ViewersState(context.session(), context.parentalGate(), context.text()), owner);
}

void ProfilesPages::switchViewer(const QString& viewerId)
{
    ScreenContext& context = ScreenContext::current();
    auto* state = new ViewersState(context.session(), context.parentalGate(), context.text(), &context);
    // The pointer and the id are parameters, not captures: a coroutine copies its parameters into
    // its frame, while captures would go with this temporary lambda.
    [](QPointer<ViewersState> state, QString id) -> QCoro::Task<void> {
        co_await state->switchTo(id);
        // Null if the context was destroyed during the wait and took its child along.
        if (state)
            state->deleteLater();
    }(state, viewerId);
}

void registerProfilesTypes()
{
    constexpr const char* uri = "Tavrin.Profiles";
    const QString reason = QStringLiteral("made in C++");
    qmlRegisterUncreatableType<ProfilesState>(uri, 1, 0, "ProfilesState", reason);
    qmlRegisterUncreatableType<ViewersState>(uri, 1, 0, "ViewersState", reason);
    qmlRegisterSingletonType<ProfilesPages>(uri, 1, 0, "ProfilesPages", [](QQmlEngine*, QJSEngine*) -> QObject* { return new ProfilesPages; });
}

} // namespace tavrin
