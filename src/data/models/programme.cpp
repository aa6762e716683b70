/*
 * Builds guide entries from two JSON forms, a panel's item and the cache's own, and puts a
 * channel's entries in order. Both readers refuse a slot that does not end after it starts, which
 * the later time arithmetic relies on. ChannelGuide passes its list through normalise() once, then
 * shares it as a constant, so copies of a guide are cheap and look up the running programme in the
 * same vector.
 */
#include "data/models/programme.h"

#include "core/clock.h"
#include "data/models/model_json.h"

#include <algorithm>

namespace tavrin {
namespace {
constexpr qint64 kMaxCacheMs = 8'640'000'000'000'000LL;
}

std::optional<Programme> Programme::fromJson(const boost::json::value& item, const QString& channelId)
{
    return fromJson(Json(item), channelId);
}

std::optional<Programme> Programme::fromJson(const Json& item, const QString& channelId)
{
    // Each further key is tried only when the ones before it gave no time.
    auto start = item.dateTime("start");
    if (!start)
        start = item.dateTime("start_timestamp");
    auto end = item.dateTime("end");
    if (!end)
        end = item.dateTime("stop_timestamp");
    if (!end)
        end = item.dateTime("stop");
    if (!start || !end || !(*end > *start))
        return std::nullopt;
    Programme p;
    p.start = *start;
    p.end = *end;
    auto ch = item.str("channel_id");
    if (!ch)
        ch = item.str("epg_channel_id");
    // The item's own channel wins; the caller's identity fills in only when the item names none.
    p.channelId = ch.value_or(channelId);
    p.title = item.base64Text("title").value_or(QStringLiteral("No title"));
    p.description = item.base64Text("description");
    p.hasArchive = item.boolean("has_archive");
    return p;
}

std::optional<Programme> Programme::fromCache(const boost::json::value& value) { return fromCache(Json(value)); }

std::optional<Programme> Programme::fromCache(const Json& json)
{
    const auto startMs = json.integer("start_ms");
    const auto endMs = json.integer("end_ms");
    const auto channel = json.str("channel_id");
    if (!startMs || !endMs || !channel)
        return std::nullopt;
    // Both ends are held to the range before either number is turned into a time.
    if (*startMs > kMaxCacheMs || *startMs < -kMaxCacheMs || *endMs > kMaxCacheMs || *endMs < -kMaxCacheMs)
        return std::nullopt;
    if (!(*endMs > *startMs))
        return std::nullopt;
    Programme p;
    p.channelId = *channel;
    p.start = LocalDateTime::fromEpochMs(*startMs);
    p.end = LocalDateTime::fromEpochMs(*endMs);
    p.title = json.text("title", QStringLiteral("No title"));
    p.description = json.str("description");
    p.hasArchive = json.boolean("has_archive");
    return p;
}

boost::json::object Programme::toJson() const
{
    boost::json::object o;
    o["channel_id"] = jsonString(channelId);
    o["title"] = jsonString(title);
    o["start_ms"] = start.epochMs();
    o["end_ms"] = end.epochMs();
    o["description"] = jsonOptional(description);
    o["has_archive"] = hasArchive;
    return o;
}

bool Programme::isLive(const Clock& clock) const { return isLive(LocalDateTime::now(clock)); }
bool Programme::isFinished(const Clock& clock) const { return isFinished(LocalDateTime::now(clock)); }

double Programme::progress(LocalDateTime now) const
{
    // Both spans are cut to whole seconds: 450.9 s into a slot of 1800 s gives 450 / 1800 = 0.25.
    // A slot under one second has a total of 0 and must leave before the division.
    const qint64 total = (end.epochUs() - start.epochUs()) / 1'000'000;
    if (total < 1)
        return 0.0;
    const qint64 elapsed = (now.epochUs() - start.epochUs()) / 1'000'000; // truncates toward zero
    return std::clamp(double(elapsed) / double(total), 0.0, 1.0);
}

double Programme::progress(const Clock& clock) const { return progress(LocalDateTime::now(clock)); }

// Points at an empty list, not at nothing, because programmes() and now() dereference the pointer
// unchecked.
ChannelGuide::ChannelGuide() : _programmes(std::make_shared<const std::vector<Programme>>()) {}

ChannelGuide::ChannelGuide(std::vector<Programme> programmes)
    : _programmes(std::make_shared<const std::vector<Programme>>(normalise(std::move(programmes))))
{
}

std::vector<Programme> ChannelGuide::normalise(std::vector<Programme> list)
{
    if (list.empty())
        return list;
    // Stable, so that of two entries with the same start the one given first stays in front.
    std::stable_sort(list.begin(), list.end(), [](const Programme& a, const Programme& b) { return a.start < b.start; });
    std::vector<Programme> out;
    out.reserve(list.size());
    for (Programme& p : list) {
        if (out.empty()) {
            out.push_back(std::move(p));
            continue;
        }
        const Programme& last = out.back();
        if (p.start == last.start && p.title == last.title)
            continue;
        // With 10:00-11:00 kept last, 10:15-10:45 is dropped, but 10:30-11:30 stays because it
        // ends later. Partly overlapping programmes can thus both remain, and now() then returns
        // the earlier one.
        if (p.start >= last.end || p.end > last.end)
            out.push_back(std::move(p));
    }
    return out;
}

std::optional<Programme> ChannelGuide::now(LocalDateTime at) const
{
    for (const Programme& p : *_programmes)
        if (p.isLive(at))
            return p;
    return std::nullopt;
}

std::optional<Programme> ChannelGuide::now(const Clock& clock) const { return now(LocalDateTime::now(clock)); }

} // namespace tavrin
