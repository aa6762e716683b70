/*
 * Registration has to run before QML that imports the module is loaded. A page then reaches
 * screen() through the singleton, which builds a new state on each call and hands it to ownedBy()
 * together with the page item that asked.
 */
#include "features/downloads/quick/downloads_types.h"

#include "core/log.h"
#include "features/downloads/download_control.h"
#include "features/downloads/downloads_screen.h"
#include "state/screen_context.h"

#include <QQmlEngine>

namespace tavrin {

QObject* DownloadsPages::screen(QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    if (!context.session()) {
        log().warn(QStringLiteral("downloads"), QString::fromLatin1(Session::noActiveProfile));
        return nullptr;
    }
    return ownedBy(new DownloadsScreenState(*context.session(), context.text()), owner);
}

void registerDownloadsTypes()
{
    constexpr const char* uri = "Tavrin.Downloads";
    const QString reason = QStringLiteral("made in C++");
    // The QML engine calls this on first use and owns the object it gets back, so no parent is
    // passed.
    qmlRegisterSingletonType<DownloadsPages>(uri, 1, 0, "DownloadsPages",
                                             [](QQmlEngine*, QJSEngine*) -> QObject* { return new DownloadsPages; });
    qmlRegisterUncreatableType<DownloadsScreenState>(uri, 1, 0, "DownloadsScreenState", reason);
    qmlRegisterUncreatableType<DownloadControlState>(uri, 1, 0, "DownloadControlState", reason);
}

} // namespace tavrin
