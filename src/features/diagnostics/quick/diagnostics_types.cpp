/*
 * Joins the diagnostics page to QML: the singleton's screen() builds a state object from the log,
 * the current app text and the system clipboard, and registration makes both types known to the
 * engine.
 */
#include "diagnostics_types.h"

#include "features/diagnostics/diagnostics_screen.h"
#include "l10n/app_text.h"
#include "state/screen_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>

namespace tavrin {

QObject* DiagnosticsPages::screen(QObject* owner)
{
    // The screen keeps the lambda made from this, so the text is held weakly; if it is destroyed
    // first, the name comes out empty.
    QPointer<AppText> text = &ScreenContext::current().text();
    auto appName = [text] { return text ? text->call(QStringLiteral("app.name")) : QString(); };
    auto clipboard = [](const QString& copy) {
        if (QClipboard* board = QGuiApplication::clipboard())
            board->setText(copy);
    };
    return ownedBy(new DiagnosticsScreen(log(), appName, clipboard), owner);
}

void registerDiagnosticsTypes()
{
    constexpr const char* uri = "Tavrin.Diagnostics";
    qmlRegisterUncreatableType<DiagnosticsScreen>(uri, 1, 0, "DiagnosticsState", QStringLiteral("made in C++"));
    qmlRegisterSingletonType<DiagnosticsPages>(uri, 1, 0, "DiagnosticsPages",
                                               [](QQmlEngine*, QJSEngine*) -> QObject* { return new DiagnosticsPages; });
}

} // namespace tavrin
