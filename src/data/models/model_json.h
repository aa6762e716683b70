#pragma once
// Small readers and writers shared by the model types: identities, addresses, ratings, running
// times, and the optional values that documents write as null.

#include "core/json.h"
#include "core/local_date_time.h"

#include <QString>
#include <QUrl>
#include <boost/json.hpp>
#include <optional>
#include <string_view>

namespace tavrin {

// The trimmed text when it is an absolute http(s) address with a host; nothing for blank text,
// "null", "n/a", other schemes and text that is no address.
// Addresses with blanks or bars left unescaped are read tolerantly and given back encoded.
std::optional<QString> cleanUrl(const std::optional<QString>& text);
// The common form of an address, which cleanUrl keeps as it stands without parsing it: "http" or
// "https" in any case, "://", a host of dot-separated labels of letters, digits and inner hyphens
// (the last starting with a letter, no "xn--" forms), an optional port, then path and query of
// plain characters and complete percent escapes.
bool isPlainWebAddress(QStringView text);
std::optional<QUrl> cleanUri(const std::optional<QString>& text);

// A record's identity: the integer reading in decimal (" 012 " and 12.0 both give "12"), else
// the text.
std::optional<QString> identityOf(const Json& json, std::string_view key);

// "rating" above 0 clamped to 0..10, else "rating_5based" above 0 doubled and clamped, else none.
std::optional<double> ratingOf(const Json& json);

// "h:m:s", "m:s" or "s" to seconds; anything else gives nothing.
std::optional<qint64> hmsToSeconds(const std::optional<QString>& text);

// The system's own stored times: a text without zone is local time (the form toIsoText writes);
// anything else goes through the tolerant date reader.
std::optional<LocalDateTime> storedLocalTime(const boost::json::value* value);

// Writers of optional values: null when absent.
boost::json::value jsonOptional(const std::optional<QString>& text);
boost::json::value jsonOptional(const std::optional<qint64>& number);
boost::json::value jsonOptional(const std::optional<double>& number);
boost::json::value jsonOptionalMs(const std::optional<LocalDateTime>& time); // epoch ms, rounded down
boost::json::value jsonOptionalIso(const std::optional<LocalDateTime>& time);

} // namespace tavrin
