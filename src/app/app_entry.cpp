#include "app/app_entry.h"

#include "core/native_channels.h"
#include "features/player/fullscreen.h"
#include "features/player/quick/video_view.h"
#include "features/player/video_support.h"
#include "l10n/app_text.h"
#include "ui/app_theme.h"
#include "ui/quick/ui_types.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>
#include <clocale>

namespace tavrin {
namespace {

QCoro::Task<void> startApp(QQuickView* window)
{
    QCoro::Task<void> init = Fullscreen::ensureInitialized();
    co_await std::move(init);
    QCoro::Task<void> probe = VideoSupport::probe();
    co_await std::move(probe);
    window->setSource(QUrl(QStringLiteral("qrc:/Tavrin/App/MinimalRoot.qml")));
}

} // namespace
} // namespace tavrin

extern "C" Q_DECL_EXPORT int tavrin_app_start(tavrin::HostContext* host)
{
    if (!host || !host->window || !host->channels)
        return 2;
    // libmpv refuses to start under a locale with a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    tavrin::NativeChannels::setCurrent(host->channels);
    tavrin::registerVideoView();
    // The lookup and the theme live as long as the window whose screens use them.
    auto* text = new tavrin::AppText(tavrin::AppLocale::forSystem(QLocale::system()), host->window);
    tavrin::registerUiTypes(text, new tavrin::QmlTheme(host->window));
    tavrin::addModuleImportPath(*host->window->engine());
    tavrin::startApp(host->window);
    return 0;
}
