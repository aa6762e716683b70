/*
 * Mirrors the session's viewers into a list model and runs the switch, add, edit and delete flows
 * as coroutines. A change of the session goes through _refresh(), which fills the model and then
 * emits changed(). The dialog flows share _dialogOpen and _editing: openDialog() sets them, and
 * save() and removeEdited() do nothing unless the dialog is open. The coroutines keep their own
 * reference to the _alive flag, because the state may be destroyed before they resume.
 */
#include "features/profiles/viewers_state.h"

#include "core/detached.h"
#include "core/log.h"
#include "data/repo/profile_repository.h"
#include "data/repo/viewer_repository.h"
#include "data/store/local_store.h"
#include "features/profiles/viewer_badge.h"
#include "features/settings/parental_gate.h"
#include "l10n/app_text.h"
#include "state/session.h"

namespace tavrin {

ViewersModel::ViewersModel(const AppText& text, QObject* parent) : QAbstractListModel(parent), _text(text) {}

QVariant ViewersModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Viewer& v = _viewers.at(index.row());
    switch (role) {
    case IdRole: return v.id;
    case Qt::DisplayRole:
    case LabelRole: return ViewerLabel::label(v, _text);
    case LetterRole: return ViewerAvatar::letter(ViewerLabel::label(v, _text));
    case ColourRole: return ViewerAvatar::colour(v.colour);
    case RestrictedRole: return v.restricted;
    case ActiveRole: return v.id == _activeId;
    default: return {};
    }
}

QHash<int, QByteArray> ViewersModel::roleNames() const
{
    return {{IdRole, "viewerId"}, {LabelRole, "label"}, {LetterRole, "letter"},
            {ColourRole, "colour"}, {RestrictedRole, "restricted"}, {ActiveRole, "active"}};
}

void ViewersModel::setViewers(const QList<Viewer>& viewers, const QString& activeId)
{
    auto ids = [](const QList<Viewer>& list) {
        QStringList out;
        for (const Viewer& v : list)
            out << v.id;
        return out;
    };
    // Rows are compared by id alone, so a rename or another active viewer counts as no change of
    // rows and is announced by relabel() at the end.
    const QStringList before = ids(_viewers), after = ids(viewers);
    // Only an append is treated as an insertion: [a, b] to [a, b, c] inserts row 2, while [a, b]
    // to [a, c, b] falls through to a reset.
    if (after.size() == before.size() + 1 && after.mid(0, before.size()) == before) {
        beginInsertRows({}, int(before.size()), int(before.size()));
        _viewers = viewers;
        _activeId = activeId;
        endInsertRows();
    } else if (after.size() + 1 == before.size()) {
        // The first mismatch is the candidate row: [a, b, c] to [a, c] stops at 1. If the last row
        // went, the loop runs through the new list and ends on its size, which is that row.
        qsizetype gone = 0;
        while (gone < after.size() && before[gone] == after[gone])
            ++gone;
        QStringList expected = before;
        expected.removeAt(gone);
        // One row fewer does not prove a single removal: for [a, b, c] to [a, d] the candidate is
        // 1, but taking it out leaves [a, c], so the model is reset.
        if (expected != after) {
            beginResetModel();
            _viewers = viewers;
            _activeId = activeId;
            endResetModel();
            return;
        }
        beginRemoveRows({}, int(gone), int(gone));
        _viewers = viewers;
        _activeId = activeId;
        endRemoveRows();
    } else if (after != before) {
        beginResetModel();
        _viewers = viewers;
        _activeId = activeId;
        endResetModel();
        return;
    } else {
        _viewers = viewers;
        _activeId = activeId;
    }
    // Rows that stayed may have a new name, badge or active mark. The reset branches return
    // earlier, since a reset makes views read everything again.
    relabel();
}

void ViewersModel::relabel()
{
    // No roles are named, which Qt takes as every role changed. An empty list has no valid index
    // to report.
    if (!_viewers.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(_viewers.size()) - 1));
}

ViewersState::ViewersState(Session* session, ParentalGate* gate, const AppText& text, QObject* parent)
    : QObject(parent), _session(session), _gate(gate), _text(text), _model(text)
{
    if (_session)
        connect(_session, &Session::changed, this, &ViewersState::_refresh);
    connect(&text, &AppText::localeChanged, this, [this] { _model.relabel(); });
    // The signal reports later changes only, so the first fill is done by hand.
    _refresh();
}

ViewersState::~ViewersState() { close(); }

// Tells suspended coroutines, through the flag they share, that the state is finished. The flag
// lasts as long as one of them holds it, even after the destructor has run.
void ViewersState::close()
{
    *_alive = false;
    _gate.clear();
}

void ViewersState::_refresh()
{
    ViewerRepository* viewers = _session ? _session->viewersOrNull() : nullptr;
    if (viewers)
        _model.setViewers(viewers->viewers(), viewers->active().id);
    else
        _model.setViewers({}, QString());
    // Emitted after the model is filled, since canAdd() counts its rows.
    Q_EMIT changed();
}

bool ViewersState::canAdd() const { return _model.rowCount() < maxViewers; }

QString ViewersState::activeProfileName() const
{
    return _session && _session->profile() ? _session->profile()->name : QString();
}

bool ViewersState::_pinSet() const { return _session && _session->settings().parental.pin.has_value(); }

