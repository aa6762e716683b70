#pragma once
// Where a viewer stopped in a film, an episode or a catch-up programme.

#include "core/json.h"
#include "core/local_date_time.h"

#include <QString>
#include <boost/json.hpp>
#include <chrono>
#include <optional>

namespace tavrin {

class Clock;

struct ResumePoint {
    QString id{}; // the item's lookup key ("movie:42", "episode:7", "catchup:...")
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};
    LocalDateTime updatedAt{};
    std::optional<QString> label{};

    // 0 without a duration; otherwise position over duration, 0..1.
    double fraction() const;
    // Under 95 % and more than a minute in.
    bool isResumable() const;
    // At 95 % or more the item counts as finished and its point is removed.
    bool isFinished() const { return fraction() >= 0.95; }

    // "id", "position_ms" and "duration_ms" required; a missing "updated_at" reads as now.
    static std::optional<ResumePoint> fromJson(const Json& json, const Clock& clock);
    static std::optional<ResumePoint> fromJson(const Json& json);
    static std::optional<ResumePoint> fromJson(const boost::json::value& value);
    boost::json::object toJson() const;

    bool operator==(const ResumePoint&) const = default;
};

} // namespace tavrin
