#pragma once
// A member of the household, shared by all profiles; the default viewer has the empty identity.

#include "core/json.h"

#include <QString>
#include <boost/json.hpp>
#include <optional>

namespace tavrin {

struct Viewer {
    QString id{};
    QString name{};
    qint64 colour = 0; // index into the avatar palette
    bool restricted = false;

    static std::optional<Viewer> fromJson(const Json& json);
    static std::optional<Viewer> fromJson(const boost::json::value& value);
    boost::json::object toJson() const;

    bool isDefault() const { return id.isEmpty(); }
    // The scope of this viewer's user data in a profile.
    QString storageIdFor(const QString& profileId) const;
    Viewer copyWith(const QString& newName, bool newRestricted) const;

    bool operator==(const Viewer&) const = default;
};

} // namespace tavrin
