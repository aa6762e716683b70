#pragma once
// The settings page's decisions: the texts of its rows, the options of its pickers and their
// filter, and the one settings change each pick or switch makes. The page binds to these; every
// change is one Session::updateSettings with a copy that differs in one value.

#include "core/local_date_time.h"
#include "data/models/account_info.h"
#include "data/models/app_settings.h"
#include "l10n/app_text.h"

#include <QObject>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace tavrin {

class Session;

// A message key with its placeholders, or a text shown as it stands (`key` empty).
struct SettingsText {
    QString key;
    AppText::Args args{};
    QString text{};
    bool operator==(const SettingsText&) const = default;
};

// "settings.expired" for any expiry in the past, "settings.expiresTodayOn" within the next day,
// else "settings.expiresInDaysOn"; {date} in the interface language's "yMMMd" form.
SettingsText describeExpiry(LocalDateTime expiry, LocalDateTime now, const std::optional<QString>& localeCode);
SettingsText subscriptionStatus(const AccountInfo& account, LocalDateTime now);
// std::nullopt when the account reports no allowed number.
std::optional<SettingsText> connectionsText(const AccountInfo& account);

enum class SettingsPicker { interfaceLanguage, theme, audioLanguage, subtitleLanguage, subtitleSize,
                            subtitleBackground, decoding, buffering, refresh };

struct PickerOption {
    std::optional<QString> value; // none: the "none" option (system language, stream default)
    QString labelKey;             // a message key, or
    QString label;                // a name shown as it stands
    QString detailKey;
    QString detail;
};

struct PickerSpec {
    QString titleKey;
    std::vector<PickerOption> options;
    bool searchable = false;
};

PickerSpec pickerSpec(SettingsPicker picker);
// The value the picker shows selected for these settings; a stored language not in the table
// selects nothing (an empty string, which no option holds).
std::optional<QString> pickerCurrent(SettingsPicker picker, const AppSettings& settings);
// Trimmed, lower-cased search in the label (as shown in `locale`), else in the detail.
std::vector<PickerOption> filterOptions(const std::vector<PickerOption>& options, const QString& search,
                                        const AppLocale& locale);

// What a picked value (none: the "none" option) changes. A cancelled picker changes nothing and
// never reaches here.
AppSettings applyPick(const AppSettings& settings, SettingsPicker picker, const std::optional<QString>& value);
// The subtitles switch: on is `preferred`, never `automatic`.
AppSettings applySubtitlesSwitch(const AppSettings& settings, bool on);

// The value shown at the end of a picker row.
SettingsText pickerValueText(SettingsPicker picker, const AppSettings& settings);

} // namespace tavrin

namespace tavrin {

// The page's actions on the session: each is one Session::updateSettings with the settings the
// page was drawn from, changed in one value.
class SettingsActions : public QObject {
    Q_OBJECT
public:
    explicit SettingsActions(Session* session, QObject* parent = nullptr);

    QCoro::Task<void> pick(SettingsPicker picker, std::optional<QString> value);
    QCoro::Task<void> setEasyInterface(bool on);
    QCoro::Task<void> setSubtitles(bool on);
    QCoro::Task<void> setSubtitleShadow(bool on);
    // Empties the profile's catalogue cache; the viewers' user data stays. Gives the message key
    // to show when done: "settings.cacheCleared", or "settings.cacheNotCleared" when a file of it
    // could not be removed.
    QCoro::Task<QString> clearCache();
    QCoro::Task<void> signOut();

private:
    QCoro::Task<void> _update(AppSettings next);
    Session* _session;
};

} // namespace tavrin