QCoro::Task<bool> ViewersState::switchTo(QString id)
{
    std::shared_ptr<bool> alive = _alive;
    ViewerRepository* viewers = _session ? _session->viewersOrNull() : nullptr;
    if (!viewers)
        co_return false;
    const Viewer current = viewers->active();
    if (current.id == id)
        co_return false;
    // Otherwise a child could walk out of the restricted viewer into an open one.
    if (current.restricted && _pinSet()) {
        // With nobody to ask for the PIN the switch is refused, not let through.
        if (!_gate)
            co_return false;
        const bool allowed = co_await _gate->askParentalPin();
        // The flag is tested before _session: once the state is destroyed, its members may no
        // longer be read.
        if (!allowed || !*alive || !_session)
            co_return false;
    }
    co_await _session->switchViewer(id);
    // Reads the local reference, as the state may have gone during the switch.
    co_return *alive;
}

QCoro::Task<bool> ViewersState::openDialog(std::optional<QString> id)
{
    std::shared_ptr<bool> alive = _alive;
    ViewerRepository* viewers = _session ? _session->viewersOrNull() : nullptr;
    if (!viewers || _dialogOpen)
        co_return false;
    std::optional<Viewer> viewer;
    if (id) {
        for (const Viewer& v : viewers->viewers())
            if (v.id == *id)
                viewer = v;
        // An id that is not in the list opens nothing, and the PIN is not asked for.
        if (!viewer)
            co_return false;
        // Editing can clear "restricted" or rename; with a PIN set that is the parent's call.
        if (_pinSet()) {
            if (!_gate)
                co_return false;
            const bool allowed = co_await _gate->askParentalPin();
            if (!allowed || !*alive)
                co_return false;
        }
    } else if (!canAdd()) {
        co_return false;
    }
    // An empty _editing marks a dialog that adds. The fields are set before dialogChanged() goes
    // out, so QML reads one consistent set.
    _editing = viewer;
    _dialogName = viewer ? ViewerLabel::label(*viewer, _text) : QString();
    _dialogRestricted = viewer ? viewer->restricted : false;
    _dialogOpen = true;
    Q_EMIT dialogChanged();
    co_return true;
}

void ViewersState::cancelDialog()
{
    if (!_dialogOpen)
        return;
    _dialogOpen = false;
    _editing.reset();
    Q_EMIT dialogChanged();
}

QCoro::Task<bool> ViewersState::save(QString name, bool restricted)
{
    std::shared_ptr<bool> alive = _alive;
    ViewerRepository* viewers = _session ? _session->viewersOrNull() : nullptr;
    const QString trimmed = name.trimmed();
    if (!_dialogOpen || !viewers || trimmed.isEmpty())
        co_return false;
    // Copied before cancelDialog(), which resets _editing. Closing before the write also makes a
    // second save during the wait return at once, because _dialogOpen is false by then.
    const std::optional<Viewer> editing = _editing;
    cancelDialog();
    if (!editing) {
        co_await viewers->add(trimmed, restricted);
        co_return *alive;
    }
    // The nameless default viewer shown under the default name keeps no name, so that it
    // follows the language.
    const bool unchangedDefault = editing->isDefault() && editing->name.isEmpty() && trimmed == ViewerLabel::label(*editing, _text);
    // For a nameless default viewer labelled "Main", saving "Main" writes an empty name, while
    // "Anna" is written as given.
    co_await viewers->update(editing->copyWith(unchangedDefault ? QString() : trimmed, restricted));
    co_return *alive;
}

QCoro::Task<void> ViewersState::removeEdited()
{
    std::shared_ptr<bool> alive = _alive;
    // A local guard, because the steps below go on after the state, and _session with it, may have
    // been destroyed.
    QPointer<Session> session = _session;
    ViewerRepository* viewers = session ? session->viewersOrNull() : nullptr;
    if (!_dialogOpen || !viewers || !_editing || _editing->isDefault())
        co_return;
    const Viewer gone = *_editing;
    cancelDialog();
    if (viewers->active().id == gone.id) {
        co_await session->switchViewer(QString());
        // The session and its repository may change during the switch, so both are looked up again
        // instead of reusing the earlier pointer.
        if (!session || !session->viewersOrNull())
            co_return;
    }
    co_await session->viewersOrNull()->remove(gone.id);
    if (!session)
        co_return;
    // Its favourites, history and resume points in every playlist.
    const QList<Profile> profiles = co_await session->profiles().all();
    if (!session || !session->store())
        co_return;
    // Held here so that the store lasts through the waits of the loop even if the session goes.
    // User data has one key per viewer and profile, so three profiles mean three removals.
    std::shared_ptr<LocalStore> store = session->store();
    for (const Profile& p : profiles)
        co_await store->remove(DocumentCache::key(gone.storageIdFor(p.id), QStringLiteral("userdata")));
    Q_UNUSED(alive);
}

// These wrappers start the coroutines for QML and drop the result; the page follows the outcome
// through changed() and dialogChanged().
void ViewersState::switchToLater(const QString& id) { letRun(switchTo(id)); }
void ViewersState::editLater(const QString& id) { letRun(openDialog(id)); }
void ViewersState::addLater() { letRun(openDialog(std::nullopt)); }
void ViewersState::saveLater(const QString& name, bool restricted) { letRun(save(name, restricted)); }
void ViewersState::removeEditedLater() { letRun(removeEdited()); }

} // namespace tavrin
