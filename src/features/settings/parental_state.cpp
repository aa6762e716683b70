/*
 * Holds the state behind two parental pages. ParentalState changes the PIN and a switch by copying
 * the session's settings, altering the copy and handing it to updateSettings, with the gate asked
 * first when a PIN is to be changed or removed. LockedCategoriesModel loads the categories of each
 * kind into _kinds and flattens them into _rows, which _rebuild makes anew after a load or a
 * search change. The coroutines outlive a suspension by holding their own copy of _alive, which
 * close() turns false.
 */
#include "features/settings/parental_state.h"

#include "core/detached.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/models/enum_names.h"
#include "data/repo/user_data_repository.h"
#include "features/login/playlist_form_state.h"
#include "features/settings/parental_gate.h"
#include "l10n/app_text.h"
#include "state/session.h"

namespace tavrin {

namespace {
constexpr MediaKind kKinds[] = {MediaKind::live, MediaKind::movie, MediaKind::series};
// Indexed by the numeric value of MediaKind, as _kinds is, and not by the position in kKinds. The
// headers must therefore stand in the order of the enum, and its values for these kinds must stay
// within 0 to 2.
const char* const kHeaders[] = {"home.liveTv", "home.movies", "home.series"};
} // namespace

// ---- ParentalState ----

ParentalState::ParentalState(Session* session, ParentalGate* gate, const AppText& text, QObject* parent)
    : QObject(parent), _session(session), _gate(gate), _text(text)
{
    if (_session)
        connect(_session, &Session::changed, this, &ParentalState::changed);
    connect(&text, &AppText::localeChanged, this, &ParentalState::changed);
}

ParentalState::~ParentalState() { close(); }
// Clears the flag that suspended coroutines share. They hold the flag itself and not the object,
// so they can still read it after the destructor has run.
void ParentalState::close() { *_alive = false; }

bool ParentalState::hasPin() const { return _session && _session->settings().parental.pin.has_value(); }
QString ParentalState::setPinKey() const { return hasPin() ? QStringLiteral("parental.changePin") : QStringLiteral("parental.setPin"); }
bool ParentalState::lockSettings() const { return _session && _session->settings().parental.lockSettings; }
bool ParentalState::lockFlagged() const { return _session && _session->settings().parental.lockFlagged; }

int ParentalState::lockedCount() const
{
    UserDataRepository* userData = _session ? _session->userDataOrNull() : nullptr;
    return userData ? userData->lockedCategoryCount() : 0;
}

QString ParentalState::newPinError() const { return _newPinErrorKey.isEmpty() ? QString() : _text.call(_newPinErrorKey); }

QCoro::Task<bool> ParentalState::beginSetPin()
{
    // Copied before the first suspension: afterwards `this` may be gone, and reading _alive
    // through it would be invalid.
    std::shared_ptr<bool> alive = _alive;
    if (!_session)
        co_return false;
    if (hasPin()) {
        if (!_gate)
            co_return false;
        const bool allowed = co_await _gate->askParentalPin();
        // The flag is tested before any member is touched, as the page may have been closed while
        // the PIN dialog was up.
        if (!allowed || !*alive)
            co_return false;
    }
    _newPinOpen = true;
    _newPinErrorKey.clear();
    Q_EMIT changed();
    co_return true;
}

void ParentalState::cancelNewPin()
{
    _newPinOpen = false;
    _newPinErrorKey.clear();
    Q_EMIT changed();
}

void ParentalState::newPinEdited()
{
    if (_newPinErrorKey.isEmpty())
        return;
    _newPinErrorKey.clear();
    Q_EMIT changed();
}

QCoro::Task<bool> ParentalState::submitNewPin(QString pin, QString repeated)
{
    std::shared_ptr<bool> alive = _alive;
    if (!_newPinOpen || !_session)
        co_return false;
    _newPinErrorKey = newPinErrorKey(pin, repeated);
    if (!_newPinErrorKey.isEmpty()) {
        Q_EMIT changed();
        co_return false;
    }
    // Closed before the store is awaited, so a second press of save finds _newPinOpen false and
    // returns without storing again.
    _newPinOpen = false;
    Q_EMIT changed();
    // A copy of all the settings in which only the PIN is replaced; the lock switches and the
    // attempts go back as they were.
    AppSettings settings = _session->settings();
    settings.parental.pin = ParentalPin::create(pin);
    // Held in the coroutine, since the member cannot be read once the page is gone. The session is
    // still unlocked if the page closes during the store; only the returned value then turns
    // false.
    QPointer<Session> session = _session;
    co_await session->updateSettings(settings);
    if (session)
        session->unlockParental();
    co_return *alive;
}

QCoro::Task<bool> ParentalState::removePin()
{
    std::shared_ptr<bool> alive = _alive;
    if (!_session || !_gate)
        co_return false;
    const bool allowed = co_await _gate->askParentalPin();
    if (!allowed || !*alive || !_session)
        co_return false;
    QPointer<Session> session = _session;
    AppSettings settings = session->settings();
    // Replaces the whole parental group, so the recorded wrong attempts go along with the PIN and
    // the switches.
    settings.parental = ParentalControls{};
    co_await session->updateSettings(settings);
    if (!session)
        co_return false;
    // From here on only the local session is used, so the locks are cleared even if the page
    // closed while the settings were being stored.
    if (UserDataRepository* userData = session->userDataOrNull())
        userData->clearCategoryLocks();
    co_return true;
}

QCoro::Task<void> ParentalState::setLockSettings(bool on)
{
    // Without a PIN the switch cannot be changed, and an unchanged value causes no store.
    if (!_session || !hasPin() || on == lockSettings())
        co_return;
    AppSettings settings = _session->settings();
    settings.parental.lockSettings = on;
    co_await _session->updateSettings(settings);
}

void ParentalState::beginSetPinLater() { letRun(beginSetPin()); }
void ParentalState::submitNewPinLater(const QString& pin, const QString& repeated) { letRun(submitNewPin(pin, repeated)); }
void ParentalState::removePinLater() { letRun(removePin()); }
void ParentalState::setLockSettingsLater(bool on) { letRun(setLockSettings(on)); }

// ---- LockedCategoriesModel ----

LockedCategoriesModel::LockedCategoriesModel(Session* session, const AppText& text, QObject* parent)
    : QAbstractListModel(parent), _session(session), _text(text)
{
    if (_session) {
        // A session without an active profile is refused here, since the connection below needs
        // its user data. A null session is accepted and leaves the model without rows to load.
        if (_session->userDataOrNull() == nullptr)
            throw SessionStateError(Session::noActiveProfile);
        connect(_session->userDataOrNull(), &UserDataRepository::revisionChanged, this, [this] {
            // Lock changes do not alter which rows exist, so only the ticks are refreshed and the
            // view keeps its place. With no rows the last index would be -1, hence the test.
            if (!_rows.empty())
                Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1), {LockedRole});
        });
    }
}

