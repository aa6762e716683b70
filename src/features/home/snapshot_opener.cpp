/*
 * Turns a remembered snapshot into a page to open, a short message or nothing. An opening first
 * passes the lock check, then a decision made from the snapshot and its resume point; where that
 * decision asks for a series or film detail, the detail is fetched and the decision made again.
 * The final decision is carried out in one place, which hands back a page address with its
 * properties, and only then is the page pushed. Since the work suspends several times, the objects
 * it needs are held by guarded pointers and tested again after a wait.
 */
#include "features/home/snapshot_opener.h"

#include "core/detached.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/home/open_snapshot.h"
#include "features/home/remembered_locks.h"
#include "l10n/app_text.h"
#include "state/play_request.h"
#include "state/session.h"
#include "ui/navigation_stack.h"

namespace tavrin {

namespace {
const QString kTag = QStringLiteral("home");
} // namespace

QVariantMap playerPageProperties(const PlayRequest& request)
{
    // The variant holds its own copy of the request, so the caller's may go out of scope once the
    // page is pushed.
    return {{QStringLiteral("request"), QVariant::fromValue(request)}};
}

void pushPlayer(NavigationStack& navigation, const PlayRequest& request)
{
    navigation.push(playerPageUrl, playerPageProperties(request));
}

// The text object is kept by reference and must outlive the opener. Locks made here are children
// of the opener and go with it, while those passed in stay with their owner.
SnapshotOpener::SnapshotOpener(Session* session, NavigationStack* navigation, const AppText& text, QObject* parent,
                               RememberedLocks* locks)
    : QObject(parent), _session(session), _navigation(navigation), _text(text),
      _locks(locks ? locks : new RememberedLocks(session, this))
{
}

void SnapshotOpener::openLater(std::optional<MediaSnapshot> snapshot, bool resume)
{
    letRun(open(std::move(snapshot), resume));
}

QCoro::Task<void> SnapshotOpener::open(std::optional<MediaSnapshot> snapshot, bool resume)
{
    // The flag is tested and set with no suspension between, so a second call made while the first
    // is deciding ends here.
    if (!snapshot || _deciding || !_session || !_session->catalogOrNull() || !_session->userDataOrNull())
        co_return;
    QPointer<SnapshotOpener> self(this);
    _deciding = true;
    auto decided = co_await _decide(*snapshot, resume);
    if (!self)
        co_return;
    // Cleared before the page is waited for; otherwise nothing else could be opened until that
    // page closed.
    _deciding = false;
    // The page opened is waited for; nothing of this opening is touched after it closes.
    if (decided && _navigation)
        co_await _navigation->pushForResult(decided->first, decided->second);
}

QCoro::Task<std::optional<std::pair<QUrl, QVariantMap>>> SnapshotOpener::_decide(MediaSnapshot snapshot, bool resume)
{
    QPointer<SnapshotOpener> self(this);
    QPointer<Session> session = _session;
    QPointer<CatalogRepository> catalog(_session->catalogOrNull());
    QPointer<UserDataRepository> userData(_session->userDataOrNull());
    // This may wait for a list to load, so the lock is settled before any detail is requested.
    if (_locks) {
        const bool allowed = co_await _locks->mayOpen(snapshot);
        if (!self || !catalog || !session)
            co_return std::nullopt;
        if (!allowed) {
            log().info(kTag, snapshot.lookupKey() + QStringLiteral(": its category is hidden from the viewer"));
            co_return std::nullopt;
        }
    }
    // Captures the guarded pointer rather than the opener; with the user data gone, an item simply
    // has no resume point.
    const ResumeLookup resumeFor = [userData](const QString& key) -> std::optional<ResumePoint> {
        return userData ? userData->resumeFor(key) : std::nullopt;
    };
    SnapshotOpening opening = decideSnapshotOpening(snapshot, resume, resumeFor, catalog->client());
    // A detail names its category: an item the lists no longer hold is checked by it.
    std::optional<QString> category;
    MediaKind kind = snapshot.kind;
    if (opening.action == SnapshotOpening::Action::fetchSeries) {
        const QString id = opening.detailId;
        Result<SeriesDetail> detail = co_await catalog->seriesDetail(id);
        if (!self || !catalog || !session)
            co_return std::nullopt;
        if (detail.isOk())
            category = detail.value().series.categoryId;
        // The category found belongs to the detail's kind, which may differ from the snapshot's,
        // and the session is asked by kind.
        kind = MediaKind::series;
        opening = decideSeriesDetail(detail);
    } else if (opening.action == SnapshotOpening::Action::fetchMovie) {
        const QString id = opening.detailId;
        Result<MovieDetail> detail = co_await catalog->movieDetail(id);
        if (!self || !catalog || !session)
            co_return std::nullopt;
        if (detail.isOk())
            category = detail.value().movie.categoryId;
        kind = MediaKind::movie;
        opening = decideMovieDetail(detail, catalog->client());
    }
    // Comes before the decision is carried out, so a hidden item is neither noted as watched nor
    // given a message.
    if (category && session->hidesCategory(kind, category)) {
        log().info(kTag, snapshot.lookupKey() + QStringLiteral(": its category is hidden from the viewer"));
        co_return std::nullopt;
    }
    co_return _carryOut(opening);
}

std::optional<std::pair<QUrl, QVariantMap>> SnapshotOpener::_carryOut(const SnapshotOpening& opening)
{
    if (opening.resumeLog)
        log().info(QString::fromLatin1(resumeLogTag), *opening.resumeLog);
    switch (opening.action) {
    case SnapshotOpening::Action::player:
        // Noting comes before the page is built and does not depend on there being something to
        // play.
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
        // A key is looked up in the interface language; without one the decision's own text is
        // sent as it is.
        Q_EMIT message(opening.messageKey.isEmpty() ? opening.messageText : _text.call(opening.messageKey));
        break;
    // A decision that still asks for a detail at this point opens nothing, so there is at most one
    // fetch per opening.
    default:
        break;
    }
    return std::nullopt;
}

} // namespace tavrin
