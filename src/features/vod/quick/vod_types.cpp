/*
 * Creates the film and series browsers for QML and registers their types. Both page methods go
 * through one helper and differ only in the media kind; without a session, or when a
 * std::exception is thrown, it logs the reason and returns null.
 */
#include "features/vod/quick/vod_types.h"

#include "core/log.h"
#include "features/vod/vod_browser.h"
#include "state/screen_context.h"

#include <QQmlEngine>

namespace tavrin {

namespace {

QObject* browser(MediaKind kind, QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    if (!context.session()) {
        log().warn(QStringLiteral("vod"), QString::fromLatin1(Session::noActiveProfile));
        return nullptr;
    }
    // QML calls into this code, and the engine does not support exceptions passing through it, so
    // they end here as a log line.
    try {
        return ownedBy(new VodBrowser(kind, *context.session(), context.text(), context.clock()), owner);
    } catch (const std::exception& e) {
        log().warn(QStringLiteral("vod"), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

} // namespace

// The browsers.
QObject* VodPages::movies(QObject* owner) { return browser(MediaKind::movie, owner); }
QObject* VodPages::series(QObject* owner) { return browser(MediaKind::series, owner); }

void registerVodTypes()
{
    // registerVodDetailTypes adds to this same module and version, so the type names in the two
    // functions must not clash.
    constexpr const char* uri = "Tavrin.Vod";
    const QString reason = QStringLiteral("made in C++");
    qmlRegisterSingletonType<VodPages>(uri, 1, 0, "VodPages",
                                       [](QQmlEngine*, QJSEngine*) -> QObject* { return new VodPages; });
    // The browsers.
    qmlRegisterUncreatableType<VodBrowser>(uri, 1, 0, "VodBrowserState", reason);
    qmlRegisterUncreatableType<PosterGridModel>(uri, 1, 0, "PosterGridModel", reason);
}

} // namespace tavrin
