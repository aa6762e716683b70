#pragma once
// Everything the player needs to open one item. Screens make one with a factory (a film, an
// episode, a live channel, a catch-up programme, a downloaded file); its identity is also the key
// of the item's resume point and remembered snapshot. Immutable: the player derives copies.

#include "data/downloads/download_entry.h"
#include "data/models/catalog_models.h"
#include "data/models/media_kind.h"
#include "data/models/programme.h"
#include "data/playlist_client.h"

#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace tavrin {

// Where a film or a downloaded file starts.
struct PlayableStart {
    std::optional<std::chrono::milliseconds> resumeFrom{};
    bool startOver = false;
};

struct Playable {
    QString id{};
    QString title{};
    std::optional<QString> subtitle{};
    QUrl url{};
    std::optional<QUrl> alternateUrl{};
    StreamHeaders headers{};
    bool isLive = false;
    std::optional<QString> poster{};
    std::optional<std::chrono::milliseconds> resumeFrom{};
    MediaKind kind = MediaKind::movie;
    std::optional<Channel> channel{};
    std::optional<QString> seriesId{};
    std::optional<std::chrono::milliseconds> duration{};
    bool startOver = false;

    using MovieOptions = PlayableStart;
    static Playable movie(const Movie& film, const PlaylistClient& client,
                          std::optional<qint64> runningTimeSeconds = std::nullopt, MovieOptions options = PlayableStart{});
    static Playable episode(const Episode& episode, const Series& series, const PlaylistClient& client,
                            std::optional<std::chrono::milliseconds> resumeFrom = std::nullopt,
                            std::optional<qint64> durationSeconds = std::nullopt);
    // now: the programme on air, whose title becomes the subtitle.
    static Playable liveChannel(const Channel& channel, const PlaylistClient& client,
                                const std::optional<Programme>& now = std::nullopt);
    static Playable catchup(const Channel& channel, const Programme& programme, const PlaylistClient& client);
    // file: the finished file's path.
    static Playable downloaded(const DownloadEntry& entry, const QString& file, MovieOptions options = PlayableStart{});

    // The address is a file on this machine.
    bool isLocal() const;
    // A copy with that address and no alternate one.
    Playable withUrl(const QUrl& address) const;
    // A copy that starts at the saved position; the same playable when live, when it already has
    // a start, when it starts over, or without a position.
    Playable withSavedResume(const std::optional<std::chrono::milliseconds>& position) const;

    bool operator==(const Playable&) const = default;
};

} // namespace tavrin
