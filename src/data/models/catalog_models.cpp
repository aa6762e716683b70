/*
 * Turns panel answers and cached records into catalogue values and writes most of them back as
 * JSON. The overloads taking a boost value wrap it in Json and hand it to the reader that does the
 * work. The detail readers build a combined object and pass it through the plain Movie or Series
 * reader, so the fallbacks for names and pictures stay in one place. Films also have a direct text
 * route, movieFromCompactText and Movie::appendJsonText, whose members and order must stay in step
 * with Movie::toJson.
 */
#include "data/models/catalog_models.h"

#include "data/models/model_json.h"
#include "data/models/compact_record.h"
#include "data/models/stream_address.h"

#include <algorithm>

namespace tavrin {
namespace {

// The first key whose text reads, passed through cleanUrl; a first text that is no address
// gives nothing (later keys are not tried).
std::optional<QString> firstPictureOf(const Json& json, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys)
        if (auto s = json.str(key))
            return cleanUrl(s);
    return std::nullopt;
}

// Only the first path is used; if cleanUrl gives nothing for it, the later ones are not tried.
std::optional<QString> backdropOf(const Json& info)
{
    const QStringList paths = info.strings("backdrop_path");
    if (paths.isEmpty())
        return std::nullopt;
    return cleanUrl(paths.first());
}

// Shared by the list and detail forms, which differ only in whether "plot" is read. "title" stands
// in only when "name" gives no text.
std::optional<Series> readSeries(const Json& json, bool detailForm)
{
    auto id = identityOf(json, "series_id");
    auto name = json.str("name");
    if (!name)
        name = json.str("title");
    if (!id || !name)
        return std::nullopt;
    Series s;
    s.seriesId = *id;
    s.name = *name;
    s.categoryId = json.str("category_id");
    s.cover = firstPictureOf(json, {"cover", "cover_big", "series_image"});
    s.rating = ratingOf(json);
    if (detailForm)
        s.plot = json.str("plot");
    s.lastModified = json.dateTime("last_modified");
    return s;
}

// The sort is stable, so episodes with the same number, such as several without one that all read
// as 0, keep the order of the answer.
void sortByEpisode(std::vector<Episode>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const Episode& a, const Episode& b) { return a.episodeNum < b.episodeNum; });
}

} // namespace

// ---- Category

std::optional<Category> Category::fromJson(const boost::json::value& value, MediaKind kind) { return fromJson(Json(value), kind); }

std::optional<Category> Category::fromJson(const Json& json, MediaKind kind)
{
    auto id = json.str("category_id");
    auto name = json.str("category_name");
    if (!id || !name)
        return std::nullopt;
    return Category{*id, *name, kind, json.str("parent_id")};
}

// The kind is not written, so whoever reads the record back has to pass the same one to fromJson.
boost::json::object Category::toJson() const
{
    boost::json::object o;
    o["category_id"] = jsonString(categoryId);
    o["category_name"] = jsonString(categoryName);
    o["parent_id"] = jsonOptional(parentId);
    return o;
}

// ---- Channel

// A request header's value as a stored list gives it: one line, not empty.
static std::optional<QString> headerValue(const std::optional<QString>& value)
{
    // A line break inside the value would end the header line in a request and start another, so
    // such a value is dropped whole. The check looks at the untrimmed text, because that is what
    // is returned.
    if (!value || value->trimmed().isEmpty() || value->contains(QLatin1Char('\r')) || value->contains(QLatin1Char('\n')))
        return std::nullopt;
    return value;
}

std::optional<Channel> Channel::fromJson(const boost::json::value& value) { return fromJson(Json(value)); }

