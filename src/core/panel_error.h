#pragma once
// A panel's answer that is no data but its own words about what went wrong ("Too many
// connections"), and the failure that shows those words.

#include "core/failure.h"

#include <QString>
#include <boost/json/value.hpp>
#include <optional>

namespace tavrin {

// An object with a non-empty text under "error" or "message" and no object among its values:
// gives the words.
std::optional<QString> jsonErrorWords(const boost::json::value& v);

namespace Failures {
// A bad answer in which the server says what went wrong: its own words, without a key.
Failure badResponseSaying(const QString& words);
} // namespace Failures

} // namespace tavrin
