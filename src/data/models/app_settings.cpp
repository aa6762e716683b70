/*
 * Converts the user's settings to and from their JSON document, derives new settings from old
 * ones, and maps some choices to the numbers and language lists that playback and refreshing use.
 * Reading starts from a default value and replaces fields one by one, so an incomplete document
 * still gives complete settings. Changes go through a copy, and the original value is left
 * untouched.
 */
#include "data/models/app_settings.h"

#include "data/models/model_json.h"

namespace tavrin {

double subtitleScale(SubtitleSize size)
{
    switch (size) {
    case SubtitleSize::small: return 0.75;
    case SubtitleSize::medium: return 1.0;
    case SubtitleSize::large: return 1.35;
    case SubtitleSize::huge: return 1.75;
    }
    // Reached only when the value matches no enumerator, for example after a cast from an integer;
    // it then scales like medium.
    return 1.0;
}

// Medium gives 32 and large gives 1.35 * 32 = 43.2, so the result need not be a whole number.
double subtitleFontSize(SubtitleSize size) { return subtitleScale(size) * 32; }

std::optional<qint64> refreshMaxAgeMs(RefreshPolicy policy)
{
    constexpr qint64 day = 24LL * 3600 * 1000;
    switch (policy) {
    case RefreshPolicy::daily: return day;
    case RefreshPolicy::weekly: return 7 * day;
    case RefreshPolicy::manual: return std::nullopt;
    }
    // A value outside the enumerators gets the daily limit of 86,400,000 ms, not the unlimited age
    // of manual.
    return day;
}

AppSettings AppSettings::fromJson(const boost::json::value& value) { return fromJson(Json(value)); }

AppSettings AppSettings::fromJson(const Json& json)
{
    AppSettings s;
    s.audioLanguageId = json.str("audio_language");
    s.subtitleLanguageId = json.str("subtitle_language");
    // The fallback is the field's own initialiser, so when no enumerator comes back from the name
    // the default declared in the header stays in force.
    s.subtitleMode = enumFromName<SubtitleMode>(json.str("subtitle_mode")).value_or(s.subtitleMode);
    s.subtitleSize = enumFromName<SubtitleSize>(json.str("subtitle_size")).value_or(s.subtitleSize);
    s.subtitleBackground = enumFromName<SubtitleBackground>(json.str("subtitle_background")).value_or(s.subtitleBackground);
    // Booleans repeat their default here as a literal. It has to agree with the initialiser in the
    // header, or an empty document would no longer equal a default-constructed value.
    s.subtitleShadow = json.boolean("subtitle_shadow", true);
    s.localeCode = json.str("locale");
    s.themeMode = enumFromName<AppThemeMode>(json.str("theme_mode")).value_or(s.themeMode);
    s.decodeMode = enumFromName<DecodeMode>(json.str("decode_mode")).value_or(s.decodeMode);
    s.networkMode = enumFromName<NetworkMode>(json.str("network_mode")).value_or(s.networkMode);
    s.easyInterface = json.boolean("easy_interface", false);
    s.autostart = json.boolean("autostart", false);
    s.refreshPolicy = enumFromName<RefreshPolicy>(json.str("refresh_policy")).value_or(s.refreshPolicy);
    s.parental = ParentalControls::fromJson(json.object("parental"));
    return s;
}

boost::json::object AppSettings::toJson() const
{
    // Keys and enum names must stay matched with fromJson: a key renamed on one side only would
    // make that setting fall back to its default on the next load.
    boost::json::object o;
    o["audio_language"] = jsonOptional(audioLanguageId);
    o["subtitle_language"] = jsonOptional(subtitleLanguageId);
    o["subtitle_mode"] = jsonString(enumName(subtitleMode));
    o["subtitle_size"] = jsonString(enumName(subtitleSize));
    o["subtitle_background"] = jsonString(enumName(subtitleBackground));
    o["subtitle_shadow"] = subtitleShadow;
    o["locale"] = jsonOptional(localeCode);
    o["theme_mode"] = jsonString(enumName(themeMode));
    o["decode_mode"] = jsonString(enumName(decodeMode));
    o["network_mode"] = jsonString(enumName(networkMode));
    o["easy_interface"] = easyInterface;
    o["autostart"] = autostart;
    o["refresh_policy"] = jsonString(enumName(refreshPolicy));
    o["parental"] = parental.toJson();
    return o;
}

AppSettings AppSettings::copyWith(const Changes& c) const
{
    AppSettings s = *this;
    // The optional is assigned whole because the field is optional too. An empty one means "keep",
    // so it cannot also ask for the field to be emptied; the clear flags do that.
    if (c.audioLanguageId) s.audioLanguageId = c.audioLanguageId;
    if (c.subtitleLanguageId) s.subtitleLanguageId = c.subtitleLanguageId;
    if (c.subtitleMode) s.subtitleMode = *c.subtitleMode;
    if (c.subtitleSize) s.subtitleSize = *c.subtitleSize;
    if (c.subtitleBackground) s.subtitleBackground = *c.subtitleBackground;
    if (c.subtitleShadow) s.subtitleShadow = *c.subtitleShadow;
    if (c.localeCode) s.localeCode = c.localeCode;
    if (c.themeMode) s.themeMode = *c.themeMode;
    if (c.decodeMode) s.decodeMode = *c.decodeMode;
    if (c.networkMode) s.networkMode = *c.networkMode;
    if (c.easyInterface) s.easyInterface = *c.easyInterface;
    if (c.refreshPolicy) s.refreshPolicy = *c.refreshPolicy;
    if (c.parental) s.parental = *c.parental;
    // These run after the assignments so that clearing wins: with both a new locale and
    // clearLocale given, localeCode ends up empty.
    if (c.clearAudioLanguage) s.audioLanguageId.reset();
    if (c.clearSubtitleLanguage) s.subtitleLanguageId.reset();
    if (c.clearLocale) s.localeCode.reset();
    return s;
}

namespace {
// A language id that resolves to no language gives the same null string as having no id at all.
QString joinedCodes(const std::optional<Language>& l) { return l ? l->codes().join(QLatin1Char(',')) : QString(); }
} // namespace

QString AppSettings::alang() const { return joinedCodes(audioLanguage()); }
QString AppSettings::slang() const { return joinedCodes(subtitleLanguage()); }

} // namespace tavrin