std::optional<Channel> Channel::fromJson(const Json& json)
{
    auto id = identityOf(json, "stream_id");
    auto name = json.str("name");
    if (!id || !name)
        return std::nullopt;
    Channel c;
    c.streamId = *id;
    c.name = *name;
    c.num = json.integer("num").value_or(0);
    c.categoryId = json.str("category_id");
    c.streamIcon = cleanUrl(json.str("stream_icon"));
    c.epgChannelId = json.str("epg_channel_id");
    c.tvArchiveDuration = json.integer("tv_archive_duration").value_or(0);
    // Needs the duration read just above: a record with 3 archive days counts as having an archive
    // even if its flag is missing or false.
    c.tvArchive = json.boolean("tv_archive") || c.tvArchiveDuration >= 1;
    c.added = json.dateTime("added");
    c.url = streamAddressText(json.str("url"));
    // The headers belong to the address, so without a usable one they are not read at all.
    if (c.url) {
        c.userAgent = headerValue(json.str("user_agent"));
        c.referer = headerValue(json.str("referer"));
    }
    return c;
}

boost::json::object Channel::toJson() const
{
    boost::json::object o;
    o["stream_id"] = jsonString(streamId);
    o["name"] = jsonString(name);
    o["num"] = num;
    o["category_id"] = jsonOptional(categoryId);
    o["stream_icon"] = jsonOptional(streamIcon);
    o["epg_channel_id"] = jsonOptional(epgChannelId);
    o["tv_archive"] = tvArchive;
    o["tv_archive_duration"] = tvArchiveDuration;
    // Written as milliseconds, as are the other dates in these records.
    o["added"] = jsonOptionalMs(added);
    o["url"] = jsonOptional(url);
    // Only where there are any: the lists of every other channel keep their exact form.
    if (userAgent)
        o["user_agent"] = jsonString(*userAgent);
    if (referer)
        o["referer"] = jsonString(*referer);
    return o;
}

// ---- Movie

std::optional<Movie> Movie::fromJson(const boost::json::value& value) { return fromJson(Json(value)); }

std::optional<Movie> Movie::fromJson(const Json& json)
{
    // An id that reads as an integer is stored in plain decimal form, first from "stream_id", then
    // from "vod_id". The text of "stream_id" is used only when neither gives an integer, so a
    // numeric "vod_id" wins over a textual "stream_id".
    std::optional<QString> id;
    if (auto n = json.integer("stream_id"))
        id = QString::number(*n);
    else if (auto v = json.integer("vod_id"))
        id = QString::number(*v);
    else
        id = json.str("stream_id");
    auto name = json.str("name");
    if (!name)
        name = json.str("title");
    if (!id || !name)
        return std::nullopt;
    Movie m;
    m.streamId = *id;
    m.name = *name;
    m.categoryId = json.str("category_id");
    // The order is the preference: a film's own icon comes before the covers.
    m.streamIcon = firstPictureOf(json, {"stream_icon", "cover", "movie_image", "cover_big"});
    m.rating = ratingOf(json);
    m.containerExtension = json.str("container_extension");
    m.added = json.dateTime("added");
    return m;
}

// The two optionals mean different things. An empty outer one says the text could not be read in
// this form; an outer one holding an empty inner one says it was read, but the record has no name
// and is no usable film.
std::optional<std::optional<Movie>> movieFromCompactText(std::string_view text)
{
    // The members in toJson's order; each read as fromJson reads the decoded value.
    CompactRecordReader r(text);
    Movie m;
    if (r.member("stream_id"))
        m.streamId = r.decimalText();
    std::optional<QString> name;
    if (r.member("name"))
        name = r.str();
    if (r.member("category_id"))
        m.categoryId = r.sharedStr();
    if (r.member("stream_icon"))
        m.streamIcon = cleanUrl(r.str());
    // Held as a JSON value, null when the member is not there, so that ratingOf applies the same
    // rules here as for a decoded record. The date below is handled likewise.
    boost::json::value rating;
    if (r.member("rating"))
        rating = r.number();
    if (r.member("container_extension"))
        m.containerExtension = r.sharedStr();
    boost::json::value added;
    if (r.member("added"))
        added = r.number();
    // Must come before the check of the name: a text that failed to read may have left the name
    // empty, and would otherwise pass for a film without one.
    if (!r.end())
        return std::nullopt;
    if (!name)
        return std::optional<Movie>(); // no title either: unusable, as fromJson finds
    m.name = std::move(*name);
    m.rating = ratingOf(&rating, nullptr);
    m.added = Json::dateTimeOf(added);
    return std::optional<Movie>(std::move(m));
}

