/*
 * Decides how a remembered snapshot opens, from the most complete data to the least. A live
 * channel, or an item with both stream id and extension, becomes a player opening at once; an
 * identity that names only a stream gets guessed extensions; a bare identity asks the caller to
 * fetch a detail and come back through decideSeriesDetail or decideMovieDetail. Whatever fits none
 * of these ends in a message. Nothing is fetched, logged or shown here: the caller acts on the
 * returned SnapshotOpening.
 */
#include "features/home/open_snapshot.h"

#include <QStringList>

namespace tavrin {

namespace {

SnapshotOpening message(const QString& key)
{
    SnapshotOpening o;
    o.action = SnapshotOpening::Action::message;
    o.messageKey = key;
    return o;
}

// The failure brings its own wording, so it travels in messageText and messageKey stays empty.
SnapshotOpening failureMessage(const Failure& failure)
{
    SnapshotOpening o;
    o.action = SnapshotOpening::Action::message;
    o.messageText = failure.message;
    return o;
}

SnapshotOpening player(Playable playable)
{
    SnapshotOpening o;
    o.action = SnapshotOpening::Action::player;
    o.playable = std::move(playable);
    return o;
}

struct Start {
    std::optional<std::chrono::milliseconds> position;
    QString log;
};

// Works out the start position and its log line together, so the log tells what was stored even
// when it is not used. A stored 95,500 ms with resume false gives no position and a line ending in
// "95s (not resuming)".
Start startFor(const MediaSnapshot& snapshot, bool resume, const std::optional<ResumePoint>& point)
{
    const bool resumed = resume && point && point->isResumable();
    QString line = snapshot.lookupKey() + QStringLiteral(": ");
    if (point)
        line += QString::number(point->position.count() / 1000) + QLatin1Char('s');
    else
        line += QStringLiteral("nothing stored");
    if (!resumed)
        line += QStringLiteral(" (not resuming)");
    return {resumed ? std::optional(point->position) : std::nullopt, line};
}

} // namespace

SnapshotOpening decideSnapshotOpening(const std::optional<MediaSnapshot>& snapshot, bool resume,
                                      const ResumeLookup& resumeFor, const PlaylistClient& client)
{
    if (!snapshot)
        return {};
    const MediaSnapshot& s = *snapshot;
    const QString key = s.lookupKey();
    // A catch-up programme is remembered under the channel's identity with the live kind; opening
    // it as the channel would play live under the programme's title and overwrite the channel.
    if (key.startsWith(QStringLiteral("catchup:")))
        return message(QString::fromLatin1(cannotResumeKey));
    // Without a lookup function the item is treated as having nothing stored.
    const std::optional<ResumePoint> point = resumeFor ? resumeFor(key) : std::nullopt;

    // Live is settled before the stream fields are looked at, and the stored point is left unused:
    // a channel has no position to return to.
    if (s.kind == MediaKind::live) {
        Channel channel;
        channel.streamId = s.id;
        channel.name = s.title;
        channel.streamIcon = s.poster;
        SnapshotOpening o = player(Playable::liveChannel(channel, client));
        o.noteWatched = s.id;
        return o;
    }

    if (s.streamId && s.ext) {
        const Start start = startFor(s, resume, point);
        std::optional<qint64> runningTime;
        // A stored duration of zero leaves the running time unset instead of passing on a length
        // of 0; 5,400,000 ms becomes 5400 seconds.
        if (point && point->duration.count() > 0)
            runningTime = point->duration.count() / 1000;
        SnapshotOpening o;
        if (s.kind == MediaKind::series) {
            Episode episode;
            episode.id = *s.streamId;
            episode.title = s.title;
            episode.containerExtension = s.ext;
            Series series;
            series.seriesId = s.id;
            // For an episode the series name is taken from the subtitle, and from the episode's
            // own title when there is none.
            series.name = s.subtitle.value_or(s.title);
            series.cover = s.poster;
            Playable p = Playable::episode(episode, series, client, start.position, runningTime);
            // The player remembers what it plays: a rebuilt subtitle would grow at every reopen.
            p.subtitle = s.subtitle;
            p.poster = s.poster;
            o = player(std::move(p));
        } else {
            Movie movie;
            movie.streamId = *s.streamId;
            movie.name = s.title;
            movie.streamIcon = s.poster;
            movie.containerExtension = s.ext;
            o = player(Playable::movie(movie, client, runningTime, PlayableStart{.resumeFrom = start.position}));
        }
        o.resumeLog = start.log;
        return o;
    }

    const QString& id = s.id;
    const QStringList parts = id.split(QLatin1Char(':'));
    // An identity such as "movie:42" names the stream but not its container, so mkv is tried as
    // the main address and mp4 is given as the alternate. The prefix picks the kind of address,
    // while the player's kind still comes from the snapshot.
    if (parts.size() == 2 && (parts[0] == QLatin1String("movie") || parts[0] == QLatin1String("episode"))) {
        const Start start = startFor(s, resume, point);
        const bool episode = parts[0] == QLatin1String("episode");
        auto urlFor = [&](const QString& ext) {
            if (episode) {
                Episode e;
                e.id = parts[1];
                e.title = s.title;
                e.containerExtension = ext;
                return client.episodeStreamUrl(e);
            }
            Movie m;
            m.streamId = parts[1];
            m.name = s.title;
            m.containerExtension = ext;
            return client.movieStreamUrl(m);
        };
        Playable p;
        p.id = id;
        p.title = s.title;
        p.subtitle = s.subtitle;
        p.url = urlFor(QStringLiteral("mkv"));
        p.alternateUrl = urlFor(QStringLiteral("mp4"));
        p.headers = client.streamHeaders();
        p.poster = s.poster;
        p.resumeFrom = start.position;
        p.kind = s.kind;
        SnapshotOpening o = player(std::move(p));
        o.resumeLog = start.log;
        return o;
    }
    // A bare identity belongs to a catalogue entry, so its detail must be fetched first. No start
    // position or log line goes along. Live items have returned above, so anything but a series is
    // a film here.
    if (!id.contains(QLatin1Char(':'))) {
        SnapshotOpening o;
        o.action = s.kind == MediaKind::series ? SnapshotOpening::Action::fetchSeries : SnapshotOpening::Action::fetchMovie;
        o.detailId = id;
        return o;
    }
    // Reached by identities with a colon in another form, for example "movie:1:2", which splits
    // into three parts.
    return message(QString::fromLatin1(cannotResumeKey));
}

SnapshotOpening decideSeriesDetail(const Result<SeriesDetail>& detail)
{
    if (detail.isErr())
        return failureMessage(detail.failure());
    // A series without episodes would open an empty page, so it gets the short message instead.
    if (detail.value().episodeCount() <= 0)
        return message(QString::fromLatin1(cannotResumeKey));
    SnapshotOpening o;
    o.action = SnapshotOpening::Action::seriesPage;
    o.series = detail.value().series;
    return o;
}

SnapshotOpening decideMovieDetail(const Result<MovieDetail>& detail, const PlaylistClient& client)
{
    if (detail.isErr())
        return failureMessage(detail.failure());
    // The detail supplies the running time; no stored position is passed on this path.
    return player(Playable::movie(detail.value().movie, client, detail.value().durationSeconds));
}

} // namespace tavrin
