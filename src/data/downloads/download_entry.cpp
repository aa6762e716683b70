/*
 * Builds download records from catalogue items or stored JSON, writes them back to JSON, and
 * derives changed copies, a progress fraction and size texts. The catalogue makers and the JSON
 * reader give nothing when isSafeStreamId fails and pass the extension through normaliseExt,
 * because both end up in a file name. toJson and fromJson mirror each other key by key, with the
 * enum name tables between them, so a key or name has to change on both sides.
 */
#include "data/downloads/download_entry.h"

#include "core/json.h"

#include <QRegularExpression>
#include <cmath>

namespace tavrin {

namespace {

// Indexed by the enum's integer value, so the order has to match DownloadState: paused is 2 and
// gives "paused". Renaming a text makes entries already saved with it read as having an unknown
// state.
constexpr const char* kStateNames[] = {"queued", "downloading", "paused", "done", "failed"};
constexpr const char* kProblemNames[] = {"network", "refused", "noSpace", "storage"};

// Compares exactly, case included, and turns the index back into the enum: "refused" is found at 1
// and gives DownloadProblem::refused. An unknown or empty name gives nothing, and the caller picks
// the fallback.
template <class E, std::size_t N> std::optional<E> enumFromName(const QString& name, const char* const (&names)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return E(i);
    return std::nullopt;
}

void putOptional(boost::json::object& o, std::string_view key, const std::optional<QString>& value)
{
    if (value)
        o[jsonKey(key)] = jsonString(*value);
}

// A text without zone designator is the local time it was written as; anything else goes
// through the tolerant reader.
std::optional<LocalDateTime> readAdded(const boost::json::value* v)
{
    if (!v)
        return std::nullopt;
    if (v->is_string()) {
        // Trimming comes first so that the first blank found is the one between date and time,
        // where the T belongs.
        QString t = qstr(v->get_string()).trimmed();
        const int blank = int(t.indexOf(QLatin1Char(' ')));
        if (blank >= 0)
            t[blank] = QLatin1Char('T');
        if (auto local = LocalDateTime::parseLocal(t))
            return local;
    }
    // Reached by values that are not texts and by texts that parseLocal rejected; it gets the
    // untouched value, not the edited copy.
    return Json::dateTimeOf(*v);
}

} // namespace

QString downloadStateName(DownloadState state) { return QLatin1String(kStateNames[int(state)]); }
std::optional<DownloadState> downloadStateFromName(const QString& name) { return enumFromName<DownloadState>(name, kStateNames); }
QString downloadProblemName(DownloadProblem problem) { return QLatin1String(kProblemNames[int(problem)]); }
std::optional<DownloadProblem> downloadProblemFromName(const QString& name)
{
    return enumFromName<DownloadProblem>(name, kProblemNames);
}

bool DownloadEntry::isSafeStreamId(const QString& streamId)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return re.match(streamId).hasMatch();
}

QString DownloadEntry::normaliseExt(const std::optional<QString>& ext)
{
    // " MKV " becomes "mkv"; "tar.gz" has a dot and falls back to mp4, as does a missing
    // extension.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString e = ext ? ext->trimmed().toLower() : QString();
    return re.match(e).hasMatch() ? e : QStringLiteral("mp4");
}

std::optional<DownloadEntry> DownloadEntry::forMovie(const Movie& movie, std::optional<qint64> durationSeconds,
                                                     const Clock& clock)
{
    if (!isSafeStreamId(movie.streamId))
        return std::nullopt;
    DownloadEntry e;
    // The prefix keeps a film and an episode with the same stream identity apart, since ids of
    // both kinds share one list.
    e._id = QStringLiteral("movie:") + movie.streamId;
    e._kind = MediaKind::movie;
    e._streamId = movie.streamId;
    e._ext = normaliseExt(movie.containerExtension);
    e._title = movie.name;
    e._artwork = movie.streamIcon;
    e._category = movie.categoryId;
    e._duration = durationSeconds;
    e._added = LocalDateTime::now(clock);
    return e;
}

