/*
 * Measures how far a viewer got in an item and carries that point to and from JSON in whole
 * milliseconds. Both thresholds rest on fraction(), so a point without a duration never counts as
 * finished, yet can be resumed.
 */
#include "data/models/resume_point.h"

#include "core/clock.h"
#include "data/models/model_json.h"

#include <algorithm>

namespace tavrin {

double ResumePoint::fraction() const
{
    if (duration.count() < 1)
        return 0.0;
    // A position beyond the duration counts as 1, a negative one as 0.
    return std::clamp(double(position.count()) / double(duration.count()), 0.0, 1.0);
}

// Of 100 minutes, a stop at 94 can be resumed and one at 95 cannot. A stop at exactly 60 seconds
// is still too early.
bool ResumePoint::isResumable() const { return fraction() < 0.95 && position > std::chrono::seconds(60); }

std::optional<ResumePoint> ResumePoint::fromJson(const Json& json) { return fromJson(json, systemClock()); }
std::optional<ResumePoint> ResumePoint::fromJson(const boost::json::value& value) { return fromJson(Json(value)); }

std::optional<ResumePoint> ResumePoint::fromJson(const Json& json, const Clock& clock)
{
    const auto id = json.str("id");
    const auto position = json.integer("position_ms");
    const auto duration = json.integer("duration_ms");
    if (!id || !position || !duration)
        return std::nullopt;
    ResumePoint p;
    p.id = *id;
    p.position = std::chrono::milliseconds(*position);
    p.duration = std::chrono::milliseconds(*duration);
    // An unusable time does not reject the point; it only falls back to the clock.
    const auto updated = json.integer("updated_at");
    // Bounded to what a local time can hold without overflow.
    if (updated && *updated <= 8'640'000'000'000'000LL && *updated >= -8'640'000'000'000'000LL)
        p.updatedAt = LocalDateTime::fromEpochMs(*updated);
    else
        p.updatedAt = LocalDateTime::now(clock);
    p.label = json.str("label");
    return p;
}

boost::json::object ResumePoint::toJson() const
{
    boost::json::object o;
    o["id"] = jsonString(id);
    o["position_ms"] = qint64(position.count());
    o["duration_ms"] = qint64(duration.count());
    o["updated_at"] = updatedAt.epochMs();
    o["label"] = jsonOptional(label);
    return o;
}

} // namespace tavrin
