/*
 * Builds the player's description of one item from catalogue or download data. Each factory fills
 * in an id with a prefix for its sort of item (a download brings its own), the address and, for
 * streams, the request headers. The copying methods then adapt a finished value without touching
 * the original: withUrl() changes the address, withSavedResume() adds a start position where none
 * was chosen.
 */
#include "state/playable.h"

namespace tavrin {
namespace {

// A missing, zero or negative length counts as unknown, so the player never gets a duration of 0;
// 90 becomes 90,000 ms.
std::optional<std::chrono::milliseconds> seconds(const std::optional<qint64>& value)
{
    if (!value || *value <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(*value * 1000);
}

// The client's headers, with those the playlist gave the channel's address in their place.
StreamHeaders headersFor(const Channel& channel, const PlaylistClient& client)
{
    StreamHeaders headers = client.streamHeaders();
    if (channel.userAgent)
        headers.insert(QStringLiteral("User-Agent"), *channel.userAgent);
    if (channel.referer)
        headers.insert(QStringLiteral("Referer"), *channel.referer);
    return headers;
}

// Rounds down also below zero, where C++ division rounds towards zero: -1500 / 1000 gives -1 with
// remainder -500, the signs differ, so the result is -2.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

} // namespace

Playable Playable::movie(const Movie& film, const PlaylistClient& client, std::optional<qint64> runningTimeSeconds,
                         MovieOptions options)
{
    Playable p;
    p.id = QStringLiteral("movie:") + film.streamId;
    p.title = film.name;
    p.url = client.movieStreamUrl(film);
    p.headers = client.streamHeaders();
    p.poster = film.streamIcon;
    p.resumeFrom = options.resumeFrom;
    p.startOver = options.startOver;
    p.kind = MediaKind::movie;
    p.duration = seconds(runningTimeSeconds);
    return p;
}

Playable Playable::episode(const Episode& episode, const Series& series, const PlaylistClient& client,
                           std::optional<std::chrono::milliseconds> resumeFrom, std::optional<qint64> durationSeconds)
{
    Playable p;
    p.id = QStringLiteral("episode:") + episode.id;
    p.title = episode.title;
    p.subtitle = series.name + QStringLiteral(" · ") + episode.label();
    p.url = client.episodeStreamUrl(episode);
    p.headers = client.streamHeaders();
    p.poster = episode.image ? episode.image : series.cover;
    p.resumeFrom = resumeFrom;
    p.kind = MediaKind::series;
    p.seriesId = series.seriesId;
    // A length given by the caller wins over the one in the episode's own data.
    p.duration = seconds(durationSeconds ? durationSeconds : episode.durationSeconds);
    return p;
}

Playable Playable::liveChannel(const Channel& channel, const PlaylistClient& client, const std::optional<Programme>& now)
{
    Playable p;
    const StreamFormat format = client.profile().format;
    // Automatic tries the TS address first and carries HLS as the alternate; a format fixed in the
    // profile leaves no alternate.
    if (format == StreamFormat::automatic) {
        p.url = client.liveStreamUrl(channel, StreamFormat::ts);
        p.alternateUrl = client.liveStreamUrl(channel, StreamFormat::hls);
    } else {
        p.url = client.liveStreamUrl(channel, format);
    }
    p.id = QStringLiteral("live:") + channel.streamId;
    p.title = channel.name;
    if (now)
        p.subtitle = now->title;
    p.headers = headersFor(channel, client);
    p.isLive = true;
    p.poster = channel.streamIcon;
    p.kind = MediaKind::live;
    p.channel = channel;
    return p;
}

Playable Playable::catchup(const Channel& channel, const Programme& programme, const PlaylistClient& client)
{
    Playable p;
    // The start is part of the id, so two programmes of one channel keep separate resume points. A
    // start of 1,700,000,000,000,000 µs ends the id in 1700000000000.
    const qint64 startMs = floorDiv(programme.start.epochUs(), 1000);
    p.id = QStringLiteral("catchup:") + channel.streamId + QLatin1Char(':') + QString::number(startMs);
    p.title = programme.title;
    p.subtitle = channel.name + QStringLiteral(" · catch-up");
    const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(programme.duration());
    p.url = client.timeshiftUrl(channel, programme.start, length);
    p.headers = headersFor(channel, client);
    p.poster = channel.streamIcon;
    // The kind is live but isLive stays false: a catch-up programme can take a saved resume
    // position.
    p.kind = MediaKind::live;
    p.channel = channel;
    return p;
}

Playable Playable::downloaded(const DownloadEntry& entry, const QString& file, MovieOptions options)
{
    Playable p;
    p.id = entry.id();
    p.title = entry.title();
    p.subtitle = entry.subtitle();
    p.kind = entry.kind();
    // A local file needs no request headers, so they stay empty.
    p.url = QUrl::fromLocalFile(file);
    p.poster = entry.artwork();
    p.resumeFrom = options.resumeFrom;
    p.startOver = options.startOver;
    p.seriesId = entry.series();
    p.duration = seconds(entry.duration());
    return p;
}

bool Playable::isLocal() const { return url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0; }

Playable Playable::withUrl(const QUrl& address) const
{
    Playable copy = *this;
    copy.url = address;
    // The alternate belonged to the old address and must not be tried for the new one.
    copy.alternateUrl.reset();
    return copy;
}

Playable Playable::withSavedResume(const std::optional<std::chrono::milliseconds>& position) const
{
    // A resumeFrom of 0 ms is still a start that was chosen, so the saved position does not
    // replace it.
    if (isLive || resumeFrom || startOver || !position)
        return *this;
    Playable copy = *this;
    copy.resumeFrom = position;
    copy.startOver = false;
    return copy;
}

} // namespace tavrin
