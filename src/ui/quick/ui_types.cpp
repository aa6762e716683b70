#include "ui/quick/ui_types.h"

#include "l10n/app_text.h"
#include "ui/app_theme.h"
#include "ui/layout.h"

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

} // namespace

void registerUiTypes(AppText* text, QmlTheme* theme)
{
    registerShared(text, "AppTextCore");
    registerShared(theme, "AppTheme");
    qmlRegisterSingletonType<QmlLayout>(kUri, 1, 0, "Layout",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new QmlLayout; });
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Tavrin/Ui/AppText.qml")), kUri, 1, 0, "AppText");
    qmlRegisterType(QUrl(QStringLiteral("qrc:/Tavrin/Ui/IconButton.qml")), kUri, 1, 0, "IconButton");
}

void addModuleImportPath(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace tavrin
