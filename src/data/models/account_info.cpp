/*
 * Reads a sign-in answer into an account value and judges whether that account is expired or
 * active at a given moment. The clock overloads reduce to the ones taking a time, so each rule is
 * written once.
 */
#include "data/models/account_info.h"

#include "core/clock.h"

namespace tavrin {

// The comparison is strict: at the exact expiry instant the account is not yet expired. Without an
// expiry date it never expires.
bool AccountInfo::isExpired(LocalDateTime now) const { return expiresAt && *expiresAt < now; }
bool AccountInfo::isExpired(const Clock& clock) const { return isExpired(LocalDateTime::now(clock)); }
bool AccountInfo::isExpired() const { return isExpired(systemClock()); }

bool AccountInfo::isActive(LocalDateTime now) const
{
    if (!active || isExpired(now))
        return false;
    return !status || status->toLower() != QLatin1String("banned");
}
bool AccountInfo::isActive(const Clock& clock) const { return isActive(LocalDateTime::now(clock)); }
bool AccountInfo::isActive() const { return isActive(systemClock()); }

AccountInfo AccountInfo::fromJson(const boost::json::value& answer) { return fromJson(Json(answer)); }

AccountInfo AccountInfo::fromJson(const Json& answer)
{
    const Json user = answer.object("user_info");
    AccountInfo a;
    a.status = user.str("status");
    // When "auth" is present it alone sets the flag, whatever the status says.
    if (user.has("auth"))
        a.active = user.boolean("auth", false);
    else
        a.active = a.status && a.status->toLower() == QLatin1String("active");
    a.expiresAt = user.dateTime("exp_date");
    a.isTrial = user.boolean("is_trial");
    a.activeConnections = user.integer("active_cons");
    a.maxConnections = user.integer("max_connections");
    a.message = user.str("message");
    return a;
}

} // namespace tavrin
