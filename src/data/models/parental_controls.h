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

// Wrong PINs in a row and when the next attempt may be made. Kept with the settings, so that
// quitting and starting again gives no fresh guesses: the PIN is only 4 to 8 digits.
struct PinAttempts {
    static constexpr int freeAttempts = 5;
    static constexpr qint64 firstDelayMs = 30'000;
    static constexpr qint64 maxDelayMs = 15 * 60'000;

    int wrongInRow = 0;
    qint64 nextAttemptAtMs = 0; // milliseconds since the epoch; 0: no wait

    void recordWrong(qint64 nowMs);
    void recordRight() { *this = PinAttempts{}; }
    // Milliseconds until the next attempt may be made (0: now). Never more than the longest
    // wait, so a clock set back (or a doctored document) cannot lock the PIN out for longer.
    qint64 waitMs(qint64 nowMs) const;

    bool operator==(const PinAttempts&) const = default;
};

struct ParentalControls {
    std::optional<ParentalPin> pin{}; // none: parental controls are off
    bool lockFlagged = false;
    bool lockSettings = false;
    PinAttempts attempts{};           // "pin_misses", "pin_wait_until"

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
