#pragma once
// What is remembered of an item shown in the rails, stored in a viewer's user data.

#include "core/json.h"
#include "data/models/media_kind.h"

#include <QString>
#include <boost/json.hpp>
#include <optional>

namespace tavrin {

struct MediaSnapshot {
    std::optional<QString> storageKey{};
    QString id{};
    MediaKind kind = MediaKind::movie;
    QString title{};
    std::optional<QString> subtitle{};
    std::optional<QString> poster{};
    std::optional<QString> streamId{}; // films and episodes: the stream identity of the address
    std::optional<QString> ext{};      // films and episodes: the file extension of the address

    // "movie:42"; lock keys follow the same rule.
    static QString keyFor(MediaKind kind, const QString& id);
    QString lookupKey() const { return storageKey ? *storageKey : keyFor(kind, id); }
    MediaSnapshot withStorageKey(const QString& key) const;

    // The storage key is not read here: the user-data document reads it.
    static std::optional<MediaSnapshot> fromJson(const Json& json);
    static std::optional<MediaSnapshot> fromJson(const boost::json::value& value);
    boost::json::object toJson(const std::optional<QString>& storageKeyOverride = std::nullopt) const;

    bool operator==(const MediaSnapshot&) const = default;
};

} // namespace tavrin
