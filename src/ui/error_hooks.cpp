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
    // Qt indents some of its notices ("  OpenType support missing for ...").
    const QString text = message.trimmed();
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        // Chatter, not worth an entry.
        return;
    case QtWarningMsg:
        // A notice of the toolkit (a font without shaping tables for a script, say): the program
        // goes on as it should, so it is no error of ours.
        log().warn(kToolkit, text);
        return;
    case QtCriticalMsg:
    case QtFatalMsg:
        log().error(kToolkit, text);
        return;
    }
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
