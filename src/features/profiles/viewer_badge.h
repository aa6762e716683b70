#pragma once
// How a viewer is shown: its name (the default viewer without one takes the localised default
// name), the letter of its badge and the badge's colour.

#include "data/models/viewer.h"

#include <QColor>
#include <QString>

namespace tavrin {

class AppText;

struct ViewerLabel {
    static QString label(const Viewer& viewer, const AppText& text);
};

struct ViewerAvatar {
    static constexpr int paletteSize = 8;
    // The first user-perceived character of the label without surrounding white space, in upper
    // case; "?" for an empty label.
    static QString letter(const QString& label);
    // The palette entry of any colour index, negative ones included.
    static QColor colour(qint64 index);
};

} // namespace tavrin
