/*
 * Gives QML the objects behind the parental pages. Each factory method builds its object from the
 * current ScreenContext and passes it through ownedBy with the owner the page supplied. The
 * registration exposes the classes as types QML can name but not create, and ParentalPages as the
 * singleton that makes them.
 */
#include "parental_types.h"

#include "features/settings/parental_gate.h"
#include "features/settings/parental_state.h"
#include "state/screen_context.h"

#include <QQmlEngine>

namespace tavrin {

QObject* ParentalPages::parental(QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    return ownedBy(new ParentalState(context.session(), context.parentalGate(), context.text()), owner);
}

QObject* ParentalPages::lockedCategories(QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    auto* model = ownedBy(new LockedCategoriesModel(context.session(), context.text()), owner);
    // Started without being awaited: the page gets the model at once, and it reports loading until
    // the categories arrive.
    model->loadLater();
    return model;
}

void registerParentalTypes()
{
    constexpr const char* uri = "Tavrin.Settings";
    const QString reason = QStringLiteral("made in C++");
    qmlRegisterUncreatableType<ParentalGate>(uri, 1, 0, "ParentalGate", reason);
    qmlRegisterUncreatableType<ParentalState>(uri, 1, 0, "ParentalState", reason);
    qmlRegisterUncreatableType<LockedCategoriesModel>(uri, 1, 0, "LockedCategoriesModel", reason);
    qmlRegisterSingletonType<ParentalPages>(uri, 1, 0, "ParentalPages", [](QQmlEngine*, QJSEngine*) -> QObject* { return new ParentalPages; });
}

} // namespace tavrin
