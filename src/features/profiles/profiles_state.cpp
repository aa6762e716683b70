/*
 * Backs the profiles page with a list model and the coroutines that switch, edit, add and remove
 * profiles. Questions from QML start a coroutine that first passes the parental gate and then
 * answers with a signal, on which the page acts. Since the page can close during any wait, the
 * coroutines hold a shared alive flag and look at it before touching the object again. The active
 * mark is not stored with the profiles but follows the session.
 */
#include "features/profiles/profiles_state.h"

#include "core/detached.h"
#include "data/repo/profile_repository.h"
#include "features/login/playlist_form_state.h"
#include "features/login/server_url.h"
#include "features/settings/parental_gate.h"
#include "l10n/app_text.h"
#include "state/session.h"
#include "ui/failure_presentation.h"

namespace tavrin {

QString profileLine(const Profile& profile)
{
    return ServerUrl::describe(profile.baseUrl) + QStringLiteral(" · ") + (profile.kind == PlaylistKind::m3u ? QString() : profile.username);
}

QVariant ProfilesModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid and out-of-range indexes and, as the list is flat, those with a parent, so
    // at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Profile& p = _profiles.at(index.row());
    switch (role) {
    case IdRole: return p.id;
    case Qt::DisplayRole:
    case NameRole: return p.name;
    case LineRole: return profileLine(p);
    case ActiveRole: return p.id == _activeId;
    default: return {};
    }
}

QHash<int, QByteArray> ProfilesModel::roleNames() const
{
    return {{IdRole, "profileId"}, {NameRole, "name"}, {LineRole, "line"}, {ActiveRole, "active"}};
}

void ProfilesModel::setProfiles(QList<Profile> profiles)
{
    beginResetModel();
    _profiles = std::move(profiles);
    endResetModel();
}

void ProfilesModel::setActiveId(const QString& id)
{
    if (id == _activeId)
        return;
    _activeId = id;
    // An empty list has no last row to name. Otherwise all rows are reported, as both the old and
    // the new active row change: three profiles give rows 0 to 2.
    if (!_profiles.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(_profiles.size()) - 1), {ActiveRole});
}

ProfilesState::ProfilesState(Session* session, ParentalGate* gate, QObject* parent)
    : QObject(parent), _session(session), _gatePtr(gate)
{
    if (_session)
        connect(_session, &Session::changed, this, &ProfilesState::_followSession);
    _followSession();
}

ProfilesState::~ProfilesState() { close(); }

// The flag is shared, so a coroutine that copied the pointer can still read it after this object
// is destroyed. Nothing sets it back to true: a closed state stays closed.
void ProfilesState::close() { *_alive = false; }

void ProfilesState::_followSession()
{
    _model.setActiveId(_session && _session->profile() ? _session->profile()->id : QString());
}

QCoro::Task<void> ProfilesState::reload()
{
    if (!_session)
        co_return;
    // Copied before the first wait; reading the member afterwards would itself need a living
    // object.
    std::shared_ptr<bool> alive = _alive;
    ProfileRepository* repository = nullptr;
    try {
        repository = &_session->profiles();
    } catch (const SessionStateError&) {
        // No store, so no playlists to list: the page shows why instead of waiting for ever.
        _failure = _session->failure().value_or(Failures::storage());
        Q_EMIT changed();
        co_return;
    }
    _failure.reset();
    QList<Profile> list = co_await repository->all();
    if (!*alive)
        co_return;
    _model.setProfiles(std::move(list));
    _loaded = true;
    // The session may have changed profile during the wait, so the mark is taken afresh before the
    // page is told.
    _followSession();
    Q_EMIT changed();
}

QVariant ProfilesState::failureVariant() const
{
    return _failure ? QVariant::fromValue(FailureFacts(*_failure)) : QVariant();
}

std::optional<Profile> ProfilesState::profile(const QString& id) const
{
    for (const Profile& p : _model.profiles())
        if (p.id == id)
            return p;
    return std::nullopt;
}

QString ProfilesState::nameOf(const QString& id) const
{
    const auto p = profile(id);
    return p ? p->name : QString();
}

// Passes at once unless a PIN is set and the settings are locked. When a PIN is needed but there
// is no gate to ask it, the answer is no. No member is read after the wait, so the page may go
// away meanwhile.
QCoro::Task<bool> ProfilesState::_gate()
{
    if (!_session)
        co_return false;
    const ParentalControls& parental = _session->settings().parental;
    if (!parental.pin || !parental.lockSettings)
        co_return true;
    if (!_gatePtr)
        co_return false;
    const bool allowed = co_await _gatePtr->askParentalPin();
    co_return allowed;
}

