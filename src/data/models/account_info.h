#pragma once
// What a source reports at sign-in: the Xtream client reads it from the panel, the M3U client
// makes one of its own.

#include "core/json.h"
#include "core/local_date_time.h"

#include <QString>
#include <boost/json.hpp>
#include <optional>

namespace tavrin {

class Clock;

// What a source reports at sign-in.
struct AccountInfo {
    bool active = false;
    std::optional<QString> status{};
    std::optional<LocalDateTime> expiresAt{};
    bool isTrial = false;
    std::optional<qint64> activeConnections{};
    std::optional<qint64> maxConnections{};
    std::optional<QString> message{};

    bool isExpired(LocalDateTime now) const;
    bool isExpired(const Clock& clock) const;
    bool isExpired() const; // on the system clock
    bool isActive(LocalDateTime now) const;
    bool isActive(const Clock& clock) const;
    bool isActive() const;

    // The Xtream sign-in answer; "user_info" holds everything kept.
    static AccountInfo fromJson(const Json& answer);
    static AccountInfo fromJson(const boost::json::value& answer);

    bool operator==(const AccountInfo&) const = default;
};

} // namespace tavrin
