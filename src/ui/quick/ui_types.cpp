#include "ui/quick/ui_types.h"

#include "l10n/app_text.h"
#include "ui/app_theme.h"
#include "ui/artwork_rules.h"
#include "ui/failure_presentation.h"
#include "ui/layout.h"
#include "ui/navigation_stack.h"
#include "ui/quick/focus_navigator.h"

#include <QQmlEngine>
#include <QUrl>

namespace tavrin {
namespace {
constexpr const char* kUri = "Tavrin.Ui";
// The C++ objects again, for the module's own QML files (importing Tavrin.Ui there is a cycle).
constexpr const char* kCoreUri = "Tavrin.Ui.Core";
constexpr const char* kLookupUri = "Tavrin.Ui.Lookup";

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

// One per engine, owned by it.
template <typename T>
void registerPerEngine(const char* name)
{
    for (const char* uri : {kUri, kCoreUri})
        qmlRegisterSingletonType<T>(uri, 1, 0, name, [](QQmlEngine*, QJSEngine*) -> QObject* { return new T; });
}

} // namespace

void registerUiTypes(AppText* text, QmlTheme* theme)
{
    qRegisterMetaType<FailureFacts>();
    registerShared(text, "AppTextCore");
    // The lookup alone, for AppText.qml (which the other two modules hold).
    qmlRegisterSingletonType<AppText>(kLookupUri, 1, 0, "AppTextCore", [text](QQmlEngine*, QJSEngine*) -> QObject* {
        QJSEngine::setObjectOwnership(text, QJSEngine::CppOwnership);
        return text;
    });
    registerShared(theme, "AppTheme");
    registerPerEngine<QmlArtworkRules>("ArtworkRules");
    registerPerEngine<FocusNavigator>("FocusNavigator");
    registerPerEngine<NavigationStack>("Navigation");
    qmlRegisterUncreatableType<FocusNavigator>(kCoreUri, 1, 0, "FocusDirection", QStringLiteral("directions only"));
    qmlRegisterSingletonType<QmlLayout>(kUri, 1, 0, "Layout",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new QmlLayout; });
    for (const char* uri : {kUri, kCoreUri})
        qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/tavrin/ui/AppText.qml")), uri, 1, 0, "AppText");
    // The shared components, also reachable from the module's own files.
    for (const char* uri : {kUri, kCoreUri}) {
        for (const char* name : {"IconButton", "Icon", "AppButton", "LoadingView", "EmptyView", "WidgetErrorBox",
                                 "FailureView", "Artwork", "PosterTile", "FocusableItem", "TvField", "TvRing",
                                 "SafeLoader", "PageStack"}) {
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavrin/ui/%1.qml").arg(QLatin1String(name))), uri, 1, 0, name);
        }
    }
}

} // namespace tavrin
