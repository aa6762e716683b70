/*
 * Walks the candidate paths in order and stops at the first library that loads, whatever its entry
 * point then answers. Load errors are gathered along the way and reported only when no candidate
 * loads.
 */
#include "host/app_library.h"

#include "app/app_entry.h"

#include <QFileInfo>
#include <QLibrary>

namespace tavrin {

QString runAppLibrary(HostContext& host, const QStringList& candidates)
{
    QStringList problems;
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        // Never unloaded: the app lives as long as the process.
        auto* library = new QLibrary(path);
        if (!library->load()) {
            problems << library->errorString();
            delete library;
            continue;
        }
        using Entry = int (*)(HostContext*);
        auto entry = reinterpret_cast<Entry>(library->resolve(TAVRIN_APP_ENTRY));
        if (!entry)
            return QStringLiteral("%1 has no entry point %2").arg(path, QStringLiteral(TAVRIN_APP_ENTRY));
        const int code = entry(&host);
        return code == 0 ? QString() : QStringLiteral("the app library could not start (%1)").arg(code);
    }
    // No problem noted means that none of the paths existed, or that the list was empty; a library
    // that failed to load would have left its error text.
    if (problems.isEmpty())
        return QStringLiteral("the app library was not found in ") + candidates.join(QStringLiteral(", "));
    return problems.join(QStringLiteral("; "));
}

} // namespace tavrin
