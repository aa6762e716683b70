#pragma once
// What everything that talks to a profile's source goes through: an Xtream Codes panel
// (XtreamClient) or an M3U playlist link. One client exists per active profile; its owner closes
// it. Asynchronous operations complete on the UI thread's event loop with a Result and never
// throw for network, HTTP or parsing trouble; after close() they answer at once with
// Failures::closed(). The address operations and streamHeaders() only build values from the
// profile: they never fail, never reach the network and still work after close().

#include "core/local_date_time.h"
#include "core/result.h"
#include "data/models/account_info.h"
#include "data/models/catalog_models.h"
#include "data/models/media_kind.h"
#include "data/models/profile.h"
#include "data/models/programme.h"

#include <QMap>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tavrin {

// Header name to value, for whatever plays or downloads a stream address.
using StreamHeaders = QMap<QString, QString>;
// Bytes received so far and the declared total, when the server declared one.
using ListProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

class PlaylistClient {
public:
    virtual ~PlaylistClient() = default;

    // The profile the client was made for.
    virtual const Profile& profile() const = 0;
    // Whether the source offers films and series.
    virtual bool hasVod() const = 0;

    virtual QCoro::Task<Result<AccountInfo>> authenticate() = 0;
    // Called once, right after a successful authenticate().
    virtual void applyAccountLimits(const AccountInfo& info) = 0;

    virtual QCoro::Task<Result<std::vector<Category>>> categories(MediaKind kind) = 0;
    // Writes the complete list of one kind as a gzip-compressed JSON array to file (created or
    // emptied). On failure a partial file may stay behind for the caller to discard.
    virtual QCoro::Task<VoidResult> downloadList(MediaKind kind, QString file, ListProgress onProgress) = 0;
    virtual QCoro::Task<Result<MovieDetail>> movieInfo(QString streamId) = 0;
    virtual QCoro::Task<Result<SeriesDetail>> seriesInfo(QString seriesId) = 0;
    // Now and next.
    virtual QCoro::Task<Result<ChannelGuide>> shortEpg(QString streamId) = 0;
    // Everything the source has for the channel.
    virtual QCoro::Task<Result<ChannelGuide>> fullEpg(QString streamId) = 0;

    virtual QUrl liveStreamUrl(const Channel& channel, StreamFormat format) const = 0;
    virtual QUrl movieStreamUrl(const Movie& movie) const = 0;
    virtual QUrl episodeStreamUrl(const Episode& episode) const = 0;
    // A catch-up of the programme that starts at start and lasts duration.
    virtual QUrl timeshiftUrl(const Channel& channel, LocalDateTime start, std::chrono::milliseconds duration) const = 0;
    virtual StreamHeaders streamHeaders() const = 0;

    // Only the first call has an effect; running requests end with what the closed HTTP client
    // gives them (as a rule a network failure).
    virtual void close() = 0;
};

} // namespace tavrin
