/*
 * Chooses by the profile's kind alone, so a newly added kind gets the Xtream client until a branch
 * is added here.
 */
#include "data/client_factory.h"

#include "data/m3u/m3u_client.h"
#include "data/xtream/xtream_client.h"

namespace tavrin {

std::unique_ptr<PlaylistClient> clientFor(const Profile& profile, Clock& clock)
{
    if (profile.kind == PlaylistKind::m3u)
        return std::make_unique<M3uClient>(profile, clock);
    return std::make_unique<XtreamClient>(profile, clock);
}

} // namespace tavrin
