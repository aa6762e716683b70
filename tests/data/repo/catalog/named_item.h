#pragma once
// The smallest list item the catalogue's readers accept: an identity and a name.

#include "core/json.h"

#include <QString>
#include <optional>

namespace tavrin::test {

struct Named {
    QString id;
    QString name;
};

inline std::optional<Named> readNamed(const boost::json::object& o)
{
    const Json j(o);
    auto id = j.str("id");
    auto name = j.str("name");
    if (!id || !name)
        return std::nullopt;
    return Named{*id, *name};
}

} // namespace tavrin::test
