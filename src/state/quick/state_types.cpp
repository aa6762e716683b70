/*
 * Registers the QML names of module Tavrin.State; it has to run before QML that imports the module
 * is loaded. C++ makes the session and the loadables, so QML may name their types but not create
 * them.
 */
#include "state/quick/state_types.h"

#include "state/loadable.h"
#include "state/screen_context.h"
#include "state/session.h"

#include <QQmlEngine>
#include <QUrl>

namespace tavrin {

void registerStateTypes()
{
    constexpr const char* uri = "Tavrin.State";
    const QString reason = QStringLiteral("made in C++");
    qmlRegisterUncreatableType<Session>(uri, 1, 0, "Session", reason);
    qmlRegisterUncreatableMetaObject(SessionPhases::staticMetaObject, uri, 1, 0, "SessionPhase", reason);
    qmlRegisterUncreatableType<LoadableBase>(uri, 1, 0, "Loadable", reason);
    qmlRegisterUncreatableType<LoadProgressView>(uri, 1, 0, "LoadProgress", reason);
    qmlRegisterType(QUrl(QStringLiteral("qrc:/Tavrin/State/LoadableView.qml")), uri, 1, 0, "LoadableView");
    qmlRegisterSingletonType<ScreenContext>(uri, 1, 0, "ScreenContext", [](QQmlEngine*, QJSEngine*) -> QObject* {
        QObject* context = &ScreenContext::current();
        // The context is one static object shared by the whole program; without this the engine
        // would delete it as its own.
        QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
        return context;
    });
}

} // namespace tavrin
