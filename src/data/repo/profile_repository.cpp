#include "data/repo/profile_repository.h"

#include "core/async.h"
#include "core/json.h"
#include "core/log.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace tavrin {

namespace {
const QString kProfilesKey = QStringLiteral("profiles");
const QString kActiveKey = QStringLiteral("active_profile");
const QString kTag = QStringLiteral("profiles");
const QString kSecretsTag = QStringLiteral("profiles.secrets");
} // namespace

struct ProfileRepository::State {
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<SecretStore> secrets;
    std::optional<QList<Profile>> cached;
    // Profiles whose secret could not be read this run: their stored secret is neither replaced
    // by blanks nor deleted until the user gives new credentials.
    QSet<QString> unreadSecrets;
    // The entries of the "profiles" document as last read or written, by identity: what stays
    // in the document for a profile whose new credentials the secret store refused.
    QHash<QString, boost::json::object> stored;
    // Profiles of an old document whose plain credentials the secret store would not take over
    // this run, with those credentials: their entry stays as it was, and the take-over is not
    // tried again (nor logged again) until the profile gets other credentials.
    QHash<QString, Credentials> notTakenOver;
    // The last queued save, touch, removal or first load; the next one waits for it.
    OneShot tail;
};

namespace {

using State = ProfileRepository::State;

// One place in the queue of list changes: waits for the previous one, and lets the next one go
// when it ends, however it ends.
class Turn {
public:
    explicit Turn(State& s) : _previous(s.tail) { s.tail = _mine; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { _mine.complete(); }
    const OneShot& previous() const { return _previous; }

private:
    OneShot _previous;
    OneShot _mine;
};

// An M3U address usually carries the subscriber's name and password in its user information or
// query: only the secret store keeps those.
bool _addressCarriesSecrets(const Profile& p)
{
    return p.kind == PlaylistKind::m3u && (!p.baseUrl.userInfo().isEmpty() || p.baseUrl.hasQuery());
}

QUrl _withoutSecrets(QUrl url)
{
    url.setUserInfo(QString());
    url.setQuery(QString());
    return url;
}

Credentials _credentialsOf(const Profile& p)
{
    return Credentials{p.username, p.password,
                       _addressCarriesSecrets(p) ? p.baseUrl.toString(QUrl::FullyEncoded) : QString()};
}

// What the document holds of a profile.
Profile _blanked(Profile p)
{
    p.username.clear();
    p.password.clear();
    if (_addressCarriesSecrets(p))
        p.baseUrl = _withoutSecrets(p.baseUrl);
    return p;
}

LocalDateTime _recency(const Profile& p) { return p.lastUsedAt ? *p.lastUsedAt : p.createdAt; }

QCoro::Task<bool> _tryWrite(std::shared_ptr<State> s, Profile profile)
{
    QCoro::Task<VoidResult> writing = s->secrets->write(profile.id, _credentialsOf(profile));
    const VoidResult written = co_await std::move(writing);
    if (written.isErr()) {
        log().error(kSecretsTag, QStringLiteral("could not store the credentials of ") + profile.redacted() + QStringLiteral(": ")
                                     + written.failure().cause.value_or(written.failure().message));
        co_return false;
    }
    s->unreadSecrets.remove(profile.id);
    s->notTakenOver.remove(profile.id);
    co_return true;
}

struct Persisted {
    bool documentWritten = false;
    VoidResult result = ok();
    // Profiles whose credentials the secret store refused; result holds the failure then.
    QSet<QString> refused;