boost::json::object Movie::toJson() const
{
    boost::json::object o;
    o["stream_id"] = jsonString(streamId);
    o["name"] = jsonString(name);
    o["category_id"] = jsonOptional(categoryId);
    o["stream_icon"] = jsonOptional(streamIcon);
    o["rating"] = jsonOptional(rating);
    o["container_extension"] = jsonOptional(containerExtension);
    o["added"] = jsonOptionalMs(added);
    return o;
}

// A member added to toJson has to be added here at the same place, and to movieFromCompactText, or
// the two written forms drift apart.
void Movie::appendJsonText(std::string& out) const
{
    // The members of toJson, in its order.
    JsonTextWriter w(out);
    w.key("stream_id").text(streamId);
    w.key("name").text(name);
    w.key("category_id").text(categoryId);
    w.key("stream_icon").text(streamIcon);
    w.key("rating").number(rating);
    w.key("container_extension").text(containerExtension);
    // Written by hand because the optional holds a date, not a number: epoch milliseconds, or null
    // when there is none.
    w.key("added");
    if (added)
        w.number(added->epochMs());
    else
        w.null();
    w.end();
}

// ---- MovieDetail

std::optional<MovieDetail> MovieDetail::fromJson(const boost::json::value& answer) { return fromJson(Json(answer)); }

std::optional<MovieDetail> MovieDetail::fromJson(const Json& answer)
{
    const Json info = answer.object("info");
    const Json data = answer.object("movie_data");
    // A copy, so that info stays as it came for the fields read from it below. For a key in both
    // objects "movie_data" wins: "name" as "A" in info and "B" there gives a film called "B".
    boost::json::object merged = info.raw();
    for (const auto& kv : data.raw())
        merged[kv.key()] = kv.value();
    auto movie = Movie::fromJson(Json(merged));
    if (!movie)
        return std::nullopt;
    MovieDetail d;
    d.movie = std::move(*movie);
    d.plot = info.str("plot");
    // The fields from here on come from info alone, several with a second key that is tried only
    // when the first gives nothing.
    if (!d.plot)
        d.plot = info.str("description");
    d.cast = info.strings("cast");
    d.director = info.str("director");
    d.genre = info.strings("genre");
    d.releaseDate = info.dateTime("releasedate");
    if (!d.releaseDate)
        d.releaseDate = info.dateTime("release_date");
    d.durationSeconds = info.integer("duration_secs");
    if (!d.durationSeconds)
        d.durationSeconds = hmsToSeconds(info.str("duration"));
    d.backdrop = backdropOf(info);
    return d;
}

// ---- Series

std::optional<Series> Series::fromListJson(const Json& json) { return readSeries(json, false); }
std::optional<Series> Series::fromListJson(const boost::json::value& value) { return readSeries(Json(value), false); }
std::optional<Series> Series::fromJson(const Json& json) { return readSeries(json, true); }
std::optional<Series> Series::fromJson(const boost::json::value& value) { return readSeries(Json(value), true); }

// The plot is written too, but only fromJson reads it back; fromListJson leaves it empty.
boost::json::object Series::toJson() const
{
    boost::json::object o;
    o["series_id"] = jsonString(seriesId);
    o["name"] = jsonString(name);
    o["category_id"] = jsonOptional(categoryId);
    o["cover"] = jsonOptional(cover);
    o["rating"] = jsonOptional(rating);
    o["plot"] = jsonOptional(plot);
    o["last_modified"] = jsonOptionalMs(lastModified);
    return o;
}

// ---- Episode

std::optional<Episode> Episode::fromJson(const boost::json::value& item, qint64 season) { return fromJson(Json(item), season); }

