/*
 * Turns account data and settings into message keys, picker options and changed copies of the
 * settings, then carries those changes to the session. The functions in the first part hold no
 * state: pickerSpec() lists a picker's options, pickerCurrent() finds the value to mark among
 * them, and applyPick() turns a chosen value back into settings. These three must agree on the
 * option values, as they are matched by string. SettingsActions sits on top, reading the session's
 * settings, applying one change and awaiting the update.
 */
#include "features/settings/settings_screen.h"

#include "data/models/language.h"
#include "l10n/app_locale.h"

#include <QLocale>
#include <QRegularExpression>

namespace tavrin {

namespace {

// Microseconds in a day: 24 * 60 * 60 * 1,000,000. It does not fit in 32 bits, hence the 64-bit
// type.
constexpr qint64 dayUs = 86'400'000'000LL;

// Prepares a locale code for QLocale: "iw-IL" becomes "iw_IL" and then "he_IL". The old language
// codes in, iw and ji are replaced by id, he and yi, and whatever follows the two letters is kept.
// No code at all gives English.
QString canonicalCode(const std::optional<QString>& code)
{
    if (!code)
        return QStringLiteral("en");
    QString c = code->trimmed();
    c.replace(QLatin1Char('-'), QLatin1Char('_'));
    // Only the part before the first underscore is compared, in lower case, so a longer code that
    // merely starts with "in" is left alone.
    const QString head = c.section(QLatin1Char('_'), 0, 0).toLower();
    if (head == QLatin1String("in"))
        return QStringLiteral("id") + c.mid(2);
    if (head == QLatin1String("iw"))
        return QStringLiteral("he") + c.mid(2);
    if (head == QLatin1String("ji"))
        return QStringLiteral("yi") + c.mid(2);
    return c;
}

// Both texts are message keys, despite the parameter names: they fill labelKey and detailKey, and
// the literal label and detail stay empty.
PickerOption keyed(QString value, QString label, QString detail = {})
{
    return PickerOption{std::move(value), std::move(label), {}, std::move(detail), {}};
}

template <class E> QString nameOf(E value) { return enumName(value); }

} // namespace

// Picks the message by whole days between the two times. An expiry 36 hours ahead gives 1 and
// "expiresInDaysOn", 20 hours ahead gives 0 and "expiresTodayOn", and 30 hours ago gives -1 and
// "expired".
SettingsText describeExpiry(LocalDateTime expiry, LocalDateTime now, const std::optional<QString>& localeCode)
{
    const QLocale locale(canonicalCode(localeCode));
    // The year, abbreviated month and day as the language writes them: its long date without
    // the weekday, with the short month name.
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // Takes out the weekday with the commas and spaces around it, the Arabic comma included. For
    // US English "dddd, MMMM d, yyyy" ends as "MMM d, yyyy". A space is put in its place so that a
    // weekday in the middle does not join its neighbours; at either end the later trim removes it.
    pattern.replace(QRegularExpression(QStringLiteral("\\s*[,\u060C]?\\s*dddd\\s*[,\u060C]?\\s*")), QStringLiteral(" "));
    pattern.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    pattern = pattern.trimmed();
    const QString date = locale.toString(expiry.toQDateTime().date(), pattern);
    // Whole days, truncated toward zero: less than a day either way is today.
    const qint64 days = (expiry.epochUs() - now.epochUs()) / dayUs;
    if (days < 0)
        return {QStringLiteral("settings.expired"), {{QStringLiteral("date"), date}}};
    if (days == 0)
        return {QStringLiteral("settings.expiresTodayOn"), {{QStringLiteral("date"), date}}};
    return {QStringLiteral("settings.expiresInDaysOn"), {{QStringLiteral("date"), date}, {QStringLiteral("days"), QString::number(days)}}};
}

// Being active is decided first, so a trial that is no longer active is not shown as a trial. An
// inactive account shows its own status text untranslated, and the "inactive" message only when
// that text is missing or empty.
SettingsText subscriptionStatus(const AccountInfo& account, LocalDateTime now)
{
    if (account.isActive(now))
        return {account.isTrial ? QStringLiteral("settings.statusTrial") : QStringLiteral("settings.statusActive")};
    if (account.status && !account.status->isEmpty())
        return {{}, {}, *account.status};
    return {QStringLiteral("settings.statusInactive")};
}

std::optional<SettingsText> connectionsText(const AccountInfo& account)
{
    // The allowed number decides whether there is a row at all; a number in use without it is not
    // shown. With 1 in use of 2 allowed, the placeholders are active "1" and max "2".
    if (!account.maxConnections)
        return std::nullopt;
    const QString max = QString::number(*account.maxConnections);
    if (account.activeConnections)
        return SettingsText{QStringLiteral("settings.connectionsInUse"),
                            {{QStringLiteral("active"), QString::number(*account.activeConnections)}, {QStringLiteral("max"), max}}};
    return SettingsText{QStringLiteral("settings.connectionsAllowed"), {{QStringLiteral("max"), max}}};
}

// Builds the options afresh on each call. For the pickers of fixed choices, the value strings must
// be the names that enumName() gives and enumFromName() reads; a different spelling would leave
// the row unselected and its pick unreadable.
PickerSpec pickerSpec(SettingsPicker picker)
{
    PickerSpec spec;
    switch (picker) {
    case SettingsPicker::interfaceLanguage:
        spec.titleKey = QStringLiteral("settings.interfaceLanguage");
        spec.searchable = true;
        // The fields go by position: value, labelKey, label, detailKey, detail. The "none" option
        // uses keys because its text is translated, while the languages below carry literal names.
        spec.options.push_back({std::nullopt, QStringLiteral("settings.themeSystem"), {}, QStringLiteral("settings.interfaceLanguageHelp"), {}});
        for (const AppLocale& l : AppLocale::all())
            spec.options.push_back({l.code(), {}, l.nativeName(), {}, l.englishName()});
        break;
    case SettingsPicker::audioLanguage:
    case SettingsPicker::subtitleLanguage:
        spec.titleKey = picker == SettingsPicker::audioLanguage ? QStringLiteral("settings.audioLanguage")
                                                                : QStringLiteral("settings.subtitleLanguage");
        spec.searchable = true;
        spec.options.push_back({std::nullopt, QStringLiteral("common.streamDefault"), {}, QStringLiteral("settings.streamDefaultHelp"), {}});
        // The codes and aliases are joined into the detail so that the search finds a language by
        // them as well as by its name.
        for (const Language& l : Language::all())
            spec.options.push_back({l.iso2, {}, l.name, {}, (QStringList{l.iso2, l.iso1} + l.aliases).join(QStringLiteral(", "))});
        break;
    case SettingsPicker::theme:
        spec.titleKey = QStringLiteral("settings.theme");
        spec.options = {keyed(QStringLiteral("dark"), QStringLiteral("settings.themeDark")),
                        keyed(QStringLiteral("light"), QStringLiteral("settings.themeLight")),
                        keyed(QStringLiteral("system"), QStringLiteral("settings.themeSystem"))};
        break;
    case SettingsPicker::subtitleSize:
        spec.titleKey = QStringLiteral("settings.subtitleSize");
        spec.options = {keyed(QStringLiteral("small"), QStringLiteral("settings.subtitleSizeSmall")),
                        keyed(QStringLiteral("medium"), QStringLiteral("settings.subtitleSizeMedium")),
                        keyed(QStringLiteral("large"), QStringLiteral("settings.subtitleSizeLarge")),
                        keyed(QStringLiteral("huge"), QStringLiteral("settings.subtitleSizeHuge"))};
        break;
    case SettingsPicker::subtitleBackground:
        spec.titleKey = QStringLiteral("settings.subtitleBackground");
        spec.options = {keyed(QStringLiteral("none"), QStringLiteral("settings.subtitleBackgroundNone"), QStringLiteral("settings.subtitleBackgroundNoneHelp")),
                        keyed(QStringLiteral("translucent"), QStringLiteral("settings.subtitleBackgroundTranslucent"), QStringLiteral("settings.subtitleBackgroundTranslucentHelp")),
                        keyed(QStringLiteral("solid"), QStringLiteral("settings.subtitleBackgroundSolid"), QStringLiteral("settings.subtitleBackgroundSolidHelp"))};
        break;
    case SettingsPicker::decoding:
        spec.titleKey = QStringLiteral("settings.decoding");
        spec.options = {keyed(QStringLiteral("auto"), QStringLiteral("settings.decodingAuto"), QStringLiteral("settings.decodingAutoHelp")),
                        keyed(QStringLiteral("performance"), QStringLiteral("settings.decodingPerformance"), QStringLiteral("settings.decodingPerformanceHelp")),
                        keyed(QStringLiteral("quality"), QStringLiteral("settings.decodingQuality"), QStringLiteral("settings.decodingQualityHelp"))};
        break;
    case SettingsPicker::buffering:
        spec.titleKey = QStringLiteral("settings.buffering");
        spec.options = {keyed(QStringLiteral("standard"), QStringLiteral("settings.bufferingStandard"), QStringLiteral("settings.bufferingStandardHelp")),
                        keyed(QStringLiteral("slow"), QStringLiteral("settings.bufferingSlow"), QStringLiteral("settings.bufferingSlowHelp"))};
        break;
    case SettingsPicker::refresh:
        spec.titleKey = QStringLiteral("settings.refresh");
        spec.options = {keyed(QStringLiteral("daily"), QStringLiteral("settings.refreshDaily")),
                        keyed(QStringLiteral("weekly"), QStringLiteral("settings.refreshWeekly")),
                        keyed(QStringLiteral("manual"), QStringLiteral("settings.refreshManual"), QStringLiteral("settings.refreshManualHelp"))};
        break;
    }
    return spec;
}

// Gives three kinds of result: nullopt marks the "none" option, a code or enum name marks its own
// row, and an empty string marks no row.
std::optional<QString> pickerCurrent(SettingsPicker picker, const AppSettings& s)
{
    auto language = [](const std::optional<QString>& id) -> std::optional<QString> {
        if (!id)
            return std::nullopt;
        const auto row = Language::byId(id);
        // An id that is set but not found must not become nullopt, or the picker would show "none"
        // as chosen although a language is stored.
        return row ? std::optional(row->iso2) : std::optional(QString());
    };
    switch (picker) {
    case SettingsPicker::interfaceLanguage:
        if (!s.localeCode)
            return std::nullopt;
        // Returns the table's own code, not the stored spelling, because the options were built
        // from the table and are compared exactly.
        return AppLocale::byCode(*s.localeCode) ? std::optional(AppLocale::byCode(*s.localeCode)->code()) : std::optional(QString());
    case SettingsPicker::audioLanguage:
        return language(s.audioLanguageId);
    case SettingsPicker::subtitleLanguage:
        return language(s.subtitleLanguageId);
    case SettingsPicker::theme:
        return nameOf(s.themeMode);
    case SettingsPicker::subtitleSize:
        return nameOf(s.subtitleSize);
    case SettingsPicker::subtitleBackground:
        return nameOf(s.subtitleBackground);
    case SettingsPicker::decoding:
        return nameOf(s.decodeMode);
    case SettingsPicker::buffering:
        return nameOf(s.networkMode);
    case SettingsPicker::refresh:
        return nameOf(s.refreshPolicy);
    }
    return std::nullopt;
}

// Keeps the options in their order. A blank search returns them all; otherwise the "none" option
// is filtered like the others, by its translated texts, and can disappear.
std::vector<PickerOption> filterOptions(const std::vector<PickerOption>& options, const QString& search, const AppLocale& locale)
{
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return options;
    std::vector<PickerOption> out;
    for (const PickerOption& o : options) {
        // Looked up in the given locale, so the search matches what the user reads and the result
        // has to be rebuilt when the language changes.
        const QString label = o.labelKey.isEmpty() ? o.label : AppText::lookup(locale, o.labelKey);
        const QString detail = o.detailKey.isEmpty() ? o.detail : AppText::lookup(locale, o.detailKey);
        if (label.toLower().contains(needle) || (!detail.isEmpty() && detail.toLower().contains(needle)))
            out.push_back(o);
    }
    return out;
}

AppSettings applyPick(const AppSettings& s, SettingsPicker picker, const std::optional<QString>& value)
{
    AppSettings::Changes c;
    // Empty for the "none" option. Only the language pickers offer that option, and they test
    // `value` itself, so the enum cases below get a real name when the value comes from
    // pickerSpec().
    const QString v = value.value_or(QString());
    switch (picker) {
    case SettingsPicker::interfaceLanguage:
        // Going back to the system language has its own flag, separate from setting a code. The
        // casts to void give both branches of the conditional one type, as the two assignments
        // differ in theirs.
        value ? void(c.localeCode = v) : void(c.clearLocale = true);
        break;
    case SettingsPicker::audioLanguage:
        value ? void(c.audioLanguageId = v) : void(c.clearAudioLanguage = true);
        break;
    case SettingsPicker::subtitleLanguage:
        value ? void(c.subtitleLanguageId = v) : void(c.clearSubtitleLanguage = true);
        break;
    case SettingsPicker::theme:
        c.themeMode = enumFromName<AppThemeMode>(QStringView(v));
        break;
    case SettingsPicker::subtitleSize:
        c.subtitleSize = enumFromName<SubtitleSize>(QStringView(v));
        break;
    case SettingsPicker::subtitleBackground:
        c.subtitleBackground = enumFromName<SubtitleBackground>(QStringView(v));
        break;
    case SettingsPicker::decoding:
        c.decodeMode = enumFromName<DecodeMode>(QStringView(v));
        break;
    case SettingsPicker::buffering:
        c.networkMode = enumFromName<NetworkMode>(QStringView(v));
        break;
    case SettingsPicker::refresh:
        c.refreshPolicy = enumFromName<RefreshPolicy>(QStringView(v));
        break;
    }
    return s.copyWith(c);
}

// The page shows the switch as on for every mode but off, so turning it off and on again ends at
// `preferred`, whatever the mode was before.
AppSettings applySubtitlesSwitch(const AppSettings& s, bool on)
{
    return s.copyWith({.subtitleMode = on ? SubtitleMode::preferred : SubtitleMode::off});
}

// The three language pickers are handled apart because their options hold literal names, while the
// loop at the end returns only a label key.
SettingsText pickerValueText(SettingsPicker picker, const AppSettings& s)
{
    switch (picker) {
    case SettingsPicker::interfaceLanguage: {
        const AppLocale* l = s.localeCode ? AppLocale::byCode(*s.localeCode) : nullptr;
        // A stored code that the table does not know is shown as the system language here, whereas
        // pickerCurrent() then marks no row.
        return l ? SettingsText{{}, {}, l->nativeName()} : SettingsText{QStringLiteral("settings.themeSystem")};
    }
    case SettingsPicker::audioLanguage:
    case SettingsPicker::subtitleLanguage: {
        const auto l = picker == SettingsPicker::audioLanguage ? s.audioLanguage() : s.subtitleLanguage();
        return l ? SettingsText{{}, {}, l->name} : SettingsText{QStringLiteral("common.streamDefault")};
    }
    default:
        break;
    }
    const auto current = pickerCurrent(picker, s);
    // Finds the label through the same options the picker shows, so the row and the picker cannot
    // disagree. Without a match the text is empty.
    for (const PickerOption& o : pickerSpec(picker).options)
        if (o.value == current)
            return {o.labelKey};
    return {};
}

} // namespace tavrin