    // The outcome for a change of one profile: another profile's refusal was logged and is not
    // this change's failure.
    VoidResult resultFor(const QString& id) const
    {
        if (!documentWritten || refused.contains(id))
            return result;
        return ok();
    }
};

QCoro::Task<Persisted> _persist(std::shared_ptr<State> s, QList<Profile> list)
{
    boost::json::array document;
    QHash<QString, boost::json::object> entries;
    QStringList refused;
    QSet<QString> refusedIds;
    for (const Profile& p : list) {
        // Blank credentials would delete a secret that merely could not be read.
        const bool keepSecret = s->unreadSecrets.contains(p.id) && _credentialsOf(p).isEmpty();
        const auto untaken = s->notTakenOver.constFind(p.id);
        const bool refusedBefore = untaken != s->notTakenOver.constEnd() && *untaken == _credentialsOf(p);
        bool secretStored = !refusedBefore;
        if (!keepSecret && !refusedBefore) {
            QCoro::Task<bool> writing = _tryWrite(s, p);
            secretStored = co_await std::move(writing);
        }
        boost::json::object entry;
        if (secretStored) {
            entry = _blanked(p).toJson();
        } else {
            // The refused credentials stay in memory for this run; the document keeps what it
            // had for this profile (a new profile is left out), so nothing stored loses its secret.
            refused << p.redacted();
            refusedIds.insert(p.id);
            const auto previous = s->stored.constFind(p.id);
            if (previous == s->stored.constEnd())
                continue;
            entry = previous.value();
        }
        entries.insert(p.id, entry);
        document.push_back(entry);
    }

    QCoro::Task<VoidResult> writing = s->store->write(kProfilesKey, boost::json::value(std::move(document)));
    VoidResult written = co_await std::move(writing);
    if (written.isErr())
        co_return Persisted{false, std::move(written), {}};
    s->cached = list;
    s->stored = std::move(entries);
    if (!refused.isEmpty()) {
        Failure failure = Failures::storage(QStringLiteral("the system keyring did not accept the credentials of ")
                                            + refused.join(QStringLiteral(", "))
                                            + QStringLiteral("; they are kept for this run only"));
        co_return Persisted{true, Err{failure.copyWith(QStringLiteral("The credentials could not be stored in the system keyring."))},
                            refusedIds};
    }
    co_return Persisted{true, ok(), {}};
}

// The list, loading it on first use. Runs inside a turn.
QCoro::Task<QList<Profile>> _load(std::shared_ptr<State> s)
{
    if (s->cached)
        co_return QList<Profile>(*s->cached); // a copy: QCoro moves from a co_returned lvalue

    QCoro::Task<std::optional<boost::json::value>> reading = s->store->read(kProfilesKey);
    const std::optional<boost::json::value> document = co_await std::move(reading);
    QList<Profile> list;
    QHash<QString, boost::json::object> entries;
    if (document) {
        for (const Json& json : jsonListOf(*document)) {
            auto profile = Profile::fromJson(json, s->store->clock());
            // One profile per identity; a damaged document's repeats are dropped.
            if (!profile || entries.contains(profile->id))
                continue;
            entries.insert(profile->id, json.raw());
            list.append(std::move(*profile));
        }
    }
    s->stored = entries;

    int moved = 0;
    for (Profile& p : list) {
        if (!p.username.isEmpty() || !p.password.isEmpty()) {
            // Written before credentials moved to the keyring.
            QCoro::Task<bool> writing = _tryWrite(s, p);
            const bool stored = co_await std::move(writing);
            if (stored)
                ++moved;
            else
                s->notTakenOver.insert(p.id, _credentialsOf(p));
            continue;
        }
        QCoro::Task<Result<std::optional<Credentials>>> reading2 = s->secrets->read(p.id);
        const Result<std::optional<Credentials>> secret = co_await std::move(reading2);
        if (secret.isErr()) {
            s->unreadSecrets.insert(p.id);
        } else if (secret.value()) {
            p.username = secret.value()->username;
            p.password = secret.value()->password;
            // A document written before keeps its whole address until the next save.
            const QUrl whole(secret.value()->address, QUrl::StrictMode);
            if (p.kind == PlaylistKind::m3u && !_addressCarriesSecrets(p) && whole.isValid()
                && _withoutSecrets(whole) == p.baseUrl)
                p.baseUrl = whole;
        }
    }

    std::stable_sort(list.begin(), list.end(), [](const Profile& a, const Profile& b) { return _recency(a) > _recency(b); });
    s->cached = list;
    if (moved > 0) {
        log().info(kTag, QString::number(moved) + QStringLiteral(" set(s) of credentials moved to the platform secret store"));
        QCoro::Task<Persisted> persisting = _persist(s, list);
        const Persisted persisted = co_await std::move(persisting);
        Q_UNUSED(persisted);
    }
    co_return list;
}

QCoro::Task<QList<Profile>> _all(std::shared_ptr<State> s)
{
    if (s->cached)
        co_return QList<Profile>(*s->cached); // a copy: QCoro moves from a co_returned lvalue
    Turn turn(*s);
    co_await turn.previous();
    QCoro::Task<QList<Profile>> loading = _load(s);
    QList<Profile> list = co_await std::move(loading);
    co_return list;
}

QCoro::Task<std::optional<QString>> _activeId(std::shared_ptr<State> s)
{
    QCoro::Task<std::optional<boost::json::value>> reading = s->store->read(kActiveKey);
    const std::optional<boost::json::value> document = co_await std::move(reading);
    if (!document || !document->is_object())
        co_return std::nullopt;
    co_return Json(document->get_object()).str("id");
}

QCoro::Task<std::optional<Profile>> _byId(std::shared_ptr<State> s, QString id)
{
    QCoro::Task<QList<Profile>> listing = _all(s);
    const QList<Profile> list = co_await std::move(listing);
    for (const Profile& p : list)
        if (p.id == id)
            co_return p;
    co_return std::nullopt;
}

QCoro::Task<std::optional<Profile>> _active(std::shared_ptr<State> s)
{
    QCoro::Task<std::optional<QString>> asking = _activeId(s);
    const std::optional<QString> id = co_await std::move(asking);
    if (!id)
        co_return std::nullopt;
    QCoro::Task<std::optional<Profile>> finding = _byId(s, *id);
    std::optional<Profile> profile = co_await std::move(finding);
    co_return profile;
}

QCoro::Task<VoidResult> _saveInTurn(std::shared_ptr<State> s, Profile profile)
{
    QCoro::Task<QList<Profile>> loading = _load(s);
    QList<Profile> list = co_await std::move(loading);
    bool replaced = false;
    for (Profile& p : list) {
        if (p.id == profile.id) {
            p = profile;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        list.append(profile);
    QCoro::Task<Persisted> persisting = _persist(s, std::move(list));
    const Persisted persisted = co_await std::move(persisting);
    co_return persisted.resultFor(profile.id);
}

QCoro::Task<VoidResult> _save(std::shared_ptr<State> s, Profile profile)
{
    Turn turn(*s);
    co_await turn.previous();
    QCoro::Task<VoidResult> saving = _saveInTurn(s, std::move(profile));
    VoidResult result = co_await std::move(saving);
    co_return result;
}

QCoro::Task<VoidResult> _touch(std::shared_ptr<State> s, QString id)
{
    Turn turn(*s);
    co_await turn.previous();
    QCoro::Task<QList<Profile>> loading = _load(s);
    const QList<Profile> list = co_await std::move(loading);
    for (const Profile& p : list) {
        if (p.id != id)
            continue;
        Profile used = p;
        used.lastUsedAt = LocalDateTime::now(s->store->clock());
        QCoro::Task<VoidResult> saving = _saveInTurn(s, std::move(used));
        VoidResult result = co_await std::move(saving);
        co_return result;
    }
    co_return ok();
}

QCoro::Task<void> _setActive(std::shared_ptr<State> s, std::optional<QString> id)
{
    boost::json::object document;
    document["id"] = id ? jsonString(*id) : boost::json::value(nullptr);
    QCoro::Task<VoidResult> writing = s->store->write(kActiveKey, boost::json::value(std::move(document)));
    const VoidResult written = co_await std::move(writing);
    if (written.isErr())
        log().warn(kTag, QStringLiteral("could not record the active playlist"));
}

QCoro::Task<VoidResult> _remove(std::shared_ptr<State> s, QString id)
{
    Turn turn(*s);
    co_await turn.previous();
    QCoro::Task<QList<Profile>> loading = _load(s);
    QList<Profile> list = co_await std::move(loading);
    list.removeIf([&id](const Profile& p) { return p.id == id; });
    QCoro::Task<Persisted> persisting = _persist(s, list);
    Persisted persisted = co_await std::move(persisting);
    // While the profile is still listed, its documents and its secret stay.
    if (!persisted.documentWritten)
        co_return persisted.result;

    DocumentCache cache(s->store);
    QCoro::Task<void> invalidating = cache.invalidateProfile(id);
    co_await std::move(invalidating);
    QCoro::Task<void> forgetting = s->secrets->remove(id);
    co_await std::move(forgetting);
    s->unreadSecrets.remove(id);
    s->notTakenOver.remove(id);

    QCoro::Task<std::optional<QString>> asking = _activeId(s);
    const std::optional<QString> active = co_await std::move(asking);
    if (active == id) {
        const std::optional<QString> next = list.isEmpty() ? std::nullopt : std::optional<QString>(list.first().id);
        QCoro::Task<void> marking = _setActive(s, next);
        co_await std::move(marking);
    }
    co_return persisted.resultFor(id);
}

} // namespace

ProfileRepository::ProfileRepository(std::shared_ptr<LocalStore> store, std::shared_ptr<SecretStore> secrets)
    : _state(std::make_shared<State>())
{
    _state->store = std::move(store);
    _state->secrets = std::move(secrets);
    _state->tail.complete();
}

QCoro::Task<QList<Profile>> ProfileRepository::all() { return _all(_state); }
QCoro::Task<std::optional<QString>> ProfileRepository::activeId() { return _activeId(_state); }
QCoro::Task<std::optional<Profile>> ProfileRepository::active() { return _active(_state); }
QCoro::Task<std::optional<Profile>> ProfileRepository::byId(QString id) { return _byId(_state, std::move(id)); }
QCoro::Task<VoidResult> ProfileRepository::save(Profile profile) { return _save(_state, std::move(profile)); }
QCoro::Task<VoidResult> ProfileRepository::touch(QString id) { return _touch(_state, std::move(id)); }
QCoro::Task<void> ProfileRepository::setActive(std::optional<QString> id) { return _setActive(_state, std::move(id)); }
QCoro::Task<VoidResult> ProfileRepository::remove(QString id) { return _remove(_state, std::move(id)); }

} // namespace tavrin
