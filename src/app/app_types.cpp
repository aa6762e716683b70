/*
 * Makes the app's C++ objects and the features' types known to QML, and ties the session's end to
 * the program's quit. The registrations only record how to reach a type, so they have to run
 * before the QML that imports them is loaded.
 */
#include "app/app_types.h"

#include "features/login/quick/login_types.h"
#include "features/profiles/quick/profiles_types.h"
#include "features/settings/quick/parental_types.h"
#include "features/downloads/quick/downloads_types.h"
#include "features/search/quick/search_types.h"
#include "features/vod/quick/vod_detail_types.h"
#include "features/live/quick/live_types.h"
#include "features/vod/quick/vod_types.h"
#include "features/player/quick/player_types.h"
#include "features/diagnostics/quick/diagnostics_types.h"
#include "features/easy/quick/easy_types.h"
#include "features/home/quick/home_types.h"
#include "features/settings/quick/settings_types.h"
#include "state/quick/state_types.h"
#include "state/session.h"
#include "ui/app_frame.h"
#include "ui/root_state.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>

namespace tavrin {
namespace {
constexpr const char* kUri = "Tavrin.App";

// Offers one existing object as a QML singleton. The callback keeps the bare pointer, so the
// object has to stay alive for as long as an engine may ask for it.
template <typename T>
void registerShared(T* object, const char* name)
{
    qmlRegisterSingletonType<T>(kUri, 1, 0, name, [object](QQmlEngine*, QJSEngine*) -> QObject* {
        // Without this the engine would own the singleton and delete it when the engine itself
        // ends.
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        return object;
    });
}
} // namespace

void registerAppTypes(AppFrame* frame, RootState* root)
{
    registerShared(frame, "AppFrame");
    registerShared(root, "RootState");
}

void registerFeatureTypes()
{
    registerStateTypes();
    registerLoginTypes();
    registerProfilesTypes();
    registerParentalTypes();
    registerVodDetailTypes();
    registerSearchTypes();
    registerDownloadsTypes();
    registerLiveTypes();
    registerVodTypes();
    registerPlayerTypes();
    registerHomeTypes();
    registerSettingsTypes();
    registerDiagnosticsTypes();
    registerEasyTypes();
}

void finishSessionOnQuit(QQuickView& view, Session& session)
{
    QPointer<QQuickView> window(&view);
    // The session is the connection's context, so its destruction removes the slot and `s` cannot
    // dangle; the window has no such tie and is guarded by the QPointer.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &session, [window, s = &session] {
        if (window)
            window->setSource(QUrl());
        s->dispose();
        s->waitForFinalWrites();
    });
}

} // namespace tavrin
