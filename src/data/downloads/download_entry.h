#pragma once
// One film or episode queued for offline playback, with the state of its transfer. Entries are
// fixed once made; changes make copies. Every way of making one checks the stream identity and
// the extension, so the file name built from them can never leave the downloads folder.

#include "core/clock.h"
#include "core/local_date_time.h"
#include "data/models/catalog_models.h"
#include "data/models/media_kind.h"

#include <QString>
#include <boost/json.hpp>
#include <optional>

namespace tavrin {

// Declaration order is part of the type; stored by name.
enum class DownloadState { queued, downloading, paused, done, failed };
// Why a transfer failed. Declaration order is part of the type; stored by name.
enum class DownloadProblem { network, refused, noSpace, storage };

QString downloadStateName(DownloadState state);
std::optional<DownloadState> downloadStateFromName(const QString& name);
QString downloadProblemName(DownloadProblem problem);
std::optional<DownloadProblem> downloadProblemFromName(const QString& name);

class DownloadEntry {
public:
    // The fields that copyWith may change; the clear flags win over a given value.
    struct Change {
        std::optional<DownloadState> state{};
        std::optional<qint64> received{};
        std::optional<qint64> total{};
        std::optional<DownloadProblem> problem{};
        bool clearTotal = false;
        bool clearProblem = false;
    };

    // Nothing when the film's stream identity is not safe for a file name.
    static std::optional<DownloadEntry> forMovie(const Movie& movie, std::optional<qint64> durationSeconds,
                                                 const Clock& clock = systemClock());
    static std::optional<DownloadEntry> forEpisode(const Episode& episode, const Series& series,
                                                   const Clock& clock = systemClock());
    static std::optional<DownloadEntry> fromJson(const boost::json::object& object, const Clock& clock = systemClock());
    static std::optional<DownloadEntry> fromJson(const boost::json::value& value, const Clock& clock = systemClock());
    boost::json::object toJson() const;

    DownloadEntry copyWith(const Change& change) const;

    const QString& id() const { return _id; }
    MediaKind kind() const { return _kind; }
    const QString& streamId() const { return _streamId; }
    const QString& ext() const { return _ext; }
    const QString& title() const { return _title; }
    const std::optional<QString>& subtitle() const { return _subtitle; }
    const std::optional<QString>& artwork() const { return _artwork; }
    const std::optional<QString>& category() const { return _category; }
    const std::optional<QString>& series() const { return _series; }
    std::optional<qint64> duration() const { return _duration; }
    DownloadState state() const { return _state; }
    qint64 received() const { return _received; }
    std::optional<qint64> total() const { return _total; }
    std::optional<DownloadProblem> problem() const { return _problem; }
    const LocalDateTime& added() const { return _added; }

    bool isMovie() const { return _kind == MediaKind::movie; }
    // The stream identity, "." and the extension.
    QString fileName() const { return _streamId + QLatin1Char('.') + _ext; }
    // received / total clamped to 0..1; nothing while the total is unknown.
    std::optional<double> fraction() const;

    // "^[A-Za-z0-9_-]{1,64}$": nothing that could name another folder.
    static bool isSafeStreamId(const QString& streamId);
    // Trimmed and lower-cased; "mp4" unless 1 to 8 letters or digits remain.
    static QString normaliseExt(const std::optional<QString>& ext);

    bool operator==(const DownloadEntry&) const = default;

private:
    DownloadEntry() = default;

    QString _id;
    MediaKind _kind = MediaKind::movie;
    QString _streamId;
    QString _ext;
    QString _title;
    std::optional<QString> _subtitle;
    std::optional<QString> _artwork;
    std::optional<QString> _category;
    std::optional<QString> _series;
    std::optional<qint64> _duration;
    DownloadState _state = DownloadState::queued;
    qint64 _received = 0;
    std::optional<qint64> _total;
    std::optional<DownloadProblem> _problem;
    LocalDateTime _added;
};

// 512 B, 2 KB, 1.5 GB, 12 GB: one decimal only for GB and TB below 10.
QString formatBytes(qint64 bytes);

} // namespace tavrin
