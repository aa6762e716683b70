#include "features/home/snapshot_opener.h"

#include "core/detached.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/home/open_snapshot.h"
#include "l10n/app_text.h"
#include "state/play_request.h"
#include "state/session.h"
#include "ui/navigation_stack.h"

namespace tavrin {

QVariantMap playerPageProperties(const PlayRequest& request)
{
    return {{QStringLiteral("request"), QVariant::fromValue(request)}};
}

void pushPlayer(NavigationStack& navigation, const PlayRequest& request)
{
    navigation.push(playerPageUrl, playerPageProperties(request));
}

SnapshotOpener::SnapshotOpener(Session* session, NavigationStack* navigation, const AppText& text, QObject* parent)
    : QObject(parent), _session(session), _navigation(navigation), _text(text)
{
}

void SnapshotOpener::openLater(std::optional<MediaSnapshot> snapshot, bool resume)
{
    letRun(open(std::move(snapshot), resume));
}

QCoro::Task<void> SnapshotOpener::open(std::optional<MediaSnapshot> snapshot, bool resume)
{
    if (!snapshot || !_session || !_session->catalogOrNull() || !_session->userDataOrNull())
        co_return;
    QPointer<SnapshotOpener> self(this);
    QPointer<CatalogRepository> catalog(_session->catalogOrNull());
    QPointer<UserDataRepository> userData(_session->userDataOrNull());
    const ResumeLookup resumeFor = [userData](const QString& key) -> std::optional<ResumePoint> {
        return userData ? userData->resumeFor(key) : std::nullopt;
    };
    SnapshotOpening opening = decideSnapshotOpening(snapshot, resume, resumeFor, catalog->client());
    if (opening.action == SnapshotOpening::Action::fetchSeries) {
        const QString id = opening.detailId;
        Result<SeriesDetail> detail = co_await catalog->seriesDetail(id);
        if (!self || !catalog)
            co_return;
        opening = decideSeriesDetail(detail);
    } else if (opening.action == SnapshotOpening::Action::fetchMovie) {
        const QString id = opening.detailId;
        Result<MovieDetail> detail = co_await catalog->movieDetail(id);
        if (!self || !catalog)
            co_return;
        opening = decideMovieDetail(detail, catalog->client());
    }
    // The page opened is waited for; nothing of this opening is touched after it closes.
    std::optional<std::pair<QUrl, QVariantMap>> page = _carryOut(opening);
    if (page && _navigation)
        co_await _navigation->pushForResult(page->first, page->second);
}

std::optional<std::pair<QUrl, QVariantMap>> SnapshotOpener::_carryOut(const SnapshotOpening& opening)
{
    if (opening.resumeLog)
        log().info(QString::fromLatin1(resumeLogTag), *opening.resumeLog);
    switch (opening.action) {
    case SnapshotOpening::Action::player:
        if (opening.noteWatched && _session && _session->userDataOrNull())
            _session->userDataOrNull()->noteChannelWatched(*opening.noteWatched);
        if (opening.playable)
            return std::pair{playerPageUrl, playerPageProperties(PlayRequest{*opening.playable, {}, std::nullopt})};
        break;
    case SnapshotOpening::Action::seriesPage:
        if (opening.series)
            return std::pair{seriesDetailPageUrl, QVariantMap{{QStringLiteral("series"), QVariant::fromValue(*opening.series)}}};
        break;
    case SnapshotOpening::Action::message:
        Q_EMIT message(opening.messageKey.isEmpty() ? opening.messageText : _text.call(opening.messageKey));
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace tavrin
