/*
 * Creates the live screen's state for a QML page and registers the types that QML sees.
 * registerLiveTypes() has to run before QML that imports the module is loaded; a page then calls
 * screen() on the LivePages singleton, which takes session, texts and clock from the current
 * ScreenContext.
 */
#include "features/live/quick/live_types.h"

#include "core/log.h"
#include "features/epg/epg_controller.h"
#include "features/live/category_pane.h"
#include "features/live/channel_guide_sheet.h"
#include "features/live/channel_list_model.h"
#include "features/live/filter_sheet.h"
#include "features/live/live_screen.h"
#include "features/live/search_field.h"
#include "state/screen_context.h"

#include <QQmlEngine>

namespace tavrin {

QObject* LivePages::screen(QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    if (!context.session()) {
        log().warn(QStringLiteral("live"), QString::fromLatin1(Session::noActiveProfile));
        return nullptr;
    }
    try {
        // The constructor throws if the session has no catalogue; the handler turns that into a
        // warning and null, so no exception passes into QML.
        return ownedBy(new LiveScreen(*context.session(), context.text(), context.clock()), owner);
    } catch (const std::exception& e) {
        log().warn(QStringLiteral("live"), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

void registerLiveTypes()
{
    constexpr const char* uri = "Tavrin.Live";
    const QString reason = QStringLiteral("made in C++");
    // Uncreatable types can be named in QML but not instantiated there; reason is the error text
    // for an attempt.
    qmlRegisterUncreatableType<LiveScreen>(uri, 1, 0, "LiveScreenState", reason);
    qmlRegisterUncreatableType<CategoryPane>(uri, 1, 0, "CategoryPaneModel", reason);
    qmlRegisterUncreatableType<SearchField>(uri, 1, 0, "SearchFieldState", reason);
    qmlRegisterUncreatableType<FilterSheet>(uri, 1, 0, "FilterSheetState", reason);
    qmlRegisterUncreatableType<ChannelListModel>(uri, 1, 0, "ChannelListModel", reason);
    qmlRegisterUncreatableType<ChannelGuideSheet>(uri, 1, 0, "ChannelGuideSheetState", reason);
    qmlRegisterUncreatableType<EpgController>(uri, 1, 0, "EpgController", reason);
    // The engine runs this on first use and owns the object returned.
    qmlRegisterSingletonType<LivePages>(uri, 1, 0, "LivePages",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new LivePages; });
}

} // namespace tavrin
