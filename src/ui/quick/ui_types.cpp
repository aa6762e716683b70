#include "ui/quick/ui_types.h"

#include "l10n/app_text.h"
#include "ui/app_theme.h"
#include "ui/artwork_rules.h"
#include "ui/failure_presentation.h"
#include "ui/layout.h"
#include "ui/navigation_stack.h"
#include "ui/quick/focus_navigator.h"
#include "ui/quick/icon_outline.h"

#include <QQmlEngine>
#include <QUrl>

namespace tavrin {
namespace {
constexpr const char* kUri = "Tavrin.Ui";
// The C++ objects again, for the module's own QML files (importing Tavrin.Ui there is a cycle).
constexpr const char* kCoreUri = "Tavrin.Ui.Core";

// Every engine gets the same object; it stays ours (engines must not delete it).
template <typename T>
void registerShared(T* object, const char* name)
{
    for (const char* uri : {kUri, kCoreUri}) {
        qmlRegisterSingletonType<T>(uri, 1, 0, name, [object](QQmlEngine*, QJSEngine*) -> QObject* {
            QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
            return object;
        });
    }
}

// One per engine, owned by it: the same object under both names of the module (the focus
// navigator's state, set by the app's frame, is read by the module's own parts).
template <typename T>
void registerPerEngine(const char* name)
{
    for (const char* uri : {kUri, kCoreUri})
        qmlRegisterSingletonType<T>(uri, 1, 0, name, [](QQmlEngine* engine, QJSEngine*) -> QObject* {
            const QByteArray key = QByteArrayLiteral("_tavrin_") + T::staticMetaObject.className();
            auto* made = engine->property(key.constData()).template value<QObject*>();
            if (!made) {
                // A child of the engine: a singleton owned by the engine would be deleted once
                // under each name.
                made = new T(engine);
                engine->setProperty(key.constData(), QVariant::fromValue(made));
            }
            QJSEngine::setObjectOwnership(made, QJSEngine::CppOwnership);
            return made;
        });
}

} // namespace

void registerUiTypes(AppText* text, QmlTheme* theme)
{
    qRegisterMetaType<FailureFacts>();
    registerShared(text, "AppTextCore");
    registerShared(theme, "AppTheme");
    registerPerEngine<QmlArtworkRules>("ArtworkRules");
    registerPerEngine<FocusNavigator>("FocusNavigator");
    registerPerEngine<NavigationStack>("Navigation");
    // Not "Layout": that name is QtQuick.Layouts' attached object.
    qmlRegisterSingletonType<QmlLayout>(kUri, 1, 0, "WidthClass",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new QmlLayout; });
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Tavrin/Ui/AppText.qml")), kUri, 1, 0, "AppText");
    qmlRegisterType(QUrl(QStringLiteral("qrc:/Tavrin/Ui/IconButton.qml")), kUri, 1, 0, "IconButton");
    for (const char* uri : {kUri, kCoreUri})
        qmlRegisterType<IconOutline>(uri, 1, 0, "IconOutline");
}

void addModuleImportPath(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace tavrin
