/*
 * Turns a saved source into a JSON object and back, and derives changed copies and a short label
 * for logs from it. Reading ends in the overload that takes a clock; the two others wrap the raw
 * value or supply the system clock. Only a missing identity or an unusable base address rejects a
 * record. The remaining fields fall back to defaults, so a partly filled one still loads.
 */
#include "data/models/profile.h"

#include "core/clock.h"
#include "data/models/model_json.h"

namespace tavrin {

boost::json::object Profile::toJson() const
{
    boost::json::object o;
    o["id"] = jsonString(id);
    o["name"] = jsonString(name);
    o["kind"] = jsonString(enumName(kind));
    // Fully encoded: the default form decodes "%20" to a blank, which no longer reads back.
    o["baseUrl"] = jsonString(baseUrl.toString(QUrl::FullyEncoded));
    o["username"] = jsonString(username);
    o["password"] = jsonString(password);
    o["epgUrl"] = epgUrl ? jsonString(epgUrl->toString(QUrl::FullyEncoded)) : boost::json::value(nullptr);
    o["format"] = jsonString(enumName(format));
    o["userAgent"] = jsonOptional(userAgent);
    o["createdAt"] = jsonString(createdAt.toIsoText());
    o["lastUsedAt"] = jsonOptionalIso(lastUsedAt);
    return o;
}

std::optional<Profile> Profile::fromJson(const Json& json) { return fromJson(json, systemClock()); }

std::optional<Profile> Profile::fromJson(const boost::json::value& value) { return fromJson(Json(value)); }

std::optional<Profile> Profile::fromJson(const Json& json, const Clock& clock)
{
    const auto id = json.str("id");
    const auto base = json.str("baseUrl");
    if (!id || !base)
        return std::nullopt;
    // Tolerant: a document written before addresses were stored encoded may hold a blank.
    const QUrl baseUrl(*base, QUrl::TolerantMode);
    // QUrl takes a relative text such as "example.com/list" as valid, with no scheme, so the
    // scheme has to be tested as well.
    if (!baseUrl.isValid() || baseUrl.scheme().isEmpty())
        return std::nullopt;

    Profile p;
    p.id = *id;
    p.baseUrl = baseUrl;
    p.name = json.text("name", QStringLiteral("Playlist"));
    p.kind = enumFromName<PlaylistKind>(json.str("kind")).value_or(PlaylistKind::xtream);
    p.username = json.text("username");
    p.password = json.text("password");
    if (const auto epg = json.str("epgUrl")) {
        const QUrl url(*epg, QUrl::TolerantMode);
        if (url.isValid())
            p.epgUrl = url;
    }
    p.format = enumFromName<StreamFormat>(json.str("format")).value_or(StreamFormat::automatic);
    p.userAgent = json.str("userAgent");
    p.createdAt = storedLocalTime(json["createdAt"]).value_or(LocalDateTime::now(clock));
    p.lastUsedAt = storedLocalTime(json["lastUsedAt"]);
    return p;
}

Profile Profile::copyWith(const Changes& changes) const
{
    Profile p = *this;
    // A field left unset in changes keeps its old value. A copy can therefore replace lastUsedAt
    // but not clear it.
    if (changes.baseUrl) p.baseUrl = *changes.baseUrl;
    if (changes.lastUsedAt) p.lastUsedAt = *changes.lastUsedAt;
    if (changes.name) p.name = *changes.name;
    if (changes.password) p.password = *changes.password;
    if (changes.username) p.username = *changes.username;
    return p;
}

QString Profile::redacted() const
{
    const QString scheme = baseUrl.scheme().toLower();
    int fallback = 0;
    if (scheme == QLatin1String("https")) fallback = 443;
    else if (scheme == QLatin1String("http")) fallback = 80;
    return QStringLiteral("%1 <%2:%3>").arg(name, baseUrl.host()).arg(baseUrl.port(fallback));
}

} // namespace tavrin
