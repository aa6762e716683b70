#pragma once
// The three error hooks of the app: what Qt and the QML engine report goes to the log under
// "toolkit" (Qt's warnings as warnings, its critical messages and the engine's errors as errors); an exception that reaches the event loop goes under "platform" and counts as
// handled, so the program goes on. (A part of a screen that cannot be built shows the error box
// in its place; the QML engine's report of it comes through the "toolkit" hook.)

#include <QString>

class QQmlEngine;

namespace tavrin {

// Replaces Qt's message handler (the previous one is not called) and takes the engine's
// warnings, when one is given, from standard error into the log.
void installErrorHandlers(QQmlEngine* engine);
// Connects one more engine's warnings to the "toolkit" hook.
void takeEngineWarnings(QQmlEngine* engine);
// For the host's event loop: logs an uncaught error and answers that it was handled.
bool reportPlatformError(const QString& what);

// The sentence of the error box; fixed English, not looked up.
inline QString widgetErrorSentence() { return QStringLiteral("This part of the screen could not be shown."); }

} // namespace tavrin
