/*
 * A width below 700 is compact, one from 1100 or NaN expanded, otherwise medium.
 */
#include "ui/layout.h"

#include <cmath>

namespace tavrin {

Layout::Value Layout::of(double width)
{
    if (width < 700)
        return compact;
    if (width >= 1100 || std::isnan(width))
        return expanded;
    return medium;
}

} // namespace tavrin
