#pragma once
// One saved playlist source. Stored in "profiles" with blank credentials (the repository blanks
// them); the credentials themselves live in the keychain.

#include "core/json.h"
#include "core/local_date_time.h"
#include "data/models/enum_names.h"

#include <QString>
#include <QUrl>
#include <boost/json.hpp>
#include <optional>

namespace tavrin {

class Clock;

enum class PlaylistKind { xtream, m3u };
template <>
struct EnumNames<PlaylistKind> {
    static constexpr std::array<std::string_view, 2> names{"xtream", "m3u"};
};

// Which live-stream address a panel is asked for.
enum class StreamFormat { automatic, ts, hls };
template <>
struct EnumNames<StreamFormat> {
    static constexpr std::array<std::string_view, 3> names{"auto", "ts", "hls"};
};

struct Profile {
    QString id{};
    QString name{};
    PlaylistKind kind = PlaylistKind::xtream;
    QUrl baseUrl{};
    QString username{};
    QString password{};
    std::optional<QUrl> epgUrl{};
    StreamFormat format = StreamFormat::automatic;
    std::optional<QString> userAgent{};
    LocalDateTime createdAt{};
    std::optional<LocalDateTime> lastUsedAt{};

    // Writes the credentials as they are; callers that store the list blank them first.
    boost::json::object toJson() const;
    // Nothing when "id" is missing or "baseUrl" is not an address with a scheme. A missing
    // "createdAt" reads as now on the given clock.
    static std::optional<Profile> fromJson(const Json& json);
    static std::optional<Profile> fromJson(const Json& json, const Clock& clock);
    static std::optional<Profile> fromJson(const boost::json::value& value);

    struct Changes {
        std::optional<QUrl> baseUrl{};
        std::optional<LocalDateTime> lastUsedAt{};
        std::optional<QString> name{};
        std::optional<QString> password{};
        std::optional<QString> username{};
    };
    Profile copyWith(const Changes& changes) const;

    // "name <host:port>": the form that goes into log lines; never the address or credentials.
    QString redacted() const;

    bool operator==(const Profile&) const = default;
};

} // namespace tavrin
