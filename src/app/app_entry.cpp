#include "app/app_entry.h"

#include "app/app_types.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/licence_notices.h"
#include "core/native_channels.h"
#include "features/player/fullscreen.h"
#include "features/player/quick/video_view.h"
#include "features/player/video_support.h"
#include "l10n/app_text.h"
#include "ui/app_frame.h"
#include "ui/app_theme.h"
#include "ui/artwork_cache.h"
#include "ui/error_hooks.h"
#include "ui/root_binding.h"
#include "ui/root_state.h"
#include "state/screen_context.h"
#include "state/session.h"
#include "ui/system_appearance.h"
#include "ui/quick/artwork_image_provider.h"
#include "ui/quick/gamepad.h"
#include "ui/quick/ui_types.h"

#include <QDir>
#include <QFontDatabase>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QStandardPaths>
#include <QUrl>
#include <clocale>

namespace tavrin {
namespace {

const char* kIconFont = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

bool uncaughtError(const char* what)
{
    return reportPlatformError(QString::fromUtf8(what));
}

// Everything the shell keeps for the life of the window.
struct Shell {
    AppText* text;
    QmlTheme* theme;
    AppFrame* frame;
    RootState* root;
    ArtworkCache* artwork;
    Session* session;
};

Shell makeShell(QQuickView* window)
{
    auto* text = new AppText(AppLocale::forSystem(QLocale::system()), window);
    auto* theme = new QmlTheme(window);
    auto* appearance = new SystemAppearance(QDBusConnection::sessionBus(), window);
    auto* frame = new AppFrame(*text, *theme, appearance, window);
    frame->apply(AppSettings{});
    auto* root = new RootState(*text, RootState::Actions{}, window);
    // The one session of the run; it lives as long as the root view.
    auto* session = new Session(SessionOptions{}, window);
    bindRootToSession(*root, *session);
    bindFrameToSession(*frame, *session);
    finishSessionOnQuit(*window, *session);
    ScreenContext::current().set(session, text, &systemClock());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    auto* artwork = new ArtworkCache(QDir(cache).filePath(QStringLiteral("artwork")), systemClock(), ArtworkCache::defaultMaxBytes, window);
    return Shell{text, theme, frame, root, artwork, session};
}

// The start-up steps, strictly in this order; whatever escapes them is logged under "zone" and
// ends the start-up.
QCoro::Task<void> startApp(QQuickView* window)
{
    // 1. The toolkit's side: styles, fonts and the types the screens use.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFont));
    const Shell shell = makeShell(window);
    registerUiTypes(shell.text, shell.theme);
    registerAppTypes(shell.frame, shell.root);
    registerFeatureTypes();
    addModuleImportPath(*window->engine());
    window->engine()->addImageProvider(QStringLiteral("artwork"), new ArtworkImageProvider(shell.artwork));
    // 2. The player layer: libmpv refuses to start under a locale with a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    registerVideoView();
    // 3. The window manager.
    QCoro::Task<void> init = Fullscreen::ensureInitialized();
    co_await std::move(init);
    // 4. Whether accelerated video exists (it logs its own errors).
    QCoro::Task<void> probe = VideoSupport::probe();
    co_await std::move(probe);
    // 5. The error hooks.
    installErrorHandlers(window->engine());
    // 6. The licence notices of the native libraries.
    registerNativeLicenses();
    // 7. The root view.
    new Gamepad(window, window);
    window->setTitle(shell.frame->title());
    window->setSource(QUrl(QStringLiteral("qrc:/Tavrin/App/Main.qml")));
    // The session starts once the root shows; until it moves on, the root shows "starting".
    runDetached(shell.session->start());
}

} // namespace
} // namespace tavrin

extern "C" Q_DECL_EXPORT int tavrin_app_start(tavrin::HostContext* host)
{
    if (!host || !host->window || !host->channels)
        return 2;
    tavrin::NativeChannels::setCurrent(host->channels);
    host->uncaughtError = &tavrin::uncaughtError;
    tavrin::runDetached(tavrin::startApp(host->window));
    return 0;
}
