/*
 * Turns a remembered item into JSON and back, and builds the "kind:id" key it is filed under.
 * Reading needs an id and a title and leaves storageKey unset; withStorageKey() gives a copy
 * carrying one. Writing always puts out a key.
 */
#include "data/models/media_snapshot.h"

#include "data/models/model_json.h"

namespace tavrin {

QString MediaSnapshot::keyFor(MediaKind kind, const QString& id) { return enumName(kind) + QLatin1Char(':') + id; }

MediaSnapshot MediaSnapshot::withStorageKey(const QString& key) const
{
    MediaSnapshot s = *this;
    s.storageKey = key;
    return s;
}

std::optional<MediaSnapshot> MediaSnapshot::fromJson(const boost::json::value& value) { return fromJson(Json(value)); }

std::optional<MediaSnapshot> MediaSnapshot::fromJson(const Json& json)
{
    auto id = json.str("id");
    auto title = json.str("title");
    if (!id || !title)
        return std::nullopt;
    MediaSnapshot s;
    s.id = *id;
    s.title = *title;
    // A missing or unknown kind reads as a movie instead of losing the whole record.
    s.kind = enumFromName<MediaKind>(json.str("kind")).value_or(MediaKind::movie);
    s.subtitle = json.str("subtitle");
    s.poster = json.str("poster");
    s.streamId = json.str("stream_id");
    s.ext = json.str("ext");
    return s;
}

boost::json::object MediaSnapshot::toJson(const std::optional<QString>& storageKeyOverride) const
{
    boost::json::object o;
    // The override wins, then the snapshot's own storageKey, then the key made from kind and id.
    o["key"] = jsonString(storageKeyOverride ? *storageKeyOverride : lookupKey());
    o["id"] = jsonString(id);
    o["kind"] = jsonString(enumName(kind));
    o["title"] = jsonString(title);
    o["subtitle"] = jsonOptional(subtitle);
    o["poster"] = jsonOptional(poster);
    o["stream_id"] = jsonOptional(streamId);
    o["ext"] = jsonOptional(ext);
    return o;
}

} // namespace tavrin
