#pragma once
// The parental part of the settings. The PIN itself is never stored: only a random salt and an
// iterated, salted SHA-256 of it.

#include "core/json.h"

#include <QString>
#include <boost/json.hpp>
#include <optional>

namespace tavrin {

struct ParentalPin {
    QString salt{}; // URL-safe base64 of 8 secure-random bytes
    QString hash{}; // URL-safe base64 of the final SHA-256 digest

    // Both "salt" and "hash" must be non-empty texts.
    static std::optional<ParentalPin> fromJson(const Json& json);
    static std::optional<ParentalPin> fromJson(const boost::json::value& value);
    boost::json::object toJson() const;

    // 4 to 8 ASCII digits.
    static bool isWellFormed(const QString& pin);
    // A fresh salt from the system's secure random source and the PIN's hash under it.
    static ParentalPin create(const QString& pin);
    // Constant-time comparison of the derived hash; the empty PIN never matches.
    bool matches(const QString& pin) const;

    static QString deriveHash(const QString& salt, const QString& pin);

    bool operator==(const ParentalPin&) const = default;
};

struct ParentalControls {
    std::optional<ParentalPin> pin{}; // none: parental controls are off
    bool lockFlagged = false;
    bool lockSettings = false;

    static ParentalControls fromJson(const Json& json);
    static ParentalControls fromJson(const boost::json::value& value);
    boost::json::object toJson() const;

    struct Changes {
        std::optional<ParentalPin> pin{};
        std::optional<bool> lockFlagged{};
        std::optional<bool> lockSettings{};
    };
    ParentalControls copyWith(const Changes& changes) const;

    bool operator==(const ParentalControls&) const = default;
};

} // namespace tavrin