LockedCategoriesModel::~LockedCategoriesModel() { close(); }
void LockedCategoriesModel::close() { *_alive = false; }

QVariant LockedCategoriesModel::data(const QModelIndex& idx, int role) const
{
    if (!checkIndex(idx, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = _rows.at(size_t(idx.row()));
    const KindState& kind = _kinds[size_t(row.kind)];
    switch (role) {
    case RowTypeRole: return int(row.type);
    case KindRole: return enumName(row.kind);
    case CategoryIdRole: return row.type == category ? kind.categories[size_t(row.index)].categoryId : QString();
    case Qt::DisplayRole:
    case NameRole:
    case TextRole:
        if (row.type == header)
            return _text.call(QString::fromLatin1(kHeaders[size_t(row.kind)]));
        if (row.type == failure)
            return kind.failure ? failureText(_text, *kind.failure) : QString();
        return kind.categories[size_t(row.index)].categoryName;
    case LockedRole: {
        if (row.type != category || !_session || !_session->userDataOrNull())
            return false;
        // Asked of the repository on each read; the rows keep no copy of the lock that could go
        // stale.
        return _session->userDataOrNull()->isCategoryLocked(row.kind, kind.categories[size_t(row.index)].categoryId);
    }
    default: return {};
    }
}

QHash<int, QByteArray> LockedCategoriesModel::roleNames() const
{
    return {{RowTypeRole, "rowType"}, {KindRole, "kind"}, {CategoryIdRole, "categoryId"},
            {NameRole, "name"}, {LockedRole, "locked"}, {TextRole, "text"}};
}

bool LockedCategoriesModel::hasFailure() const
{
    for (const KindState& k : _kinds)
        if (k.failure)
            return true;
    return false;
}

void LockedCategoriesModel::setSearch(const QString& text)
{
    if (text == _search)
        return;
    _search = text;
    _rebuild();
}

void LockedCategoriesModel::_rebuild()
{
    beginResetModel();
    _rows.clear();
    const QString needle = _search.trimmed().toLower();
    // A search change during a load leaves the list empty until _loadKinds calls this again with
    // _loading false.
    if (!_loading) {
        for (MediaKind kind : kKinds) {
            const KindState& k = _kinds[size_t(kind)];
            // A failed kind shows its two rows whatever the search is. Say live failed, the movies
            // are "Action" and "Drama", and no series matches " Dra ": the needle is "dra", and
            // the rows are the live header, its failure, the movie header and "Drama" with index
            // 1.
            if (k.failure) {
                _rows.push_back({header, kind});
                _rows.push_back({failure, kind});
                continue;
            }
            std::vector<Row> matches;
            for (size_t i = 0; i < k.categories.size(); ++i)
                if (needle.isEmpty() || k.categories[i].categoryName.toLower().contains(needle))
                    matches.push_back({category, kind, int(i)});
            if (matches.empty())
                continue;
            _rows.push_back({header, kind});
            _rows.insert(_rows.end(), matches.begin(), matches.end());
        }
    }
    endResetModel();
    Q_EMIT changed();
}

QCoro::Task<void> LockedCategoriesModel::_loadKinds(bool onlyFailed)
{
    std::shared_ptr<bool> alive = _alive;
    QPointer<Session> session = _session;
    CatalogRepository* catalog = session ? session->catalogOrNull() : nullptr;
    if (!catalog) {
        log().error(QStringLiteral("parental"), QString::fromLatin1(Session::noActiveProfile));
        co_return;
    }
    // Results gather in a copy, because _rows holds positions in the vectors of _kinds. Changing
    // those during the awaits would leave data() reading shifted or missing categories; at the end
    // _kinds is replaced and _rebuild follows without a suspension between them. The copy also
    // carries over the kinds that a retry skips.
    std::array<KindState, 3> loaded = _kinds;
    for (MediaKind kind : kKinds) {
        KindState& k = loaded[size_t(kind)];
        if (onlyFailed && !k.failure)
            continue;
        Result<std::vector<Category>> got = co_await catalog->categories(kind);
        // The flag comes first, then the session, then the catalogue. If the session has moved to
        // another catalogue meanwhile, the raw pointer is not used again and everything gathered
        // so far is dropped.
        if (!*alive || !session || session->catalogOrNull() != catalog)
            co_return;
        if (got.isOk()) {
            k.categories = std::move(got.value());
            k.failure.reset();
        } else {
            k.categories.clear();
            k.failure = got.failure();
        }
    }
    _kinds = std::move(loaded);
    _loading = false;
    _rebuild();
}

QCoro::Task<void> LockedCategoriesModel::load()
{
    // The rows of an earlier load stay in place for now; only the loading property tells the page.
    _loading = true;
    Q_EMIT changed();
    co_await _loadKinds(false);
}

QCoro::Task<void> LockedCategoriesModel::retry()
{
    // Does not raise _loading, so the kinds that did load stay listed while the failed ones are
    // fetched.
    if (!hasFailure())
        co_return;
    co_await _loadKinds(true);
}

void LockedCategoriesModel::loadLater() { letRun(load()); }
void LockedCategoriesModel::retryLater() { letRun(retry()); }

void LockedCategoriesModel::setLocked(int rowIndex, bool locked)
{
    // The row number comes from QML and may be out of date after a rebuild, so it is checked
    // before use; headers and failure rows are ignored below.
    if (rowIndex < 0 || size_t(rowIndex) >= _rows.size() || !_session || !_session->userDataOrNull())
        return;
    const Row& row = _rows[size_t(rowIndex)];
    if (row.type != category)
        return;
    const Category& c = _kinds[size_t(row.kind)].categories[size_t(row.index)];
    _session->userDataOrNull()->setCategoryLocked(row.kind, c.categoryId, locked);
}

} // namespace tavrin
