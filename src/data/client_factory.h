#pragma once
// Makes the playlist client of a profile: the M3U client for an M3U link, the Xtream Codes client
// for anything else. Making a client does no input or output.

#include "core/clock.h"
#include "data/models/profile.h"
#include "data/playlist_client.h"

#include <memory>

namespace tavrin {

std::unique_ptr<PlaylistClient> clientFor(const Profile& profile, Clock& clock = systemClock());

} // namespace tavrin
