#pragma once
// The catalogue of a source: categories, live channels, films, series and episodes. Read from
// panel answers and the per-profile caches; a record without its identity or name reads as
// nothing, everything else falls back to a default.

#include <QMetaType>
#include "core/json.h"
#include "core/local_date_time.h"
#include "data/models/media_kind.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <boost/json.hpp>
#include <map>
#include <optional>
#include <vector>

namespace tavrin {

struct Category {
    QString categoryId{};
    QString categoryName{};
    MediaKind kind = MediaKind::live;
    std::optional<QString> parentId{};

    // The kind is not in the record: the document it sits in tells it.
    static std::optional<Category> fromJson(const Json& json, MediaKind kind);
    static std::optional<Category> fromJson(const boost::json::value& value, MediaKind kind);
    boost::json::object toJson() const;

    bool operator==(const Category&) const = default;
};

struct Channel {
    QString streamId{};
    QString name{};
    qint64 num = 0;
    std::optional<QString> categoryId{};
    std::optional<QString> streamIcon{};
    std::optional<QString> epgChannelId{};
    bool tvArchive = false;
    qint64 tvArchiveDuration = 0; // days
    std::optional<LocalDateTime> added{};
    // M3U channels only: the stream address as the playlist wrote it (a network address, see
    // isStreamAddress), read as an address when it is played.
    std::optional<QString> url{};
    // M3U channels only: the request headers the playlist gave the address (after its "|").
    std::optional<QString> userAgent{};
    std::optional<QString> referer{};

    static std::optional<Channel> fromJson(const Json& json);
    static std::optional<Channel> fromJson(const boost::json::value& value);
    boost::json::object toJson() const;

    bool operator==(const Channel&) const = default;
};

struct Movie {
    QString streamId{};
    QString name{};
    std::optional<QString> categoryId{};
    std::optional<QString> streamIcon{};
    std::optional<double> rating{}; // 0..10
    std::optional<QString> containerExtension{};
    std::optional<LocalDateTime> added{};

    static std::optional<Movie> fromJson(const Json& json);
    static std::optional<Movie> fromJson(const boost::json::value& value);
    boost::json::object toJson() const;
    // Appends serializeJson(toJson()), without building the object.
    void appendJsonText(std::string& out) const;

    bool operator==(const Movie&) const = default;
};

struct MovieDetail {
    Movie movie{};
    std::optional<QString> plot{};
    QStringList cast{};
    std::optional<QString> director{};
    QStringList genre{};
    std::optional<LocalDateTime> releaseDate{};
    std::optional<qint64> durationSeconds{};
    std::optional<QString> backdrop{};

    // The film-information answer: "info" with "movie_data" laid over it.
    static std::optional<MovieDetail> fromJson(const Json& answer);
    static std::optional<MovieDetail> fromJson(const boost::json::value& answer);

    bool operator==(const MovieDetail&) const = default;
};

struct Series {
    QString seriesId{};
    QString name{};
    std::optional<QString> categoryId{};
    std::optional<QString> cover{};
    std::optional<double> rating{};
    std::optional<QString> plot{}; // detail form only
    std::optional<LocalDateTime> lastModified{};

    // The list form never reads "plot".
    static std::optional<Series> fromListJson(const Json& json);
    static std::optional<Series> fromListJson(const boost::json::value& value);
    static std::optional<Series> fromJson(const Json& json);
    static std::optional<Series> fromJson(const boost::json::value& value);
    boost::json::object toJson() const;

    bool operator==(const Series&) const = default;
};

struct Episode {
    QString id{};
    QString title{};
    qint64 season = 0;
    qint64 episodeNum = 0;
    std::optional<QString> containerExtension{};
    std::optional<QString> plot{};
    std::optional<qint64> durationSeconds{};
    std::optional<QString> image{};

    static std::optional<Episode> fromJson(const Json& item, qint64 season);
    static std::optional<Episode> fromJson(const boost::json::value& item, qint64 season);
    // "S01E05"
    QString label() const;

    bool operator==(const Episode&) const = default;
};

struct SeriesDetail {
    Series series{};
    // Season number to that season's episodes, sorted by episode number; no empty season.
    std::map<qint64, std::vector<Episode>> episodes{};
    QStringList cast{};
    std::optional<QString> director{};
    QStringList genre{};
    std::optional<QString> backdrop{};

    // Always a value: a series without a readable name still gets one.
    static SeriesDetail fromJson(const Json& answer, const QString& seriesId);
    static SeriesDetail fromJson(const boost::json::value& answer, const QString& seriesId);

    std::vector<qint64> seasons() const;
    qsizetype episodeCount() const;

    bool operator==(const SeriesDetail&) const = default;
};

} // namespace tavrin

// Detail pages are opened with these in a QVariant.
Q_DECLARE_METATYPE(tavrin::Movie)
Q_DECLARE_METATYPE(tavrin::Series)