// Only the id is required. The title falls back to the name in info and then to a fixed word, so
// an untitled episode is still listed.
std::optional<Episode> Episode::fromJson(const Json& item, qint64 season)
{
    auto id = identityOf(item, "id");
    if (!id)
        return std::nullopt;
    const Json info = item.object("info");
    Episode e;
    e.id = *id;
    auto title = item.str("title");
    if (!title)
        title = info.str("name");
    e.title = title.value_or(QStringLiteral("Episode"));
    // The season passed in is only a fallback for an item that does not state its own.
    e.season = item.integer("season").value_or(season);
    e.episodeNum = item.integer("episode_num").value_or(0);
    e.containerExtension = item.str("container_extension");
    e.plot = info.str("plot");
    if (!e.plot)
        e.plot = info.str("description");
    e.durationSeconds = info.integer("duration_secs");
    if (!e.durationSeconds)
        e.durationSeconds = hmsToSeconds(info.str("duration"));
    e.image = cleanUrl(info.str("movie_image"));
    return e;
}

// Two digits are a minimum width, not a limit: season 1, episode 5 gives "S01E05", and season 12,
// episode 104 gives "S12E104".
QString Episode::label() const
{
    return QStringLiteral("S%1E%2").arg(season, 2, 10, QLatin1Char('0')).arg(episodeNum, 2, 10, QLatin1Char('0'));
}

// ---- SeriesDetail

SeriesDetail SeriesDetail::fromJson(const boost::json::value& answer, const QString& seriesId)
{
    return fromJson(Json(answer), seriesId);
}

SeriesDetail SeriesDetail::fromJson(const Json& answer, const QString& seriesId)
{
    const Json info = answer.object("info");
    SeriesDetail d;
    // The requested id is put over whatever the answer holds, so the series keeps the identity it
    // was asked for by. The copy leaves info unchanged for the reads below.
    boost::json::object withId = info.raw();
    withId["series_id"] = jsonString(seriesId);
    if (auto s = Series::fromJson(Json(withId))) {
        d.series = std::move(*s);
    } else {
        // Reached when the record gives no usable name or title; the other series fields then keep
        // their defaults, while the episodes are still read.
        d.series.seriesId = seriesId;
        d.series.name = info.text("name", QStringLiteral("Series"));
    }

    if (const auto* eps = answer["episodes"]) {
        if (eps->is_object()) {
            for (const auto& kv : eps->get_object()) {
                // In the object form the key names the season: "2" gives 2, and a key that is no
                // number gives 0. The list is stored under that number; an item's own "season"
                // affects only the episode's field.
                const qint64 season = Json::integerOf(boost::json::value(kv.key())).value_or(0);
                std::vector<Episode> list;
                for (const Json& item : jsonListOf(kv.value()))
                    if (auto e = Episode::fromJson(item, season))
                        list.push_back(std::move(*e));
                sortByEpisode(list);
                // Two keys can give the same number, for example two non-numeric ones that both
                // give 0. The later one then replaces the earlier list or, if it has no readable
                // episode, removes it, so no empty season stays in the map.
                if (list.empty())
                    d.episodes.erase(season);
                else
                    d.episodes[season] = std::move(list);
            }
        } else if (eps->is_array()) {
            // The array form has no keys, so each episode is filed under its own season, or under
            // 1 if it states none. Entries appear only for episodes that were read, and sorting
            // waits until all are filed.
            for (const Json& item : jsonListOf(*eps))
                if (auto e = Episode::fromJson(item, 1))
                    d.episodes[e->season].push_back(std::move(*e));
            for (auto& [season, list] : d.episodes)
                sortByEpisode(list);
        }
    }

    d.cast = info.strings("cast");
    d.director = info.str("director");
    d.genre = info.strings("genre");
    d.backdrop = backdropOf(info);
    return d;
}

// The map is ordered by key, so the numbers come out ascending and without duplicates.
std::vector<qint64> SeriesDetail::seasons() const
{
    std::vector<qint64> out;
    out.reserve(episodes.size());
    for (const auto& [season, list] : episodes)
        out.push_back(season);
    return out;
}

qsizetype SeriesDetail::episodeCount() const
{
    qsizetype n = 0;
    for (const auto& [season, list] : episodes)
        n += qsizetype(list.size());
    return n;
}

} // namespace tavrin
