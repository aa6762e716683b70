#pragma once
#include <QString>
#include <QStringList>

namespace tavrin {
struct HostContext;

// Loads the app library and runs its entry point with the host's window and channels. Gives an
// empty text when the app stands, else what went wrong.
QString runAppLibrary(HostContext& host, const QStringList& candidates);

} // namespace tavrin
