#pragma once
// The easy screen's tiles, decided from the loaded lists and the viewer's user data: the
// favourites, or what the viewer was watching followed by every channel not hidden and not shown
// yet; from two characters of search, up to 40 channels, films and series each.

#include "data/models/catalog_models.h"
#include "data/models/media_snapshot.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tavrin {

struct EasyInputs {
    QString search;                  // trimmed
    // Live, then movie, then series: those the viewer may see. Those still waiting for the list
    // that tells whether they are hidden are left out, so that with none shown yet the browsing
    // view shows what can be judged instead of nothing.
    QList<MediaSnapshot> favourites;
    QList<MediaSnapshot> watching;   // continue-watching snapshots, then the recent channels
    const std::vector<Channel>* channels = nullptr;
    const std::vector<Movie>* movies = nullptr;
    const std::vector<Series>* series = nullptr;
    std::function<bool(MediaKind, const std::optional<QString>&)> hides;
};

inline constexpr int easySearchLimit = 40;
inline constexpr int easyMinSearch = 2;

MediaSnapshot snapshotOfChannel(const Channel& channel);
MediaSnapshot snapshotOfMovie(const Movie& movie);
MediaSnapshot snapshotOfSeries(const Series& series);

std::vector<MediaSnapshot> easyTiles(const EasyInputs& in);

// The channels to switch through when a live tile is chosen: the loaded channel of each live tile
// on screen, in order, and the position of the chosen one (0 when absent).
struct EasySwitching {
    std::vector<Channel> channels;
    int position = 0;
};
// none: the chosen tile is no loaded channel (it opens as a remembered item instead).
std::optional<EasySwitching> easySwitching(const MediaSnapshot& chosen, const std::vector<MediaSnapshot>& tiles,
                                           const std::vector<Channel>& channels);

} // namespace tavrin
