/*
 * Feeds the settings page and its pickers. The page's getters read the session on demand, with an
 * empty or default result when it is missing, and `changed` tells bindings to read again after a
 * change of session, user data or language. Switches and picks are handed to the actions object,
 * which writes to the session, so the page keeps no copy of a setting. A pick makes a round trip:
 * the picker page is pushed, its list model turns a row into an answer, and the page decodes that
 * answer before applying it.
 */
#include "features/settings/settings_page.h"

#include "core/clock.h"
#include "core/detached.h"
#include "data/repo/user_data_repository.h"
#include "data/repo/viewer_repository.h"
#include "features/login/server_url.h"
#include "features/profiles/viewer_badge.h"
#include "l10n/app_text.h"
#include "state/session.h"
#include "ui/navigation_stack.h"

namespace tavrin {

SettingsPage::SettingsPage(Session& session, NavigationStack* navigation, const AppText& text, Clock& clock,
                           SettingsGate gate, QObject* parent)
    : QObject(parent), _session(&session), _navigation(navigation), _appText(text), _clock(clock),
      _gate(std::move(gate)), _actions(&session, this)
{
    // The follower is pointed at the session's current user data before `changed` goes out, so a
    // getter that runs on the signal, such as the locked category count, reads the new repository
    // and not the previous one.
    connect(&session, &Session::changed, this, [this] {
        _userData.follow(_session);
        Q_EMIT changed();
    });
    connect(&text, &AppText::localeChanged, this, &SettingsPage::changed);
    // Qt calls slots in the order they were connected. Connecting here, before any binding can
    // exist, means the revision has already moved when a binding reads it.
    connect(this, &SettingsPage::changed, this, [this] { ++_revision; });
    _userData.follow(_session);
}

QString SettingsPage::_text(const SettingsText& t) const { return t.key.isEmpty() ? t.text : _appText.call(t.key, t.args); }

bool SettingsPage::hasProfile() const { return _session && _session->profile(); }
QString SettingsPage::profileName() const { return hasProfile() ? _session->profile()->name : QString(); }
// The stored base URL goes through ServerUrl::describe and is not shown raw.
QString SettingsPage::profileAddress() const
{
    return hasProfile() ? ServerUrl::describe(_session->profile()->baseUrl) : QString();
}
bool SettingsPage::easyInterface() const { return _session && _session->settings().easyInterface; }
bool SettingsPage::subtitlesOn() const { return _session && _session->settings().subtitleMode != SubtitleMode::off; }
bool SettingsPage::subtitleShadow() const { return _session && _session->settings().subtitleShadow; }
bool SettingsPage::hasAccount() const { return _session && _session->account(); }

QString SettingsPage::statusText() const
{
    return hasAccount() ? _text(subscriptionStatus(*_session->account(), LocalDateTime::now(_clock))) : QString();
}

QString SettingsPage::expiryText() const
{
    // A missing account and an account without an expiry give the same empty text, which hides the
    // row.
    if (!hasAccount() || !_session->account()->expiresAt)
        return {};
    return _text(describeExpiry(*_session->account()->expiresAt, LocalDateTime::now(_clock), _appText.code()));
}

QString SettingsPage::connectionsText() const
{
    if (!hasAccount())
        return {};
    const auto t = tavrin::connectionsText(*_session->account());
    return t ? _text(*t) : QString();
}

QString SettingsPage::viewerLabel() const
{
    ViewerRepository* viewers = _session ? _session->viewersOrNull() : nullptr;
    return viewers ? ViewerLabel::label(viewers->active(), _appText) : QString();
}

// Derived from the label, so a new name or a new language moves the letter along with it.
QString SettingsPage::viewerLetter() const { return ViewerAvatar::letter(viewerLabel()); }

QColor SettingsPage::viewerColour() const
{
    ViewerRepository* viewers = _session ? _session->viewersOrNull() : nullptr;
    return ViewerAvatar::colour(viewers ? viewers->active().colour : 0);
}

QString SettingsPage::parentalSubtitle() const
{
    // Without a PIN the row shows its general text. With one it shows the number of locked
    // categories, counted as 0 while no user data is followed.
    if (!_session || !_session->settings().parental.pin)
        return _appText.call(QStringLiteral("parental.subtitle"));
    const int count = _userData.followed() ? _userData.followed()->lockedCategoryCount() : 0;
    return _appText.call(QStringLiteral("parental.lockedCount"), {{QStringLiteral("count"), QString::number(count)}});
}

QString SettingsPage::valueText(int picker) const
{
    // The bounds matter because the int is cast straight to SettingsPicker. That cast also needs
    // Picker and SettingsPicker to list their values in the same order, with Refresh last: 1 is
    // Theme in one and theme in the other. Extend both together.
    if (!_session || picker < 0 || picker > Refresh)
        return {};
    return _text(pickerValueText(SettingsPicker(picker), _session->settings()));
}

// The outer optional says whether anything was picked, the inner one what. An invalid answer gives
// nullopt (cancelled), {"value": null} gives an engaged but empty inner optional ("none"), and
// {"value": "dark"} gives "dark". A map without "value" counts as "none".
std::optional<std::optional<QString>> SettingsPage::pickOf(const QVariant& answer)
{
    if (answer.isNull() || !answer.isValid())
        return std::nullopt;
    const QVariant value = answer.toMap().value(QStringLiteral("value"));
    if (value.isNull() || !value.isValid())
        return std::optional<QString>();
    return std::optional<QString>(value.toString());
}

void SettingsPage::choose(int picker)
{
    letRun(chooseTask(picker));
}

QCoro::Task<void> SettingsPage::chooseTask(int picker)
{
    if (!_navigation || picker < 0 || picker > Refresh)
        co_return;
    // The page can be destroyed while the picker is open. This copy of the shared flag lives in
    // the coroutine's frame, and the destructor sets it to false, so it can be checked after the
    // wait without touching `this`.
    const std::shared_ptr<bool> alive = _alive;
    // (No QStringLiteral inside a coroutine: GCC 12 cannot build it there.)
    QVariantMap properties;
    properties.insert(QString::fromLatin1("picker"), picker);
    const QVariant answer = co_await _navigation->pushForResult(pickerPageUrl, properties);
    if (!*alive)
        co_return;
    const auto pick = pickOf(answer);
    if (!pick)
        co_return;
    co_await _actions.pick(SettingsPicker(picker), *pick);
}

void SettingsPage::setEasyInterface(bool on)
{
    letRun(_actions.setEasyInterface(on));
}

void SettingsPage::setSubtitles(bool on)
{
    letRun(_actions.setSubtitles(on));
}

void SettingsPage::setSubtitleShadow(bool on)
{
    letRun(_actions.setSubtitleShadow(on));
}

void SettingsPage::clearCache()
{
    const std::shared_ptr<bool> alive = _alive;
    QPointer<SettingsPage> self(this);
    // The lambda takes its state as parameters, not captures: a coroutine copies parameters into
    // its frame, whereas captures live in the temporary closure, which is gone once this statement
    // ends. The key is translated after the wait, in the language then in use.
    QCoro::Task<void> running = [](QPointer<SettingsPage> self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        const QString key = co_await self->_actions.clearCache();
        if (*alive && self)
            Q_EMIT self->message(self->_appText.call(key));
    }(self, alive);
    Q_UNUSED(running);
}

void SettingsPage::signOut()
{
    letRun(_actions.signOut());
}

void SettingsPage::openParental()
{
    const std::shared_ptr<bool> alive = _alive;
    QPointer<SettingsPage> self(this);
    QCoro::Task<void> running = [](QPointer<SettingsPage> self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        // Without a gate the parental page opens at once. With one, it opens only if the gate
        // allows it and the page has outlived the wait.
        if (self->_gate) {
            const bool allowed = co_await self->_gate();
            if (!*alive || !self || !allowed)
                co_return;
        }
        if (self->_navigation)
            self->_navigation->push(parentalPageUrl);
    }(self, alive);
    Q_UNUSED(running);
}

// The current value is worked out once, from the settings passed in; the model does not follow
// later changes to them.
PickerState::PickerState(SettingsPicker picker, const AppSettings& settings, const AppText& text, QObject* parent)
    : QAbstractListModel(parent), _spec(pickerSpec(picker)), _current(pickerCurrent(picker, settings)), _text(text)
{
    _title = _text.call(_spec.titleKey);
    _shown = _spec.options;
    // Labels and the search follow the interface language.
    connect(&text, &AppText::localeChanged, this, [this] {
        // A new language can change which rows match, since the filter looks at translated labels,
        // so the whole model is reset. `searchChanged` also notifies title, count and selectedRow.
        _title = _text.call(_spec.titleKey);
        beginResetModel();
        _shown = _search.isEmpty() ? _spec.options : filterOptions(_spec.options, _search, _text.locale());
        endResetModel();
        Q_EMIT searchChanged();
    });
}

int PickerState::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_shown.size()); }

