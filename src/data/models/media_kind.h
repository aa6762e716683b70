/*
 * The three media kinds and their stored names, which must share one order.
 */
#pragma once

#include "data/models/enum_names.h"

namespace tavrin {

enum class MediaKind { live, movie, series };
template <>
struct EnumNames<MediaKind> {
    static constexpr std::array<std::string_view, 3> names{"live", "movie", "series"};
};

} // namespace tavrin