// The id is taken by value because the coroutine outlives the caller's argument.
QCoro::Task<bool> ProfilesState::switchTo(QString id)
{
    std::shared_ptr<bool> alive = _alive;
    // A copy, so a reload that replaces the model's rows during the PIN question does not affect
    // the target.
    const auto target = profile(id);
    if (!target || !_session || (_session->profile() && _session->profile()->id == id))
        co_return false;
    const bool allowed = co_await _gate();
    // Both the page and the session may have gone while the PIN was asked, so both are tested
    // again.
    if (!allowed || !*alive || !_session)
        co_return false;
    co_await _session->use(*target);
    if (!*alive)
        co_return false;
    Q_EMIT backToRoot();
    co_return true;
}

QCoro::Task<bool> ProfilesState::mayEdit(QString id)
{
    std::shared_ptr<bool> alive = _alive;
    if (!profile(id))
        co_return false;
    const bool allowed = co_await _gate();
    // Permission given after the page closed counts as a refusal, so no form opens for it.
    co_return allowed && *alive;
}

QCoro::Task<bool> ProfilesState::mayRemove(QString id)
{
    std::shared_ptr<bool> alive = _alive;
    if (!profile(id))
        co_return false;
    const bool allowed = co_await _gate();
    co_return allowed && *alive;
}

QCoro::Task<bool> ProfilesState::mayAdd()
{
    std::shared_ptr<bool> alive = _alive;
    const bool allowed = co_await _gate();
    co_return allowed && *alive;
}

// Does not ask for the PIN itself: askRemove does that before removeAllowed is emitted, and this
// runs after the confirmation.
QCoro::Task<void> ProfilesState::remove(QString id)
{
    std::shared_ptr<bool> alive = _alive;
    if (!*alive || !_session)
        co_return;
    co_await _session->deleteProfile(id);
    if (!*alive)
        co_return;
    co_await reload();
}

void ProfilesState::reloadLater() { letRun(reload()); }
// The result is dropped here; QML learns of a successful switch through backToRoot and hears
// nothing of a refusal.
void ProfilesState::switchToLater(const QString& id) { letRun(switchTo(id)); }
void ProfilesState::removeLater(const QString& id) { letRun(remove(id)); }

void ProfilesState::askEdit(const QString& id)
{
    QPointer<ProfilesState> self(this);
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would die with the temporary lambda at the end of this
    // statement, while the coroutine is still waiting.
    [](QPointer<ProfilesState> self, QString id) -> QCoro::Task<void> {
        const bool allowed = co_await self->mayEdit(id);
        if (allowed && self)
            Q_EMIT self->editAllowed(id);
    }(self, id);
}

void ProfilesState::askRemove(const QString& id)
{
    QPointer<ProfilesState> self(this);
    [](QPointer<ProfilesState> self, QString id) -> QCoro::Task<void> {
        const bool allowed = co_await self->mayRemove(id);
        // The name is looked up after the wait, so it is the one in the list at that moment, or
        // empty if the profile has gone.
        if (allowed && self)
            Q_EMIT self->removeAllowed(id, self->nameOf(id));
    }(self, id);
}

void ProfilesState::askAdd()
{
    // A second press while the PIN is asked for shares that question, and must not open a
    // second form after it.
    if (_askingAdd)
        return;
    _askingAdd = true;
    QPointer<ProfilesState> self(this);
    [](QPointer<ProfilesState> self) -> QCoro::Task<void> {
        const bool allowed = co_await self->mayAdd();
        if (!self)
            co_return;
        // Cleared on refusal as well, otherwise one wrong PIN would block adding for the life of
        // this object.
        self->_askingAdd = false;
        if (allowed)
            Q_EMIT self->addAllowed();
    }(self);
}

QObject* ProfilesState::makeForm(const QString& id, QObject* text)
{
    auto* appText = qobject_cast<AppText*>(text);
    if (!appText || !_session)
        return nullptr;
    // An empty id gives an empty form, and so does an id that is not in the list, since profile()
    // then returns nullopt too.
    return new PlaylistFormState(_session, *appText, id.isEmpty() ? std::nullopt : profile(id), false);
}

} // namespace tavrin
