#pragma once
// What the player page is opened with, from any screen: the item, and for a live channel the
// list to switch channels in. Pages hand it on as a QVariant (the player page's `request`).

#include "data/models/catalog_models.h"
#include "state/playable.h"

#include <QMetaType>
#include <optional>
#include <vector>

namespace tavrin {

struct PlayRequest {
    Playable playable;
    std::vector<Channel> channels; // empty: no channel switching
    std::optional<int> channelIndex;
};

} // namespace tavrin

Q_DECLARE_METATYPE(tavrin::PlayRequest)
