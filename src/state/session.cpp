/*
 * Runs the connection to one profile: it opens the store, then builds the user data, downloads and
 * catalogue for the profile in use, and tears them down again. Operations are coroutines that may
 * overlap. A generation counter lets the newest use(), signOut() or deletion of the active profile
 * win, and a chain of turns keeps tear-downs and viewer switches from touching the user data at
 * once. State changes reach listeners through _notify(), which compares with the last announced
 * state. start() comes first; dispose() ends everything and leaves only final writes running.
 */
#include "state/session.h"

#include "core/detached.h"
#include "core/log.h"
#include "data/client_factory.h"
#include "data/models/enum_names.h"
#include "data/models/viewer.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/profile_repository.h"
#include "data/repo/user_data_repository.h"
#include "data/repo/viewer_repository.h"
#include "data/store/keystore_secret_store.h"
#include "data/store/local_store.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

namespace tavrin {
namespace {

const QString kTag = QStringLiteral("session");

// Parts are QObjects that running coroutines may still hold: they go on the event loop.
template <class T> std::shared_ptr<T> shareLater(T* object)
{
    // The deleter runs when the last holder lets go, and deleteLater() then waits for the event
    // loop, so a part is not destroyed in the middle of one of its own calls.
    return std::shared_ptr<T>(object, [](T* p) { p->deleteLater(); });
}

// Like LoadableBase::errorVariant(), with "retryable" added, and "status" only when the failure
// has one.
QVariant failureToVariant(const Failure& f)
{
    QVariantMap params;
    for (const auto& [name, value] : f.params)
        params.insert(name, value);
    QVariantMap map{
        {QStringLiteral("kind"), failureKindName(f.kind)},
        {QStringLiteral("message"), f.message},
        {QStringLiteral("messageKey"), f.messageKey ? QVariant(*f.messageKey) : QVariant()},
        {QStringLiteral("params"), params},
        {QStringLiteral("retryable"), f.isRetryable()},
    };
    if (f.status)
        map.insert(QStringLiteral("status"), *f.status);
    return map;
}

// Converts recursively, so nested lists and objects become QVariantList and QVariantMap. JSON null
// becomes an invalid QVariant, and integers keep their 64-bit type instead of passing through
// double.
QVariant jsonToVariant(const boost::json::value& v)
{
    switch (v.kind()) {
    case boost::json::kind::null:
        return QVariant();
    case boost::json::kind::bool_:
        return v.get_bool();
    case boost::json::kind::int64:
        return qint64(v.get_int64());
    case boost::json::kind::uint64:
        return quint64(v.get_uint64());
    case boost::json::kind::double_:
        return v.get_double();
    case boost::json::kind::string:
        return QString::fromUtf8(v.get_string().data(), qsizetype(v.get_string().size()));
    case boost::json::kind::array: {
        QVariantList list;
        for (const auto& item : v.get_array())
            list.append(jsonToVariant(item));
        return list;
    }
    case boost::json::kind::object: {
        QVariantMap map;
        for (const auto& [key, item] : v.get_object())
            map.insert(QString::fromUtf8(key.data(), qsizetype(key.size())), jsonToVariant(item));
        return map;
    }
    }
    return QVariant();
}

using Trace = std::function<void(const QString&)>;

// The trace is the caller's code and runs at once, so it may start another operation or dispose
// the session before the next line. That is why use(), signOut() and deleteProfile() test their
// generation right after their first trace.
void traceTo(const Trace& trace, const QString& event)
{
    if (trace)
        trace(event);
}

// A part was disposed: told with the name it was made under.
void disposedPart(const Trace& trace, const QObject* part)
{
    // _made() stored the name as a dynamic property, so "disposed:catalog#3" pairs with
    // "made:catalog#3".
    if (trace && part)
        trace(QStringLiteral("disposed:") + part->property("tavrinPart").toString());
}

} // namespace

QString sessionPhaseName(SessionPhase phase)
{
    switch (phase) {
    case SessionPhase::starting: return QStringLiteral("starting");
    case SessionPhase::needsProfile: return QStringLiteral("needsProfile");
    case SessionPhase::connecting: return QStringLiteral("connecting");
    case SessionPhase::ready: return QStringLiteral("ready");
    case SessionPhase::failed: return QStringLiteral("failed");
    }
    return QString();
}

// What the listeners saw at the last notification, so that each specific signal goes out only
// when its value changed.
struct Session::Announced {
    SessionPhase phase = SessionPhase::starting;
    std::optional<Failure> failure;
    std::optional<Profile> profile;
    std::optional<AccountInfo> account;
    std::optional<Viewer> viewer;
    AppSettings settings;
    bool parentalUnlocked = false;
    // The pointers serve only as identities to compare. They are not dereferenced and do not keep
    // a part alive.
    const void* catalog = nullptr;
    const void* userData = nullptr;
    const void* viewers = nullptr;
    const void* downloads = nullptr;
};

// The clock is taken from _options and not from the parameter, which has been moved from by then.
Session::Session(SessionOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _clockPtr(_options.clock ? _options.clock : &systemClock()),
      _announced(std::make_unique<Announced>())
{
    // The first turn has no predecessor. Without this, the first _takeTurn() would wait for ever.
    _lastTurn.complete();
}

Session::~Session()
{
    if (!_disposed)
        dispose();
}

// ---- reading ----

bool Session::hasVod() const { return !_catalog || _catalog->client().hasVod(); }

// The repository exists once start() has opened the store; before that this throws, as the
// accessors below do for their own parts.
ProfileRepository& Session::profiles() const
{
    if (!_profiles)
        throw SessionStateError(startNotCompleted);
    return *_profiles;
}

// The catalogue is set late in use(), after authentication, and taken out at the start of a
// tear-down. It is therefore missing while connecting and after a failed sign-in, even though a
// profile is set.
CatalogRepository& Session::catalog() const
{
    if (!_catalog)
        throw SessionStateError(noActiveProfile);
    return *_catalog;
}

UserDataRepository& Session::userData() const
{
    if (!_userData)
        throw SessionStateError(noActiveProfile);
    return *_userData;
}

ViewerRepository& Session::viewers() const
{
    if (!_viewers)
        throw SessionStateError(noActiveProfile);
    return *_viewers;
}

// A policy without a maximum age gives nullopt. Both use() and updateSettings() convert through
// here, so a new catalogue and a running one get the same limit.
std::optional<std::chrono::milliseconds> Session::maxCatalogAge(RefreshPolicy policy)
{
    if (auto ms = refreshMaxAgeMs(policy))
        return std::chrono::milliseconds(*ms);
    return std::nullopt;
}

// Rebuilds a Movie or Episode from what the entry stored, so that the client can form the address.
// Address and headers thus come from the client in use at the time of the request, not from values
// saved with the download.
DownloadRequest Session::downloadRequestFor(const PlaylistClient& client, const DownloadEntry& entry)
{
    DownloadRequest request;
    const StreamHeaders headers = client.streamHeaders();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.headers.append({it.key().toUtf8(), it.value().toUtf8()});
    if (entry.isMovie()) {
        Movie movie;
        movie.streamId = entry.streamId();
        movie.name = entry.title();
        movie.containerExtension = entry.ext();
        request.url = client.movieStreamUrl(movie);
    } else {
        Episode episode;
        episode.id = entry.streamId();
        episode.title = entry.title();
        episode.season = 0;
        episode.episodeNum = 0;
        episode.containerExtension = entry.ext();
        request.url = client.episodeStreamUrl(episode);
    }
    return request;
}

// ---- notifying ----

void Session::_notify()
{
    if (_disposed)
        return;
    // During a viewer switch the announcement is only noted. However many are asked for,
    // _releaseAnnouncements() sends one, with the state as it is then.
    if (_switching > 0) {
        _announcementHeld = true;
        return;
    }
    Announced now;
    now.phase = _phase;
    now.failure = _failure;
    now.profile = _profile;
    now.account = _account;
    // A viewer counts as announced only once the viewers are loaded; until then listeners see
    // none.
    if (_viewers && _viewers->loaded())
        now.viewer = _viewers->active();
    now.settings = _settings;
    now.parentalUnlocked = _parentalUnlocked;
    now.catalog = _catalog.get();
    now.userData = _userData.get();
    now.viewers = _viewers.get();
    now.downloads = _downloads.get();
    // The new state is stored before the first signal. A slot that causes another _notify() is
    // then compared with this state, and the same change is not sent twice.
    Announced before = std::exchange(*_announced, now);

    if (before.phase != now.phase)
        Q_EMIT phaseChanged();
    if (before.failure != now.failure)
        Q_EMIT failureChanged();
    if (before.profile != now.profile || before.account != now.account)
        Q_EMIT activeProfileChanged();
    if (before.viewer != now.viewer)
        Q_EMIT viewerChanged();
    if (before.settings != now.settings)
        Q_EMIT settingsChanged();
    if (before.parentalUnlocked != now.parentalUnlocked)
        Q_EMIT parentalUnlockedChanged();
    // Any part that was replaced, added or removed gives one common signal.
    if (before.catalog != now.catalog || before.userData != now.userData || before.viewers != now.viewers
        || before.downloads != now.downloads)
        Q_EMIT partsChanged();
    // Goes out even if no compared field differs: a new revision of the user data arrives here
    // too, and this signal is the only one that tells of it.
    Q_EMIT changed();
}

// A counter and not a flag, because viewer switches can overlap.
void Session::_holdAnnouncements() { ++_switching; }

void Session::_releaseAnnouncements()
{
    // With two switches running the count is 2: the first release makes it 1 and stays silent, the
    // second makes it 0 and sends what was held. The held flag is read and cleared only at 0.
    if (_switching > 0 && --_switching == 0 && std::exchange(_announcementHeld, false))
        _notify();
}

// True when the user data in the field is loaded and belongs to the active viewer within the
// current profile. Between the change of viewer and the new repository the scopes differ, so this
// is false.
bool Session::_userDataSettled() const
{
    return _userData && _userData->loaded() && _viewers && _profile
        && _userData->scope() == _viewers->active().storageIdFor(_profile->id);
}

void Session::_set(SessionPhase phase)
{
    if (_disposed)
        return;
    _phase = phase;
    _notify();
}

void Session::_fail(const Failure& failure)
{
    if (_disposed)
        return;
    // The failure is set before the phase is announced, so a listener that sees "failed" can read
    // the reason. It stays until the next use() or signOut() clears it.
    _failure = failure;
    _phase = SessionPhase::failed;
    log().warn(kTag, QStringLiteral("connection failed: ") + failure.message);
    _notify();
}

void Session::_announceUserData(UserDataRepository* repository)
{
    // The old connection goes first, so one repository at most drives _notify(). Passing null only
    // stops the announcements.
    _stopAnnouncingUserData();
    if (repository)
        _userDataRevision = connect(repository, &UserDataRepository::revisionChanged, this, &Session::_notify);
}

void Session::_stopAnnouncingUserData()
{
    if (_userDataRevision)
        disconnect(_userDataRevision);
    _userDataRevision = {};
}

template <class T> std::shared_ptr<T> Session::_made(T* part, const char* kind)
{
    // The serial counts across all kinds: a first connection with films makes userData#1,
    // downloads#2 and catalog#3, and a reconnect goes on with userData#4.
    const QString name = QString::fromLatin1(kind) + QLatin1Char('#') + QString::number(++_partSerial);
    part->setProperty("tavrinPart", name);
    traceTo(_options.trace, QStringLiteral("made:") + name);
    return shareLater(part);
}

std::shared_ptr<UserDataRepository> Session::_makeUserData(const QString& scope)
{
    return _made(new UserDataRepository(_store, scope), "userData");
}

// ---- turns: tear-downs and viewer switches one after another ----

QCoro::Task<std::shared_ptr<OneShot>> Session::_takeTurn()
{
    // Turns form a chain: each caller takes the last turn as the one to wait for and puts its own
    // in its place. Both happen before the first wait, so turns follow the order of the calls: if
    // A, B and C ask in a row, B waits for A and C for B. Copies of a OneShot stand for the same
    // event.
    OneShot previous = _lastTurn;
    OneShot mine;
    _lastTurn = mine;
    // The turn ends when the holder lets go of it, on every way out of its coroutine.
    std::shared_ptr<OneShot> token(new OneShot(mine), [](OneShot* s) {
        s->complete();
        delete s;
    });
    // The token exists before this wait, so the chain goes on even if this coroutine is destroyed
    // while it waits.
    co_await previous;
    co_return token;
}

// Clears away the parts of the current profile: downloads stop first, then the user data is
// written out, then the catalogue goes. The viewers, settings and profile fields stay; the caller
// decides about those.
QCoro::Task<void> Session::_teardownActive()
{
    // Out of the fields before any wait: a second tear-down finds nothing of these, and waits
    // for this one before it goes on, so nothing is disposed twice and every user-data write
    // ends before a newer copy of that document is read.
    auto downloads = std::exchange(_downloads, nullptr);
    auto userData = std::exchange(_userData, nullptr);
    if (userData)
        _stopAnnouncingUserData();
    auto catalog = std::exchange(_catalog, nullptr);

    const Trace trace = _options.trace; // the session may be gone before this ends
    auto turning = _takeTurn();
    std::shared_ptr<OneShot> turn = co_await std::move(turning);
    // From here on only locals are used, so the tear-down also runs to its end when the session
    // has been destroyed during a wait.
    if (downloads) {
        auto stopping = downloads->stop();
        co_await std::move(stopping);
        downloads->dispose();
        disposedPart(trace, downloads.get());
    }
    if (userData) {
        auto flushing = userData->flushNow();
        co_await std::move(flushing);
        userData->dispose();
        disposedPart(trace, userData.get());
    }
    if (catalog) {
        catalog->dispose();
        disposedPart(trace, catalog.get());
    }
}

QCoro::Task<void> Session::_loadViewers()
{
    // Overlapping calls of use() share one load: the first starts it, the others wait for the same
    // result.
    if (!_viewersLoading) {
        auto viewers = _viewers;
        // The repository is passed as a parameter because a coroutine keeps its parameters in its
        // own frame, while captures live only as long as the lambda object.
        auto loading = [](std::shared_ptr<ViewerRepository> v) -> QCoro::Task<Unit> {
            auto l = v->load();
            co_await std::move(l);
            co_return Unit{};
        };
        _viewersLoading = SharedResult<Unit>::start(loading(viewers));
    }
    auto waiting = _viewersLoading->result();
    co_await std::move(waiting);
}

// ---- operations ----

QCoro::Task<void> Session::start()
{
    // The session may be destroyed during a wait. After each one self is tested before _disposed,
    // because reading a member of a destroyed session is undefined.
    QPointer<Session> self(this);
    if (_disposed)
        co_return;
    auto opening = LocalStore::open(_clock(), _options.appSupportFolder);
    Result<std::shared_ptr<LocalStore>> opened = co_await std::move(opening);
    if (!self || _disposed)
        co_return;
    // _store stays null here, so a later use() fails with a storage failure instead of connecting.
    if (opened.isErr()) {
        _fail(opened.failure());
        co_return;
    }
    _store = opened.value();
    std::shared_ptr<SecretStore> secrets =
        _options.secrets ? _options.secrets() : std::static_pointer_cast<SecretStore>(std::make_shared<KeystoreSecretStore>());
    _profiles = std::make_shared<ProfileRepository>(_store, secrets);

    auto reading = _store->read(QString::fromLatin1(settingsKey));
    std::optional<boost::json::value> document = co_await std::move(reading);
    if (!self || _disposed)
        co_return;
    // With no saved document, as on a first run, the defaults apply.
    _settings = document ? AppSettings::fromJson(*document) : AppSettings{};

    // The local copy keeps the repository alive over the waits that follow.
    auto profiles = _profiles;
    auto asking = profiles->active();
    std::optional<Profile> active = co_await std::move(asking);
    if (!self || _disposed)
        co_return;
    if (!active) {
        auto listing = profiles->all();
        QList<Profile> all = co_await std::move(listing);
        if (!self || _disposed)
            co_return;
        if (all.isEmpty()) {
            _set(SessionPhase::needsProfile);
            co_return;
        }
        // Profiles exist but none is marked active: the first is taken, and use() marks it once it
        // has connected.
        active = all.first();
    }
    auto using_ = use(*active);
    co_await std::move(using_);
}

// Connects to a profile: tear down the old parts, load viewers, user data and downloads,
// authenticate, then make the catalogue and announce ready. Each wait is followed by a test
// whether newer work has taken over. The profile comes by value, since reconnect() passes the
// session's own field, which can change during the waits.
QCoro::Task<void> Session::use(Profile profile)
{
    QPointer<Session> self(this);
    if (_disposed)
        co_return;
    if (!_store) {
        _fail(Failures::storage());
        co_return;
    }
    // The latest operation wins: if use(A) takes 4 and use(B) then takes 5, A finds 5 after its
    // next wait and stops without touching the fields.
    const quint64 generation = ++_generation;
    // The test for self must stay first: it keeps the others from reading a destroyed session.
    auto superseded = [&self, generation]() { return !self || self->_disposed || self->_generation != generation; };
    const Trace trace = _options.trace;

    traceTo(trace, QStringLiteral("use:teardown"));
    // Superseded already: the parts in the fields are the newer work's.
    if (superseded())
        co_return;
    auto tearing = _teardownActive();
    co_await std::move(tearing);
    if (superseded())
        co_return;

    // Set only after the tear-down, so the fields never pair the new profile with parts of the old
    // one.
    _profile = profile;
    _account.reset();
    _failure.reset();
    _set(SessionPhase::connecting);

    // Until the catalogue is made no field holds the client, so each early exit up to there has to
    // close it.
    std::shared_ptr<PlaylistClient> client =
        _options.clientFactory ? _options.clientFactory(profile, _clock()) : clientFor(profile, _clock());
    auto store = _store;

    // Viewers do not depend on the profile: they are made once and outlive tear-downs, so a second
    // use() normally skips this step and the load.
    if (!_viewers) {
        _viewers = shareLater(new ViewerRepository(store));
        connect(_viewers.get(), &ViewerRepository::changed, this, &Session::_notify);
    }
    if (!_viewers->loaded()) {
        traceTo(trace, QStringLiteral("use:viewers"));
        auto loading = _loadViewers();
        co_await std::move(loading);
        if (superseded()) {
            client->close();
            co_return;
        }
    }

    // The turn keeps a viewer switch from replacing the user data while this use installs it.
    {
        traceTo(trace, QStringLiteral("use:turn"));
        auto turning = _takeTurn();
        std::shared_ptr<OneShot> turn = co_await std::move(turning);
        if (superseded()) {
            client->close();
            co_return;
        }
        // Read inside the turn, so a viewer switch that had the turn before is already counted.
        const QString scope = _viewers->active().storageIdFor(profile.id);
        auto userData = _makeUserData(scope);
        // Installed before it is loaded: if newer work takes over during the load, its tear-down
        // finds the repository here, flushes it and disposes it. So the exit below only closes the
        // client.
        _userData = userData;
        traceTo(trace, QStringLiteral("use:userData"));
        auto loading = userData->load();
        co_await std::move(loading);
        if (superseded()) {
            client->close();
            co_return;
        }
        // Connected after the load, so revisions made while loading are not announced.
        if (_userData == userData)
            _announceUserData(userData.get());
    }

    // A playlist without films and series gets no download manager; _downloads then stays null,
    // also when ready.
    if (client->hasVod()) {
        // absolutePath() of the store's folder is its parent: a store in /data/store puts the
        // downloads below /data, beside it.
        const QString root = DownloadManager::rootIn(QFileInfo(store->folder()).absolutePath(), profile.id);
        // The source holds the client by shared pointer, so a download can still ask for its
        // address while the manager lives.
        DownloadSource source = [client](const DownloadEntry& entry) { return downloadRequestFor(*client, entry); };
        auto manager = _made(new DownloadManager(profile.id, root, std::move(source), store, _clock()), "downloads");
        traceTo(trace, QStringLiteral("use:downloads"));
        auto loading = manager->load();
        co_await std::move(loading);
        if (superseded()) {
            // Unlike the user data, the manager is not in a field yet, so no tear-down would find
            // it and it has to be disposed here.
            manager->dispose();
            disposedPart(trace, manager.get());
            client->close();
            co_return;
        }
        _downloads = manager;
    }

    traceTo(trace, QStringLiteral("use:authenticate"));
    auto authenticating = client->authenticate();
    Result<AccountInfo> auth = co_await std::move(authenticating);
    if (superseded()) {
        client->close();
        co_return;
    }
    if (auth.isErr()) {
        // User data and downloads stay installed after a failed sign-in, and the next tear-down
        // removes them. The manager has not been started.
        client->close();
        _fail(auth.failure());
        co_return;
    }
    _account = auth.value();
    // The account's limits are in place before the catalogue gets the client.
    client->applyAccountLimits(auth.value());

    // From here on the catalogue holds the client. The exit below therefore closes nothing: newer
    // work finds the catalogue in its field and tears it down.
    _catalog = _made(new CatalogRepository(client, profile, maxCatalogAge(_settings.refreshPolicy), store), "catalog");

    auto profiles = _profiles;
    traceTo(trace, QStringLiteral("use:setActive"));
    // Marked active only after authentication, so a failed attempt does not change which profile
    // start() opens next time.
    auto marking = profiles->setActive(profile.id);
    co_await std::move(marking);
    if (superseded())
        co_return;

    QCoro::Task<VoidResult> touching = profiles->touch(profile.id);
    Q_UNUSED(touching); // not waited for
    // Downloads begin last, when the account's limits are known and the profile is settled.
    if (_downloads)
        _downloads->start();
    log().info(kTag, QStringLiteral("connected to ") + profile.redacted());
    // Announced after all parts are in their fields, so a screen that reacts to "ready" can read
    // them.
    _set(SessionPhase::ready);
}

// Runs the whole of use() again for the current profile, which also serves as the retry after a
// failure. Without a profile the only way on is to choose one.
QCoro::Task<void> Session::reconnect()
{
    if (_disposed)
        co_return;
    if (!_profile) {
        _set(SessionPhase::needsProfile);
        co_return;
    }
    auto using_ = use(*_profile);
    co_await std::move(using_);
}

QCoro::Task<void> Session::signOut()
{
    QPointer<Session> self(this);
    if (_disposed)
        co_return;
    // Taking a new number stops a use() that is still connecting; it would otherwise announce
    // ready after the sign-out.
    const quint64 generation = ++_generation;
    auto superseded = [&self, generation]() { return !self || self->_disposed || self->_generation != generation; };

    traceTo(_options.trace, QStringLiteral("signOut:teardown"));
    if (superseded())
        co_return;
    auto tearing = _teardownActive();
    co_await std::move(tearing);
    if (superseded())
        co_return;
    // The profile itself is not deleted, only let go. Viewers and settings stay loaded for the
    // next use().
    _profile.reset();
    _account.reset();
    _failure.reset();
    if (auto profiles = _profiles) {
        traceTo(_options.trace, QStringLiteral("signOut:setActive"));
        auto marking = profiles->setActive(std::nullopt);
        co_await std::move(marking);
        if (superseded())
            co_return;
    }
    _set(SessionPhase::needsProfile);
}

QCoro::Task<void> Session::deleteProfile(QString profileId)
{
    QPointer<Session> self(this);
    if (_disposed || !_profiles)
        co_return;
    // Decided before the first wait, together with the text for the log, because the profile field
    // may be reset or changed by the time they are needed.
    const bool active = _profile && _profile->id == profileId;
    const std::optional<QString> shown = _profile && active ? std::optional<QString>(_profile->redacted()) : std::nullopt;
    std::optional<quint64> generation;
    // The active profile is torn down before it is removed, so its downloads have stopped and its
    // last user data is written before anything is deleted. Another profile has no running parts
    // and skips this.
    if (active) {
        generation = ++_generation;
        traceTo(_options.trace, QStringLiteral("delete:teardown"));
        if (_generation == *generation) {
            auto tearing = _teardownActive();
            co_await std::move(tearing);
        }
        if (!self)
            co_return;
        // A use begun meanwhile chose its own profile: leave it be.
        if (!_disposed && _generation == *generation) {
            _profile.reset();
            _account.reset();
        }
    }
    // The removal goes on even if a newer use() has begun. It works on local copies, so it does
    // not need the session during the waits.
    auto profiles = _profiles;
    auto store = _store;
    const Trace trace = _options.trace;
    traceTo(trace, QStringLiteral("delete:remove"));
    auto removing = profiles->remove(profileId);
    VoidResult removed = co_await std::move(removing);
    if (removed.isErr()) {
        log().warn(kTag, QStringLiteral("could not delete a profile: ") + removed.failure().message);
    } else {
        if (shown)
            log().info(kTag, QStringLiteral("deleted ") + *shown);
        // Downloads are deleted only once the profile is gone; if its removal failed they are
        // kept.
        if (store) {
            traceTo(trace, QStringLiteral("delete:deleteAll"));
            auto deleting = DownloadManager::deleteAll(store, profileId);
            co_await std::move(deleting);
        }
    }
    if (!self || _disposed)
        co_return;
    // Another profile was deleted: the connection stays as it is, and only the general signal
    // tells lists to read again.
    if (!active) {
        _notify();
        co_return;
    }
    // A use() or sign-out begun during the removal has set its own phase, which must stand.
    if (_generation != *generation)
        co_return;
    traceTo(trace, QStringLiteral("delete:all"));
    auto listing = profiles->all();
    QList<Profile> all = co_await std::move(listing);
    if (!self || _disposed || _generation != *generation)
        co_return;
    if (all.isEmpty()) {
        _set(SessionPhase::needsProfile);
        co_return;
    }
    // Other profiles remain, so the session goes on with the first of them instead of asking.
    auto using_ = use(all.first());
    co_await std::move(using_);
}

QCoro::Task<void> Session::switchViewer(QString viewerId)
{
    QPointer<Session> self(this);
    if (_disposed || !_profile || !_store || !_viewers)
        co_return;
    // Choosing the active viewer again changes nothing, so an unlocked PIN also stays unlocked.
    if (_viewers->active().id == viewerId)
        co_return;
    // The number is read, not raised: a viewer switch does not cancel a running use(), but a use()
    // begun later cancels the switch.
    const quint64 generation = _generation;
    auto superseded = [&self, generation]() { return !self || self->_disposed || self->_generation != generation; };
    auto viewers = _viewers;
    const Trace trace = _options.trace;
    // The new viewer is announced once its own user data (and so its locks) is in force: screens
    // rebuilt before would list what its locks hide.
    _holdAnnouncements();
    // Releases the hold on every way out, including the early returns; a missed release would
    // silence the session for good. The QPointer covers a session destroyed meanwhile.
    struct Release {
        QPointer<Session> session;
        ~Release()
        {
            if (session)
                session->_releaseAnnouncements();
        }
    } release{self};

    traceTo(trace, QStringLiteral("switch:setActive"));
    auto marking = viewers->setActive(viewerId);
    co_await std::move(marking);
    if (!self || _disposed)
        co_return;
    if (viewers->active().id != viewerId)
        co_return; // no such viewer
    if (_parentalUnlocked) {
        // A new viewer enters the PIN again, whatever else happened meanwhile.
        _parentalUnlocked = false;
        // Held by _switching, so listeners learn of the relock together with the new viewer.
        _notify();
    }
    // Newer work installs or removes the user data itself, so the switch leaves it alone.
    if (superseded())
        co_return;

    traceTo(trace, QStringLiteral("switch:turn"));
    auto turning = _takeTurn();
    std::shared_ptr<OneShot> turn = co_await std::move(turning);
    if (superseded() || !_profile)
        co_return;
    const QString profileId = _profile->id;
    // Taken out of the field before the flush, so a tear-down begun during that wait cannot
    // dispose it a second time. Until the new repository is installed userData() throws, and
    // hidesCategory() counts the locks as unknown.
    auto previous = std::exchange(_userData, nullptr);
    if (previous) {
        _stopAnnouncingUserData();
        traceTo(trace, QStringLiteral("switch:flush"));
        auto flushing = previous->flushNow();
        co_await std::move(flushing);
        previous->dispose();
        disposedPart(trace, previous.get());
        if (superseded())
            co_return;
    }
    auto userData = _makeUserData(viewers->active().storageIdFor(profileId));
    // Installed before the load, as in use(), so a tear-down can find it.
    _userData = userData;
    traceTo(trace, QStringLiteral("switch:load"));
    auto loading = userData->load();
    co_await std::move(loading);
    // Compares the field and not the generation: what matters is whether this repository is still
    // the installed one. If a tear-down took it, that tear-down also disposes it.
    if (!self || _disposed || _userData != userData)
        co_return;
    _announceUserData(userData.get());
    _notify();
}

// Settings take effect at once and are saved afterwards; if the write fails they stay in force for
// this run and only the log tells. Before start() has opened the store nothing is written.
QCoro::Task<void> Session::updateSettings(AppSettings settings)
{
    if (_disposed)
        co_return;
    _settings = settings;
    // A running catalogue takes the new age limit without a reconnect.
    if (_catalog)
        _catalog->setStaleAfter(maxCatalogAge(settings.refreshPolicy));
    _notify();
    if (auto store = _store) {
        auto writing = store->write(QString::fromLatin1(settingsKey), settings.toJson());
        VoidResult written = co_await std::move(writing);
        if (written.isErr())
            log().warn(kTag, QStringLiteral("could not save settings"));
    }
}

// The unlock holds for the viewer who entered the PIN; switchViewer() takes it back.
void Session::unlockParental()
{
    if (_disposed || _parentalUnlocked)
        return;
    _parentalUnlocked = true;
    _notify();
}

// Locks count only when a PIN is set and the item has a category. Entering the PIN lifts them for
// an ordinary viewer but not for a restricted one: with a locked category and _parentalUnlocked
// true, the first gets false and the second true.
bool Session::hidesCategory(MediaKind kind, const std::optional<QString>& categoryId) const
{
    const bool restricted = _viewers && _viewers->active().restricted;
    if (!categoryId || !_settings.parental.pin || (!restricted && _parentalUnlocked))
        return false;
    // Midway through a viewer switch the active viewer's locks are not known yet: hidden until they are.
    if (_switching > 0 && !_userDataSettled())
        return true;
    return _userData && _userData->isCategoryLocked(kind, *categoryId);
}

// Ends the session at once without waiting: signals stop, parts are disposed, and the remaining
// writes go on in a coroutine of their own. Whoever must not quit before they are done waits with
// finalWrites() or waitForFinalWrites().
void Session::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // Makes each waiting operation find itself superseded at its next test.
    ++_generation;
    _stopAnnouncingUserData();
    // The last write of the user data, and those of a tear-down or viewer switch still running,
    // are what finalWrites() waits for. The repository's own final write goes first; the flush
    // queued behind it on the same document ends after it.
    auto userData = std::exchange(_userData, nullptr);
    if (userData) {
        userData->dispose();
        disposedPart(_options.trace, userData.get());
    }
    // So are the downloads index's writes still on their way: they use the store (and its
    // clock), which must not be used once the final writes are over.
    OneShot downloadsSaved;
    // Asked for before the manager is disposed further down. Without a manager there is nothing to
    // wait for, so the event is completed at once.
    if (_downloads)
        downloadsSaved = _downloads->lastSave();
    else
        downloadsSaved.complete();
    // All it needs comes in as parameters and no member is used, so it can finish after the
    // session has been destroyed.
    auto finishing = [](std::shared_ptr<UserDataRepository> repository, OneShot lastTurn, OneShot downloadsSaved,
                        OneShot done) -> QCoro::Task<void> {
        if (repository) {
            auto flushing = repository->flushNow();
            co_await std::move(flushing);
        }
        // Each turn ends after the one before it, so waiting for the last covers all that were
        // queued.
        co_await lastTurn;
        co_await downloadsSaved;
        done.complete();
    };
    QCoro::Task<void> finishingTask = finishing(userData, _lastTurn, downloadsSaved, _finalWrite);
    Q_UNUSED(finishingTask);
    if (auto downloads = std::exchange(_downloads, nullptr)) {
        downloads->dispose();
        disposedPart(_options.trace, downloads.get());
    }
    if (auto viewers = _viewers) {
        // Disconnected first, so that nothing the viewers signal while being disposed reaches
        // _notify().
        disconnect(viewers.get(), nullptr, this, nullptr);
        viewers->dispose();
    }
    if (auto catalog = std::exchange(_catalog, nullptr)) {
        catalog->dispose();
        disposedPart(_options.trace, catalog.get());
    }
    // Our own listeners only: QObject's own signals stay with Qt.
    for (auto signal : {&Session::changed, &Session::phaseChanged, &Session::failureChanged, &Session::activeProfileChanged,
                        &Session::viewerChanged, &Session::settingsChanged, &Session::parentalUnlockedChanged,
                        &Session::partsChanged})
        disconnect(this, signal, nullptr, nullptr);
}

// Ends only after dispose() has run, since that is what starts the final writes. The local copy
// keeps the wait independent of the session.
QCoro::Task<void> Session::finalWrites()
{
    OneShot written = _finalWrite;
    co_await written;
}

// For callers that cannot await, such as a shutdown path. It runs a nested event loop, so other
// events are handled meanwhile, and returns false if boundMs passes first; the write itself is not
// cancelled. Call dispose() before it.
bool Session::waitForFinalWrites(int boundMs)
{
    OneShot written = _finalWrite;
    if (written.isDone())
        return true;
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    // After a timeout this coroutine outlives the function and its loop; the QPointer is null by
    // then, so quit() is not called on a destroyed loop.
    auto waiting = [](OneShot w, QPointer<QEventLoop> l) -> QCoro::Task<void> {
        co_await w;
        if (l)
            l->quit();
    };
    QCoro::Task<void> task = waiting(written, &loop);
    Q_UNUSED(task);
    bound.start(boundMs);
    // The write may already have ended while the task was started. A quit() before exec() has no
    // effect, so entering the loop then would wait for the full bound.
    if (!written.isDone())
        loop.exec();
    if (!written.isDone())
        log().warn(kTag, QStringLiteral("the last user-data write did not end in time"));
    return written.isDone();
}

// ---- QML ----

QVariant Session::failureVariant() const { return _failure ? failureToVariant(*_failure) : QVariant(); }

// Hands QML chosen fields only: of the address just the host, and the redacted form for display.
QVariant Session::activeProfileVariant() const
{
    if (!_profile)
        return QVariant();
    return QVariantMap{
        {QStringLiteral("id"), _profile->id},
        {QStringLiteral("name"), _profile->name},
        {QStringLiteral("kind"), enumName(_profile->kind)},
        {QStringLiteral("host"), _profile->baseUrl.host()},
        {QStringLiteral("redacted"), _profile->redacted()},
    };
}

// Optional details are left out when unknown, so QML finds them undefined. "expired" is worked out
// from the session's clock at each read; no signal marks the moment an account expires.
QVariant Session::accountVariant() const
{
    if (!_account)
        return QVariant();
    QVariantMap map{
        {QStringLiteral("active"), _account->active},
        {QStringLiteral("isTrial"), _account->isTrial},
        {QStringLiteral("expired"), _account->isExpired(_clock())},
    };
    if (_account->status)
        map.insert(QStringLiteral("status"), *_account->status);
    if (_account->expiresAt)
        map.insert(QStringLiteral("expiresAt"), _account->expiresAt->toIsoText());
    if (_account->maxConnections)
        map.insert(QStringLiteral("maxConnections"), *_account->maxConnections);
    if (_account->activeConnections)
        map.insert(QStringLiteral("activeConnections"), *_account->activeConnections);
    if (_account->message)
        map.insert(QStringLiteral("message"), *_account->message);
    return map;
}

// Null until the viewers are loaded, in step with what _notify() announces.
QVariant Session::viewerVariant() const
{
    if (!_viewers || !_viewers->loaded())
        return QVariant();
    const Viewer v = _viewers->active();
    return QVariantMap{
        {QStringLiteral("id"), v.id},
        {QStringLiteral("name"), v.name},
        {QStringLiteral("colour"), v.colour},
        {QStringLiteral("restricted"), v.restricted},
        {QStringLiteral("isDefault"), v.isDefault()},
    };
}

// Goes through the JSON form, so QML sees the same keys as the saved document and a new setting
// needs no extra mapping here.
QVariant Session::settingsVariant() const { return jsonToVariant(boost::json::value(_settings.toJson())); }

// Returns null with a warning where the C++ accessors throw, because an exception must not pass
// through the QML engine.
QObject* Session::_partForQml(QObject* part, const char* error) const
{
    if (!part)
        log().warn(kTag, QString::fromLatin1(error));
    return part;
}

QObject* Session::catalogObject() const { return _partForQml(_catalog.get(), noActiveProfile); }
QObject* Session::userDataObject() const { return _partForQml(_userData.get(), noActiveProfile); }
QObject* Session::viewersObject() const { return _partForQml(_viewers.get(), noActiveProfile); }
// No warning here: null is a normal answer for a playlist without films and series.
QObject* Session::downloadsObject() const { return _downloads.get(); }

// The "Later" methods let QML start an operation without waiting for it; the outcome shows in the
// phase, the failure and the other signals.
void Session::reconnectLater()
{
    letRun(reconnect());
}

void Session::signOutLater()
{
    letRun(signOut());
}

void Session::deleteProfileLater(const QString& profileId)
{
    letRun(deleteProfile(profileId));
}

void Session::switchViewerLater(const QString& viewerId)
{
    letRun(switchViewer(viewerId));
}

// The form for QML, with the kind as a name. An unknown kind is logged and counts as not hidden;
// an empty id means no category.
bool Session::hidesCategoryNamed(const QString& kind, const QString& categoryId) const
{
    const auto parsed = enumFromName<MediaKind>(QStringView(kind));
    if (!parsed) {
        log().warn(kTag, QStringLiteral("hidesCategory: unknown kind ") + kind);
        return false;
    }
    return hidesCategory(*parsed, categoryId.isEmpty() ? std::nullopt : std::optional<QString>(categoryId));
}

} // namespace tavrin
