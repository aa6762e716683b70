#pragma once
// The PlaylistClient of an M3U playlist link: the playlist's channels are the live list and its
// groups the live categories; no films, series or catch-up. The programme guide comes from the
// XMLTV file that the profile or the playlist names, read while it downloads (on a worker when it
// is large) and kept in memory once read. A guide that could not be read is a failure, so that a
// stored copy answers instead; it is tried again on a guide request after a back-off.

#include "core/clock.h"
#include "core/result.h"
#include "data/m3u/m3u_parser.h"
#include "data/m3u/xmltv_feed.h"
#include "data/playlist_client.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace tavrin {

class M3uClient final : public PlaylistClient {
public:
    // No input or output here; every time-out runs on clock.
    explicit M3uClient(Profile profile, Clock& clock = systemClock());
    ~M3uClient() override;
    M3uClient(const M3uClient&) = delete;
    M3uClient& operator=(const M3uClient&) = delete;

    const Profile& profile() const override;
    bool hasVod() const override { return false; }

    QCoro::Task<Result<AccountInfo>> authenticate() override;
    void applyAccountLimits(const AccountInfo&) override {}

    QCoro::Task<Result<std::vector<Category>>> categories(MediaKind kind) override;
    QCoro::Task<VoidResult> downloadList(MediaKind kind, QString file, ListProgress onProgress) override;
    QCoro::Task<Result<MovieDetail>> movieInfo(QString streamId) override;
    QCoro::Task<Result<SeriesDetail>> seriesInfo(QString seriesId) override;
    QCoro::Task<Result<ChannelGuide>> shortEpg(QString streamId) override;
    QCoro::Task<Result<ChannelGuide>> fullEpg(QString streamId) override;

    QUrl liveStreamUrl(const Channel& channel, StreamFormat format) const override;
    QUrl movieStreamUrl(const Movie& movie) const override;
    QUrl episodeStreamUrl(const Episode& episode) const override;
    QUrl timeshiftUrl(const Channel& channel, LocalDateTime start, std::chrono::milliseconds duration) const override;
    StreamHeaders streamHeaders() const override;

    void close() override;
    bool isClosed() const;

    // The playlist held, if any.
    std::shared_ptr<const M3uPlaylist> playlist() const;

    static constexpr qint64 playlistHeaderTimeoutMs = 30'000;
    static constexpr qint64 guideHeaderTimeoutMs = 60'000;
    // The whole guide transfer, however the bytes trickle in: a server that sends a byte now and
    // then must not hold every guide request for ever. A playlist instead must keep moving
    // (HttpClient::movingBytes in each movingWindowMs), and then takes as long as it needs.
    static constexpr qint64 guideDeadlineMs = 900'000;
    // A playlist is held whole to be read: no real one comes near this, and an answer that
    // grows past it fails before memory follows it.
    static constexpr qint64 playlistMaxBytes = 512LL * 1024 * 1024;
    // A playlist read at sign-in serves the list load (and a sign-in of another client of the
    // same source, such as the session's after the playlist form's) for this long.
    static constexpr qint64 freshReadMs = 300'000;
    // No bytes for this long ends a playlist or guide body as a time-out.
    static constexpr qint64 bodyGapTimeoutMs = 40'000;
    // The window of programmes kept, around the time of loading.
    static constexpr qint64 guideBeforeSecs = 21'600;
    static constexpr qint64 guideAfterSecs = 172'800;
    // After a failed guide load: the wait before the next guide request loads again, doubled by
    // every failure in a row up to the longest.
    static constexpr qint64 guideRetryFirstMs = 30'000;
    static constexpr qint64 guideRetryLongestMs = 900'000;

    // Wanted guide identity to the stream ids of the channels that carry it, in playlist order.
    using WantedChannels = QHash<QString, QStringList>;

private:
    struct State;
    std::shared_ptr<State> _s;

    static QList<std::pair<QByteArray, QByteArray>> _headers(const State& s);
    static QCoro::Task<Result<std::shared_ptr<const M3uPlaylist>>> _fetch(std::shared_ptr<State> s, ListProgress onProgress);
    static QCoro::Task<VoidResult> _write(QString file, std::shared_ptr<const M3uPlaylist> playlist);
    static std::vector<QUrl> _epgUrls(const State& s);
    static QCoro::Task<VoidResult> _ensureGuide(std::shared_ptr<State> s);
    static QCoro::Task<VoidResult> _loadGuide(std::shared_ptr<State> s);
    static QCoro::Task<Result<XmltvFeed::Outcome>> _fetchXmltv(std::shared_ptr<State> s, QUrl url, QSet<QString> wanted,
                                                               LocalDateTime from, LocalDateTime to);
    static QCoro::Task<Result<std::vector<Programme>>> _guideFor(std::shared_ptr<State> s, QString streamId);
    static QCoro::Task<Result<ChannelGuide>> _guideAnswer(std::shared_ptr<State> s, QString streamId, bool onlyNext);

    static QCoro::Task<Result<AccountInfo>> _authenticate(std::shared_ptr<State> s);
    static QCoro::Task<Result<std::vector<Category>>> _categories(std::shared_ptr<State> s, MediaKind kind);
    static QCoro::Task<VoidResult> _downloadList(std::shared_ptr<State> s, MediaKind kind, QString file,
                                                 ListProgress onProgress);
};

} // namespace tavrin