#include "data/repo/catalog_repository.h"
#include "state/session.h"

namespace tavrin {

SettingsActions::SettingsActions(Session* session, QObject* parent) : QObject(parent), _session(session) {}

// Takes the settings by value: the copy belongs to the coroutine's frame and stays valid for as
// long as the update is awaited.
QCoro::Task<void> SettingsActions::_update(AppSettings next)
{
    if (_session)
        co_await _session->updateSettings(std::move(next));
}

// Starts from the session's settings as they are when the pick arrives, not when the picker was
// opened, so a change made in between is kept. The value is taken by copy, as it may have to
// outlive the caller's.
QCoro::Task<void> SettingsActions::pick(SettingsPicker picker, std::optional<QString> value)
{
    if (_session)
        co_await _update(applyPick(_session->settings(), picker, value));
}

QCoro::Task<void> SettingsActions::setEasyInterface(bool on)
{
    if (_session)
        co_await _update(_session->settings().copyWith({.easyInterface = on}));
}

QCoro::Task<void> SettingsActions::setSubtitles(bool on)
{
    if (_session)
        co_await _update(applySubtitlesSwitch(_session->settings(), on));
}

QCoro::Task<void> SettingsActions::setSubtitleShadow(bool on)
{
    if (_session)
        co_await _update(_session->settings().copyWith({.subtitleShadow = on}));
}

// Returns a message key and not a text, leaving the translation to the page. With no session or no
// catalogue there is nothing to empty, and that counts as done.
QCoro::Task<QString> SettingsActions::clearCache()
{
    const QString done = QStringLiteral("settings.cacheCleared");
    if (_session && _session->catalogOrNull()) {
        const VoidResult cleared = co_await _session->catalogOrNull()->clearCache();
        if (cleared.isErr())
            co_return QStringLiteral("settings.cacheNotCleared");
    }
    co_return done;
}

// Changes no settings: the work is left to the session, and without one the call does nothing.
QCoro::Task<void> SettingsActions::signOut()
{
    if (_session)
        co_await _session->signOut();
}

} // namespace tavrin
