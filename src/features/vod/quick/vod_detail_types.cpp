/*
 * Creates the detail pages' state objects for QML and registers their types. The film and series
 * methods share one template, which checks the session and the item, builds the state from the
 * current screen context and hands it to ownedBy with the page. A failed check or a std::exception
 * is logged and gives null, so the page must be ready for that.
 */
#include "features/vod/quick/vod_detail_types.h"

#include "core/log.h"
#include "features/vod/movie_detail.h"
#include "features/vod/series_detail.h"
#include "state/screen_context.h"

#include <QQmlEngine>

namespace tavrin {

namespace {

const QString kTag = QStringLiteral("vod.detail");

template <class Item, class State>
QObject* detailPage(const QVariant& value, QObject* owner)
{
    ScreenContext& context = ScreenContext::current();
    if (!context.session()) {
        log().warn(kTag, QString::fromLatin1(Session::noActiveProfile));
        return nullptr;
    }
    // For a value of another type, value<Item>() would quietly give a default-made item, and the
    // page would open on an empty film or series.
    if (!value.canConvert<Item>()) {
        log().warn(kTag, QStringLiteral("a detail page was opened without its item"));
        return nullptr;
    }
    // The state's constructor can throw when there is no profile, and an exception must not travel
    // into the QML engine that made the call.
    try {
        return ownedBy(new State(*context.session(), value.value<Item>(), context.text()), owner);
    } catch (const std::exception& e) {
        log().warn(kTag, QString::fromUtf8(e.what()));
        return nullptr;
    }
}

} // namespace

QObject* VodDetailPages::movie(const QVariant& movie, QObject* owner)
{
    return detailPage<Movie, MovieDetailScreenState>(movie, owner);
}

QObject* VodDetailPages::series(const QVariant& series, QObject* owner)
{
    return detailPage<Series, SeriesDetailScreenState>(series, owner);
}

void registerVodDetailTypes()
{
    constexpr const char* uri = "Tavrin.Vod";
    const QString reason = QStringLiteral("made in C++");
    qmlRegisterSingletonType<VodDetailPages>(uri, 1, 0, "VodDetailPages",
                                             [](QQmlEngine*, QJSEngine*) -> QObject* { return new VodDetailPages; });
    qmlRegisterUncreatableType<DetailLayoutState>(uri, 1, 0, "DetailLayoutState", reason);
    qmlRegisterUncreatableType<MovieDetailScreenState>(uri, 1, 0, "MovieDetailState", reason);
    qmlRegisterUncreatableType<SeriesDetailScreenState>(uri, 1, 0, "SeriesDetailState", reason);
    qmlRegisterUncreatableType<EpisodeListModel>(uri, 1, 0, "EpisodeListModel", reason);
}

} // namespace tavrin
