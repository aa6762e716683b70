#pragma once
// One programme of a channel's guide, and a channel's guide sorted by start with overlaps
// removed.

#include "core/json.h"
#include "core/local_date_time.h"

#include <QString>
#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

class Clock;

struct Programme {
    QString channelId{};
    QString title{};
    LocalDateTime start{};
    LocalDateTime end{}; // strictly after start
    std::optional<QString> description{};
    bool hasArchive = false;

    // A panel guide item; titles and descriptions may be base64.
    static std::optional<Programme> fromJson(const Json& item, const QString& channelId);
    static std::optional<Programme> fromJson(const boost::json::value& item, const QString& channelId);
    // The cache form written by toJson.
    static std::optional<Programme> fromCache(const Json& json);
    static std::optional<Programme> fromCache(const boost::json::value& value);
    boost::json::object toJson() const;

    bool isLive(LocalDateTime now) const { return start <= now && now < end; }
    bool isLive(const Clock& clock) const;
    bool isFinished(LocalDateTime now) const { return now > end; }
    bool isFinished(const Clock& clock) const;
    std::chrono::microseconds duration() const { return std::chrono::microseconds(end.epochUs() - start.epochUs()); }
    // Elapsed whole seconds over the whole seconds of the slot, 0..1.
    double progress(LocalDateTime now) const;
    double progress(const Clock& clock) const;

    bool operator==(const Programme&) const = default;
};

class ChannelGuide {
public:
    ChannelGuide();
    explicit ChannelGuide(std::vector<Programme> programmes);

    const std::vector<Programme>& programmes() const { return *_programmes; }
    bool isEmpty() const { return _programmes->empty(); }
    // The first programme running at that time.
    std::optional<Programme> now(LocalDateTime at) const;
    std::optional<Programme> now(const Clock& clock) const;

    // Sorted by start; duplicates and programmes lying inside the one before them dropped.
    static std::vector<Programme> normalise(std::vector<Programme> programmes);

    bool operator==(const ChannelGuide& other) const { return programmes() == other.programmes(); }

    // Read from a guide document that ended before it closed: what it holds is sound, but it may
    // lack programmes, so it never takes the place of a whole guide that is kept.
    bool isIncomplete() const { return _incomplete; }
    void markIncomplete() { _incomplete = true; }

private:
    std::shared_ptr<const std::vector<Programme>> _programmes;
    bool _incomplete = false;
};

} // namespace tavrin
