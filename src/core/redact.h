#pragma once
#include <QString>

namespace tavrin {

// Removes credentials from any text before it reaches the log, the console, the diagnostics
// screen or the clipboard: the user and password of Xtream stream paths (/live/, /movie/,
// /series/, /timeshift/), "username=" and "password=" query values, and user:password@ in
// addresses. Everything else is left as it is.
QString redact(const QString& text);

} // namespace tavrin
