#include "ui/error_hooks.h"

#include "core/log.h"

#include <QList>
#include <QQmlEngine>
#include <QQmlError>

namespace tavrin {
namespace {

const QString kToolkit = QStringLiteral("toolkit");

void toolkitMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug and info chatter is not an error.
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    log().error(kToolkit, message);
}

} // namespace

void takeEngineWarnings(QQmlEngine* engine)
{
    if (!engine)
        return;
    engine->setOutputWarningsToStandardError(false);
    QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            log().error(kToolkit, warning.toString());
    });
}

void installErrorHandlers(QQmlEngine* engine)
{
    qInstallMessageHandler(&toolkitMessage);
    takeEngineWarnings(engine);
}

bool reportPlatformError(const QString& what)
{
    log().error(QStringLiteral("platform"), what);
    return true;
}

} // namespace tavrin
