/*
 * Gives QML the factory for the search page's state and the types it works with. The factory
 * answers null, with a warning in the log, where no state can be built, so the page has to check
 * what it gets.
 */
#include "features/search/quick/search_types.h"

#include "core/log.h"
#include "features/search/search_state.h"
#include "state/screen_context.h"

#include <QQmlEngine>

namespace tavrin {

QObject* SearchPages::screen(QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    if (!context.session()) {
        log().warn(QStringLiteral("search"), QString::fromLatin1(Session::noActiveProfile));
        return nullptr;
    }
    // Constructing the state reads the session's catalogue and can throw; the exception ends here
    // as null instead of passing into the QML call.
    try {
        return ownedBy(new SearchScreenState(*context.session(), context.text(), context.clock()), owner);
    } catch (const std::exception& e) {
        log().warn(QStringLiteral("search"), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

void registerSearchTypes()
{
    constexpr const char* uri = "Tavrin.Search";
    const QString reason = QStringLiteral("made in C++");
    qmlRegisterSingletonType<SearchPages>(uri, 1, 0, "SearchPages",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new SearchPages; });
    qmlRegisterUncreatableType<SearchScreenState>(uri, 1, 0, "SearchScreenState", reason);
    // Lanes are instances of a class template, which cannot carry Q_OBJECT, so QML knows them by
    // this base.
    qmlRegisterUncreatableType<SearchLane>(uri, 1, 0, "SearchLane", reason);
}

} // namespace tavrin
