#pragma once
// Every choice the user can make, as one value replaced as a whole on each change and stored as
// the "settings" document.

#include "core/json.h"
#include "data/models/enum_names.h"
#include "data/models/language.h"
#include "data/models/parental_controls.h"

#include <QString>
#include <boost/json.hpp>
#include <optional>

namespace tavrin {

enum class SubtitleMode { off, preferred, automatic };
template <>
struct EnumNames<SubtitleMode> {
    static constexpr std::array<std::string_view, 3> names{"off", "preferred", "auto"};
};

enum class SubtitleSize { small, medium, large, huge };
template <>
struct EnumNames<SubtitleSize> {
    static constexpr std::array<std::string_view, 4> names{"small", "medium", "large", "huge"};
};
// 0.75, 1.0, 1.35, 1.75.
double subtitleScale(SubtitleSize size);
// The scale times 32.
double subtitleFontSize(SubtitleSize size);

enum class SubtitleBackground { none, translucent, solid };
template <>
struct EnumNames<SubtitleBackground> {
    static constexpr std::array<std::string_view, 3> names{"none", "translucent", "solid"};
};

enum class AppThemeMode { dark, light, system };
template <>
struct EnumNames<AppThemeMode> {
    static constexpr std::array<std::string_view, 3> names{"dark", "light", "system"};
};

enum class DecodeMode { automatic, performance, quality };
template <>
struct EnumNames<DecodeMode> {
    static constexpr std::array<std::string_view, 3> names{"auto", "performance", "quality"};
};

enum class NetworkMode { standard, slow };
template <>
struct EnumNames<NetworkMode> {
    static constexpr std::array<std::string_view, 2> names{"standard", "slow"};
};

// Maximum age of the catalogue lists.
enum class RefreshPolicy { daily, weekly, manual };
template <>
struct EnumNames<RefreshPolicy> {
    static constexpr std::array<std::string_view, 3> names{"daily", "weekly", "manual"};
};
// One day, seven days, or none (no limit).
std::optional<qint64> refreshMaxAgeMs(RefreshPolicy policy);

struct AppSettings {
    std::optional<QString> audioLanguageId{};
    std::optional<QString> subtitleLanguageId{};
    SubtitleMode subtitleMode = SubtitleMode::off;
    SubtitleSize subtitleSize = SubtitleSize::medium;
    SubtitleBackground subtitleBackground = SubtitleBackground::translucent;
    bool subtitleShadow = true;
    std::optional<QString> localeCode{};
    AppThemeMode themeMode = AppThemeMode::dark;
    DecodeMode decodeMode = DecodeMode::automatic;
    NetworkMode networkMode = NetworkMode::standard;
    bool easyInterface = false;
    bool autostart = false; // carried in the document only
    RefreshPolicy refreshPolicy = RefreshPolicy::daily;
    ParentalControls parental{};

    // Every key optional; the empty object gives the defaults.
    static AppSettings fromJson(const Json& json);
    static AppSettings fromJson(const boost::json::value& value);
    boost::json::object toJson() const;

    // Absent fields keep their value; a set clear flag empties its field even when a value is
    // also given. autostart is always copied.
    struct Changes {
        std::optional<QString> audioLanguageId{};
        std::optional<QString> subtitleLanguageId{};
        std::optional<SubtitleMode> subtitleMode{};
        std::optional<SubtitleSize> subtitleSize{};
        std::optional<SubtitleBackground> subtitleBackground{};
        std::optional<bool> subtitleShadow{};
        std::optional<QString> localeCode{};
        std::optional<AppThemeMode> themeMode{};
        std::optional<DecodeMode> decodeMode{};
        std::optional<NetworkMode> networkMode{};
        std::optional<bool> easyInterface{};
        std::optional<RefreshPolicy> refreshPolicy{};
        std::optional<ParentalControls> parental{};
        bool clearAudioLanguage = false;
        bool clearSubtitleLanguage = false;
        bool clearLocale = false;
    };
    AppSettings copyWith(const Changes& changes) const;

    std::optional<Language> audioLanguage() const { return Language::byId(audioLanguageId); }
    std::optional<Language> subtitleLanguage() const { return Language::byId(subtitleLanguageId); }
    // The player's preferred language lists ("ger,de,deu"), empty without a language.
    QString alang() const;
    QString slang() const;

    bool operator==(const AppSettings&) const = default;
};

} // namespace tavrin