QVariant PickerState::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(_shown.size()))
        return {};
    const PickerOption& o = _shown[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return o.labelKey.isEmpty() ? o.label : _text.call(o.labelKey);
    case DetailRole:
        return o.detailKey.isEmpty() ? o.detail : _text.call(o.detailKey);
    case SelectedRole:
        // Two empty optionals compare equal, so the "none" option is the selected one when the
        // setting is unset.
        return o.value == _current;
    case IsNoneRole:
        return !o.value.has_value();
    case ValueRole:
        return o.value ? QVariant(*o.value) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> PickerState::roleNames() const
{
    // ValueRole has no name here, so QML delegates cannot read it; the page gets the value through
    // answerFor().
    return {{LabelRole, "label"}, {DetailRole, "detail"}, {SelectedRole, "selected"}, {IsNoneRole, "isNone"}};
}

void PickerState::setSearch(const QString& search)
{
    if (search == _search)
        return;
    // Kept as typed, so the field reads back the same text; filterOptions() trims its own copy.
    _search = search;
    beginResetModel();
    _shown = filterOptions(_spec.options, _search, _text.locale());
    endResetModel();
    Q_EMIT searchChanged();
}

int PickerState::selectedRow() const
{
    // Searches the filtered rows, so the result is -1 when the search hides the current value, as
    // well as when no option holds it.
    for (size_t i = 0; i < _shown.size(); ++i)
        if (_shown[i].value == _current)
            return int(i);
    return -1;
}

QVariant PickerState::answerFor(int row) const
{
    // A row out of range gives an invalid QVariant, which SettingsPage::pickOf() reads as a
    // cancel. The "none" option gives a map with a null value instead, and the two must stay
    // distinct.
    if (row < 0 || row >= int(_shown.size()))
        return {};
    const PickerOption& o = _shown[size_t(row)];
    return QVariantMap{{QStringLiteral("value"), o.value ? QVariant(*o.value) : QVariant::fromValue(nullptr)}};
}

} // namespace tavrin
