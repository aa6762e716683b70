#pragma once
// The PlaylistClient of an Xtream Codes panel. Every API call goes one way: the address rules,
// fixed request headers, a gate that bounds how many requests run at once (the account's
// connection allowance, never above 4), up to three attempts with growing pauses, and one mapping
// of HTTP outcomes and transport errors to failures. Full lists are streamed into a gzip file.

#include "core/clock.h"
#include "core/result.h"
#include "data/playlist_client.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <boost/json.hpp>
#include <memory>
#include <utility>

namespace tavrin {

class XtreamClient final : public PlaylistClient {
public:
    // No input or output here; every delay and time-out runs on clock.
    explicit XtreamClient(Profile profile, Clock& clock = systemClock());
    ~XtreamClient() override;
    XtreamClient(const XtreamClient&) = delete;
    XtreamClient& operator=(const XtreamClient&) = delete;

    const Profile& profile() const override;
    bool hasVod() const override { return true; }

    QCoro::Task<Result<AccountInfo>> authenticate() override;
    void applyAccountLimits(const AccountInfo& info) override;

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

    // The gate, as the session and tests see it.
    int limit() const;
    int running() const;
    int waiting() const;
    bool isClosed() const;

    // The request's own parameters, in order ("action" first).
    using Query = QList<std::pair<QString, QString>>;
    static constexpr qint64 defaultTimeoutMs = 25'000;
    // The sign-in's attempts: each, and all of them with their pauses, however the bytes trickle in.
    static constexpr qint64 signInTimeoutMs = 15'000;
    static constexpr qint64 signInDeadlineMs = 30'000;
    // An API answer is held whole and decoded: none comes near this (a series' details are a few
    // megabytes), and one that grows past it fails before memory follows it.
    static constexpr qint64 maxAnswerBytes = 64LL * 1024 * 1024;

private:
    // Shared with every running request, so that a request may outlive the client object.
    struct State;
    struct Turn;
    std::shared_ptr<State> _s;

    static QUrl _origin(const State& s);
    static QStringList _basePathSegments(const State& s);
    static QUrl _apiUri(const State& s, const Query& query);
    static QUrl _address(const State& s, const QStringList& segments);
    static QList<std::pair<QByteArray, QByteArray>> _headers(const State& s);
    static QString _describe(const State& s, const Query& query);
    static QCoro::Task<void> _acquire(std::shared_ptr<State> s);
    static void _release(State& s);
    // deadlineMs bounds every attempt and pause together, from the call on; 0: only the attempts' own.
    static QCoro::Task<Result<boost::json::value>> _getJson(std::shared_ptr<State> s, Query query,
                                                            qint64 timeoutMs = defaultTimeoutMs, qint64 deadlineMs = 0);
    static QCoro::Task<Result<boost::json::value>> _attempt(std::shared_ptr<State> s, Query query, qint64 timeoutMs,
                                                            QString label);

    static QCoro::Task<Result<AccountInfo>> _authenticate(std::shared_ptr<State> s);
    static QCoro::Task<Result<std::vector<Category>>> _categories(std::shared_ptr<State> s, MediaKind kind);
    static QCoro::Task<VoidResult> _downloadList(std::shared_ptr<State> s, MediaKind kind, QString file,
                                                 ListProgress onProgress);
    static QCoro::Task<Result<MovieDetail>> _movieInfo(std::shared_ptr<State> s, QString streamId);
    static QCoro::Task<Result<SeriesDetail>> _seriesInfo(std::shared_ptr<State> s, QString seriesId);
    static QCoro::Task<Result<ChannelGuide>> _guide(std::shared_ptr<State> s, Query query, QString streamId);
};

} // namespace tavrin
