/*
 * Reads and writes a household member as JSON and derives the key under which that member's data
 * is kept. An empty identity is a real value here, so reading has to tell an empty text from a
 * missing one.
 */
#include "data/models/viewer.h"

#include "data/models/model_json.h"

namespace tavrin {
namespace {

// Like str, but an empty text stays a (empty) text: the default viewer's identity is "".
std::optional<QString> textOrEmpty(const boost::json::value* v)
{
    if (!v)
        return std::nullopt;
    if (v->is_string())
        return qstr(v->get_string()).trimmed();
    return Json::strOf(*v);
}

} // namespace

std::optional<Viewer> Viewer::fromJson(const boost::json::value& value) { return fromJson(Json(value)); }

std::optional<Viewer> Viewer::fromJson(const Json& json)
{
    const auto id = textOrEmpty(json["id"]);
    const auto name = textOrEmpty(json["name"]);
    if (!id || !name)
        return std::nullopt;
    // Only the default viewer may go without a name; for an empty identity an empty name is
    // accepted.
    if (!id->isEmpty() && name->isEmpty())
        return std::nullopt;
    Viewer v;
    v.id = *id;
    v.name = *name;
    v.colour = json.integer("colour").value_or(0);
    v.restricted = json.boolean("restricted");
    return v;
}

boost::json::object Viewer::toJson() const
{
    boost::json::object o;
    o["id"] = jsonString(id);
    o["name"] = jsonString(name);
    o["colour"] = colour;
    o["restricted"] = restricted;
    return o;
}

QString Viewer::storageIdFor(const QString& profileId) const
{
    // In profile "p1" the default viewer gets "p1" itself and viewer "7" gets "p1_7".
    return isDefault() ? profileId : profileId + QLatin1Char('_') + id;
}

Viewer Viewer::copyWith(const QString& newName, bool newRestricted) const
{
    Viewer v = *this;
    v.name = newName;
    v.restricted = newRestricted;
    return v;
}

} // namespace tavrin
