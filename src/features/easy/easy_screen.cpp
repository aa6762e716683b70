/*
 * Turns typing, session changes and newly loaded lists into one row of tiles, and a chosen tile
 * into playback. Those sources all lead to _rebuild(), which works the tiles out afresh through
 * easyTiles(), so no tile is patched in place. Delayed and coroutine work holds a copy of the
 * shared _alive flag and tests it before touching members again, since the screen can be destroyed
 * in between.
 */
#include "features/easy/easy_screen.h"

#include "core/clock.h"
#include "core/detached.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/easy/easy_tiles.h"
#include "features/home/remembered_locks.h"
#include "features/home/snapshot_opener.h"
#include "state/play_request.h"
#include "state/session.h"
#include "ui/navigation_stack.h"

namespace tavrin {

EasyScreen::EasyScreen(Session& session, NavigationStack* navigation, const AppText& text, Clock& clock,
                       SettingsGate gate, QObject* parent)
    : QObject(parent), _session(&session), _navigation(navigation), _text(text), _clock(clock),
      _gate(std::move(gate)), _tiles(this)
{
    // Held weakly because the loader can run again long after construction, when this catalogue
    // may be gone; it then answers with an error instead of following a dangling pointer.
    QPointer<CatalogRepository> cat(session.catalogOrNull());
    _channels = new Loadable<std::vector<Channel>>(
        [cat](bool force) -> QCoro::Task<Result<std::vector<Channel>>> {
            if (!cat)
                co_return Err{Failures::unknown(QString::fromLatin1(Session::noActiveProfile))};
            co_return co_await cat->channels(force);
        },
        this);
    _progress = new LoadProgressView(cat, MediaKind::live, text, this);
    _locks = new RememberedLocks(&session, this);
    _opener = new SnapshotOpener(&session, navigation, text, this, _locks);
    connect(_locks, &RememberedLocks::changed, this, &EasyScreen::_rebuild);
    connect(_opener, &SnapshotOpener::message, this, &EasyScreen::message);
    connect(_channels, &LoadableBase::changed, this, &EasyScreen::_rebuild);
    // The user data is followed again before the rebuild, because _rebuild() reads favourites and
    // recent items from whatever _userData follows at that moment.
    connect(&session, &Session::changed, this, [this] {
        _userData.follow(_session);
        _rebuild();
        Q_EMIT changed();
    });
    _userData.follow(_session);
    _channels->startLoad(false);
    _rebuild();
}

// The flag goes down first, so a timer callback or a coroutine that resumes later sees false and
// leaves without using this object.
EasyScreen::~EasyScreen()
{
    *_alive = false;
    if (_pendingTimer)
        _clock.cancel(*_pendingTimer);
    _channels->dispose();
}

bool EasyScreen::hasVod() const { return _session && _session->hasVod(); }

void EasyScreen::query(const QString& text)
{
    // Each keystroke replaces the waiting timer, so only the last text is searched: keys at 0, 100
    // and 200 ms lead to one query at 460 ms.
    if (_pendingTimer)
        _clock.cancel(*_pendingTimer);
    const std::shared_ptr<bool> alive = _alive;
    _pendingTimer = _clock.schedule(searchDelayMs, [this, alive, text] {
        if (!*alive)
            return;
        _pendingTimer.reset();
        _runQuery(text);
    });
}

void EasyScreen::_runQuery(const QString& text)
{
    // Trimming comes before the length test, so "a " counts as one character and still shows the
    // browsing view.
    _search = text.trimmed();
    _rebuild();
    Q_EMIT changed();
    if (_search.size() < easyMinSearch)
        return;
    // Both flags are needed: _vodLoading stops a second load while the first is under way,
    // _vodLoaded stops one after it has finished. The search just shown has channels only;
    // _loadVod() rebuilds when the rest is in.
    if (hasVod() && !_vodLoaded && !_vodLoading) {
        letRun(_loadVod());
    }
}

QCoro::Task<void> EasyScreen::_loadVod()
{
    QPointer<CatalogRepository> cat(_session ? _session->catalogOrNull() : nullptr);
    if (!cat)
        co_return;
    const std::shared_ptr<bool> alive = _alive;
    _vodLoading = true;
    ++_vodLoads;
    Q_EMIT changed();
    Result<std::vector<Movie>> movies = co_await cat->movies();
    // Members may be read only after this test, since the screen or the catalogue can go away
    // during the wait.
    if (!*alive || !cat)
        co_return;
    Result<std::vector<Series>> series = co_await cat->series();
    if (!*alive)
        co_return;
    // A list that failed to load counts as empty, so films still turn up in a search when only the
    // series failed.
    _movies = movies.valueOr(std::vector<Movie>{});
    _series = series.valueOr(std::vector<Series>{});
    _vodLoading = false;
    _vodLoaded = true;
    _rebuild();
    Q_EMIT changed();
}

void EasyScreen::_rebuild()
{
    // The lists loaded here decide the locks of remembered items without a load of their own.
    if (_channels->value())
        _locks->offer(*_channels->value());
    // Before the load ends these vectors are merely unfilled, and offering them would pass them
    // off as real lists without items.
    if (_vodLoaded) {
        _locks->offer(_movies);
        _locks->offer(_series);
    }
    EasyInputs in;
    in.search = _search;
    if (UserDataRepository* userData = _userData.followed(); userData && _search.size() < easyMinSearch) {
        // Remembered items carry no category: those of a category hidden from the viewer stay
        // out, and so do those whose list is still loading (or could not be loaded), until it
        // tells. Everything else shows meanwhile.
        auto keep = [this](const MediaSnapshot& s) { return _locks->verdict(s) == RememberedLocks::Verdict::shown; };
        for (MediaKind kind : {MediaKind::live, MediaKind::movie, MediaKind::series})
            for (const MediaSnapshot& s : userData->favouriteSnapshots(kind))
                if (keep(s))
                    in.favourites << s;
        // Watching items are gathered only when no favourite passed the check, because easyTiles()
        // ignores them as soon as there is one favourite.
        if (in.favourites.isEmpty()) {
            for (const ResumePoint& point : userData->continueWatching())
                if (auto s = userData->snapshotFor(point.id); s && keep(*s))
                    in.watching << *s;
            for (const MediaSnapshot& s : userData->recentChannelSnapshots())
                if (keep(s))
                    in.watching << s;
        }
    }
    if (_channels->value())
        in.channels = &*_channels->value();
    // These point into members and are used only within this call; easyTiles() copies what it
    // keeps into snapshots.
    in.movies = &_movies;
    in.series = &_series;
    QPointer<Session> session = _session;
    in.hides = [session](MediaKind kind, const std::optional<QString>& category) {
        return session && session->hidesCategory(kind, category);
    };
    std::vector<SnapshotRowItem> items;
    for (MediaSnapshot& s : easyTiles(in))
        items.push_back({std::move(s), std::nullopt});
    _tiles.setItems(std::move(items));
}

void EasyScreen::openTile(int index)
{
    const std::optional<MediaSnapshot> chosen = _tiles.snapshotAt(index);
    if (!chosen || !_session || !_session->catalogOrNull())
        return;
    if (_channels->value()) {
        // The live tiles now on screen become the switching list, so during a search the viewer
        // switches through the matches and not through the whole channel list.
        std::vector<MediaSnapshot> onScreen;
        for (const SnapshotRowItem& item : _tiles.items())
            onScreen.push_back(item.snapshot);
        if (auto switching = easySwitching(*chosen, onScreen, *_channels->value())) {
            const Channel& channel = switching->channels[size_t(switching->position)];
            // The tiles follow the locks; a tile chosen as a lock came in opens nothing.
            if (_session->hidesCategory(MediaKind::live, channel.categoryId))
                return;
            // The reference channel points into the copies held by switching, so it stays valid
            // even if noting the channel changes the user data and the tiles are rebuilt.
            if (UserDataRepository* userData = _session->userDataOrNull())
                userData->noteChannelWatched(channel.streamId);
            PlayRequest request{Playable::liveChannel(channel, _session->catalogOrNull()->client()), switching->channels,
                                switching->position};
            if (_navigation)
                pushPlayer(*_navigation, request);
            return;
        }
    }
    // Reached for films and series, for a live tile that matches no loaded channel, and for any
    // tile while the channels are not loaded.
    _opener->openLater(chosen, true);
}

void EasyScreen::openSettings()
{
    letRun(openSettingsTask());
}

QCoro::Task<void> EasyScreen::openSettingsTask()
{
    const std::shared_ptr<bool> alive = _alive;
    // Without a gate the settings open at once. With one, _alive is tested before the answer is
    // used, as the screen may have closed while the viewer was being asked.
    if (_gate) {
        const bool allowed = co_await _gate();
        if (!*alive || !allowed)
            co_return;
    }
    if (_navigation)
        _navigation->push(settingsPageUrl);
}

} // namespace tavrin
