/*
 * Answers category, list and guide calls with one GET to the panel each, and the remaining
 * PlaylistClient calls with fixed failures or empty values. The requests all pass through _api,
 * which turns a closed client, a failed transfer or a status other than 200 into a failure that
 * the callers hand on. Categories and guides are decoded element by element and unreadable
 * elements are skipped, while a list goes to its file without being parsed. Once close() has set
 * the shared flag, new requests are refused before they reach the network.
 */
#pragma once
// A small real PlaylistClient for the repository's tests: plain HTTP to the loopback test panel,
// lists written gzip-compressed as the interface asks.

#include "core/gzip.h"
#include "core/json.h"
#include "data/http_client.h"
#include "data/models/account_info.h"
#include "data/models/catalog_models.h"
#include "data/models/profile.h"
#include "data/models/programme.h"
#include "data/playlist_client.h"

#include <QFile>
#include <QUrlQuery>

namespace tavrin::test {

class PanelClient final : public PlaylistClient {
public:
    PanelClient(Profile profile, Clock& clock) : _profile(std::move(profile)), _http(clock) {}

    const Profile& profile() const override { return _profile; }
    bool hasVod() const override { return true; }
    // Fails without sending a request, so this client cannot be used to test a login.
    QCoro::Task<Result<AccountInfo>> authenticate() override { co_return Err{Failures::unknown()}; }
    void applyAccountLimits(const AccountInfo&) override {}

    QCoro::Task<Result<std::vector<Category>>> categories(MediaKind kind) override
    {
        const char* action = kind == MediaKind::live ? "get_live_categories"
            : kind == MediaKind::movie                ? "get_vod_categories"
                                                      : "get_series_categories";
        // The task is kept in this coroutine's frame while it is awaited, and _api takes its
        // strings by value, so it holds no reference to the temporary passed here.
        auto asking = _api(QString::fromLatin1(action));
        Result<QByteArray> body = co_await std::move(asking);
        if (body.isErr())
            co_return Err{body.failure()};
        std::vector<Category> out;
        // A body that is no JSON gives an empty list and not a failure.
        if (auto json = tryDecodeJson(std::string_view(body.value().constData(), size_t(body.value().size()))))
            for (const Json& item : jsonListOf(*json))
                if (auto c = Category::fromJson(item, kind))
                    out.push_back(std::move(*c));
        co_return Ok{std::move(out)};
    }

    // The path and the callback are taken by value because they are needed after the request has
    // suspended this coroutine.
    QCoro::Task<VoidResult> downloadList(MediaKind kind, QString file, ListProgress onProgress) override
    {
        const char* action = kind == MediaKind::live ? "get_live_streams" : kind == MediaKind::movie ? "get_vod_streams" : "get_series";
        auto asking = _api(QString::fromLatin1(action));
        Result<QByteArray> body = co_await std::move(asking);
        if (body.isErr())
            co_return Err{body.failure()};
        QFile out(file);
        // The write is tried only if the file could be opened, and errorString() describes
        // whichever of the two failed.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(gzipCompress(body.value())) < 0)
            co_return Err{Failures::storage(out.errorString())};
        // Closed before the progress call, so that buffered bytes are written out by then.
        out.close();
        // Reports once, at the end, with the uncompressed size as both numbers.
        if (onProgress)
            onProgress(body.value().size(), body.value().size());
        co_return ok();
    }

    QCoro::Task<Result<MovieDetail>> movieInfo(QString) override { co_return Err{Failures::notFound(QStringLiteral("That film"))}; }
    QCoro::Task<Result<SeriesDetail>> seriesInfo(QString) override { co_return Err{Failures::notFound(QStringLiteral("That series"))}; }
    QCoro::Task<Result<ChannelGuide>> shortEpg(QString streamId) override
    {
        auto asking = _guide(streamId);
        auto result = co_await std::move(asking);
        co_return result;
    }
    // Sends the same request as shortEpg, so both give the same programmes.
    QCoro::Task<Result<ChannelGuide>> fullEpg(QString streamId) override
    {
        auto asking = _guide(streamId);
        auto result = co_await std::move(asking);
        co_return result;
    }

    QUrl liveStreamUrl(const Channel&, StreamFormat) const override { return {}; }
    QUrl movieStreamUrl(const Movie&) const override { return {}; }
    QUrl episodeStreamUrl(const Episode&) const override { return {}; }
    QUrl timeshiftUrl(const Channel&, LocalDateTime, std::chrono::milliseconds) const override { return {}; }
    StreamHeaders streamHeaders() const override { return {}; }

    void close() override
    {
        _closed = true;
        _http.close();
    }
    bool isClosed() const { return _closed; }

private:
    // The id is used again after the await, to build each programme, so it is held by value. A
    // body that cannot be decoded gives an empty guide.
    QCoro::Task<Result<ChannelGuide>> _guide(QString streamId)
    {
        auto asking = _api(QStringLiteral("get_short_epg"), streamId);
        Result<QByteArray> body = co_await std::move(asking);
        if (body.isErr())
            co_return Err{body.failure()};
        std::vector<Programme> programmes;
        if (auto json = tryDecodeJson(std::string_view(body.value().constData(), size_t(body.value().size()))))
            for (const Json& item : Json(*json).objects("epg_listings"))
                if (auto p = Programme::fromJson(item, streamId))
                    programmes.push_back(std::move(*p));
        co_return Ok{ChannelGuide(std::move(programmes))};
    }

    QCoro::Task<Result<QByteArray>> _api(QString action, QString streamId = QString())
    {
        // Checked only on entry: for a close() during a transfer, the outcome is whatever _http
        // returns.
        if (_closed)
            co_return Err{Failures::closed()};
        QUrl url = _profile.baseUrl;
        // Replaces any path in the profile's base URL and keeps its host and port.
        url.setPath(QStringLiteral("/player_api.php"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("username"), _profile.username);
        q.addQueryItem(QStringLiteral("password"), _profile.password);
        q.addQueryItem(QStringLiteral("action"), action);
        // Only the guide passes an id; the other requests go without this parameter.
        if (!streamId.isEmpty())
            q.addQueryItem(QStringLiteral("stream_id"), streamId);
        url.setQuery(q);
        HttpRequest request;
        request.url = url;
        auto getting = _http.get(request);
        Result<HttpResponse> response = co_await std::move(getting);
        if (response.isErr())
            co_return Err{response.failure()};
        if (response.value().status != 200)
            co_return Err{Failures::server(response.value().status)};
        co_return Ok{response.value().body};
    }

    Profile _profile;
    HttpClient _http;
    bool _closed = false;
};

} // namespace tavrin::test
