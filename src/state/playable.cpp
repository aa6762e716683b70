#include "state/playable.h"

namespace tavrin {

Playable Playable::withUrl(const QUrl& address) const
{
    Playable copy = *this;
    copy.url = address;
    copy.alternateUrl.reset();
    return copy;
}

Playable Playable::withSavedResume(std::optional<std::chrono::milliseconds> position) const
{
    if (isLive || resumeFrom || startOver || !position)
        return *this;
    Playable copy = *this;
    copy.resumeFrom = position;
    copy.startOver = false;
    return copy;
}

} // namespace tavrin