std::optional<DownloadEntry> DownloadEntry::forEpisode(const Episode& episode, const Series& series, const Clock& clock)
{
    if (!isSafeStreamId(episode.id))
        return std::nullopt;
    DownloadEntry e;
    e._id = QStringLiteral("episode:") + episode.id;
    e._kind = MediaKind::series;
    e._streamId = episode.id;
    e._ext = normaliseExt(episode.containerExtension);
    e._title = episode.title;
    e._subtitle = series.name + QStringLiteral(" · ") + episode.label();
    e._artwork = episode.image ? episode.image : series.cover;
    e._category = series.categoryId;
    e._series = series.seriesId;
    e._duration = episode.durationSeconds;
    e._added = LocalDateTime::now(clock);
    return e;
}

std::optional<DownloadEntry> DownloadEntry::fromJson(const boost::json::value& value, const Clock& clock)
{
    return fromJson(jsonObjectOf(value), clock);
}

std::optional<DownloadEntry> DownloadEntry::fromJson(const boost::json::object& object, const Clock& clock)
{
    const Json j(object);
    const auto id = j.str("id");
    const auto streamId = j.str("streamId");
    const auto title = j.str("title");
    // These three texts and a known kind are required. Damage in the other fields falls back to a
    // default or to nothing, so it does not lose the entry.
    if (!id || !streamId || !title || !isSafeStreamId(*streamId))
        return std::nullopt;
    const QString kind = j.text("kind");
    DownloadEntry e;
    if (kind == QLatin1String("movie"))
        e._kind = MediaKind::movie;
    else if (kind == QLatin1String("episode"))
        e._kind = MediaKind::series;
    else
        return std::nullopt;
    e._id = *id;
    e._streamId = *streamId;
    e._title = *title;
    // An unknown state becomes paused, so that the entry waits for the user instead of starting by
    // itself.
    e._state = downloadStateFromName(j.text("state")).value_or(DownloadState::paused);
    e._received = qMax<qint64>(0, j.integer("received").value_or(0));
    if (const auto total = j.integer("total"); total && *total >= 1)
        e._total = total;
    e._ext = normaliseExt(j.str("ext"));
    e._subtitle = j.str("subtitle");
    e._artwork = j.str("artwork");
    e._category = j.str("category");
    e._series = j.str("series");
    e._duration = j.integer("duration");
    e._problem = downloadProblemFromName(j.text("problem"));
    e._added = readAdded(j["added"]).value_or(LocalDateTime::now(clock));
    return e;
}

boost::json::object DownloadEntry::toJson() const
{
    boost::json::object o;
    o["id"] = jsonString(_id);
    o["kind"] = isMovie() ? "movie" : "episode";
    o["streamId"] = jsonString(_streamId);
    o["ext"] = jsonString(_ext);
    o["title"] = jsonString(_title);
    // An absent value leaves no key at all, which fromJson reads back as absent.
    putOptional(o, "subtitle", _subtitle);
    putOptional(o, "artwork", _artwork);
    putOptional(o, "category", _category);
    putOptional(o, "series", _series);
    if (_duration)
        o["duration"] = *_duration;
    o["state"] = jsonString(downloadStateName(_state));
    o["received"] = _received;
    if (_total)
        o["total"] = *_total;
    if (_problem)
        o["problem"] = jsonString(downloadProblemName(*_problem));
    o["added"] = jsonString(_added.toIsoText());
    return o;
}

DownloadEntry DownloadEntry::copyWith(const Change& change) const
{
    DownloadEntry e = *this;
    if (change.state)
        e._state = *change.state;
    if (change.received)
        e._received = *change.received;
    if (change.total)
        e._total = change.total;
    if (change.problem)
        e._problem = change.problem;
    // The clear flags are applied after the values, which is what lets them win.
    if (change.clearTotal)
        e._total.reset();
    if (change.clearProblem)
        e._problem.reset();
    return e;
}

std::optional<double> DownloadEntry::fraction() const
{
    if (!_total || *_total <= 0)
        return std::nullopt;
    // Nothing keeps the received count below the total: 1100 of 1000 bytes gives 1.0 here.
    return qBound(0.0, double(_received) / double(*_total), 1.0);
}

QString formatBytes(qint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // 1536 bytes is divided once to 1.5 and rounds to "2 KB"; 1610612736 is divided three times
    // and keeps its decimal as "1.5 GB". Index 4 is the last unit, so larger values stay in TB.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const bool decimal = unit >= 3 && value < 10;
    const QString number = decimal ? QString::number(value, 'f', 1) : QString::number(std::llround(value));
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace tavrin
