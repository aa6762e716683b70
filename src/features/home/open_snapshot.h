#pragma once
// What opening a remembered snapshot leads to, decided without any page: the dashboard's cards
// and banner and the easy screen's tiles carry the decision out (push the player, fetch a detail
// and decide again, or show a short message).

#include "data/models/catalog_models.h"
#include "data/models/media_snapshot.h"
#include "data/models/resume_point.h"
#include "data/playlist_client.h"
#include "core/failure.h"
#include "core/result.h"
#include "state/playable.h"

#include <QString>
#include <functional>
#include <optional>

namespace tavrin {

struct SnapshotOpening {
    enum class Action {
        nothing,     // no snapshot
        player,      // push the player with `playable`
        fetchSeries, // fetch the series detail of `detailId`, then decideSeriesDetail
        fetchMovie,  // fetch the film detail of `detailId`, then decideMovieDetail
        seriesPage,  // push the series page of `series`
        message,     // a short message: the text of `messageKey`, or `messageText` as it stands
    };
    Action action = Action::nothing;
    std::optional<Playable> playable{};
    std::optional<Series> series{};
    QString detailId{};
    // A live channel opened: the identity to note as watched before the player shows.
    std::optional<QString> noteWatched{};
    QString messageKey{};
    QString messageText{};
    // The line logged under "resume" when the start position was worked out.
    std::optional<QString> resumeLog{};
};

using ResumeLookup = std::function<std::optional<ResumePoint>(const QString& key)>;

inline constexpr const char* cannotResumeKey = "home.cannotResume";
inline constexpr const char* resumeLogTag = "resume";

SnapshotOpening decideSnapshotOpening(const std::optional<MediaSnapshot>& snapshot, bool resume,
                                      const ResumeLookup& resumeFor, const PlaylistClient& client);
SnapshotOpening decideSeriesDetail(const Result<SeriesDetail>& detail);
SnapshotOpening decideMovieDetail(const Result<MovieDetail>& detail, const PlaylistClient& client);

} // namespace tavrin
