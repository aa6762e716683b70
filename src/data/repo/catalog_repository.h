#pragma once
// The active profile's catalogue: its three full lists (kept as compressed files with a compact
// copy and, once a search asked, a search index beside each), the categories and guides (small
// stamped documents), film and series details and the progress of list loads. It decides when to
// answer from what is stored, when to download (now or in the background) and what to serve when
// a download fails. It owns the playlist client and closes it in dispose().

#include "core/result.h"
#include "data/models/catalog_models.h"
#include "data/models/media_kind.h"
#include "data/models/profile.h"
#include "data/models/programme.h"
#include "data/playlist_client.h"
#include "data/repo/search_index.h"
#include "data/store/local_store.h"

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

struct CatalogLoadProgress {
    bool downloading = false;     // false while the list is being read
    qint64 received = 0;          // bytes received so far
    std::optional<qint64> total;  // the download's declared size
    int parsed = 0;               // items read so far

    // received ÷ total within 0..1 while downloading a list of known size.
    std::optional<double> fraction() const;
    // received in MiB with one decimal, for "common.downloading" with {mb}.
    QString megabytes() const;

    bool operator==(const CatalogLoadProgress&) const = default;
};

class CatalogRepository : public QObject {
    Q_OBJECT
public:
    using StaleAfter = std::optional<std::chrono::milliseconds>; // none: never stale

    CatalogRepository(std::shared_ptr<PlaylistClient> client, Profile profile, StaleAfter staleAfter,
                      std::shared_ptr<LocalStore> store, QObject* parent = nullptr);
    ~CatalogRepository() override;

    QCoro::Task<Result<std::vector<Channel>>> channels(bool forceRefresh = false);
    QCoro::Task<Result<std::vector<Movie>>> movies(bool forceRefresh = false);
    QCoro::Task<Result<std::vector<Series>>> series(bool forceRefresh = false);
    QCoro::Task<Result<std::vector<Category>>> categories(MediaKind kind, bool forceRefresh = false);
    QCoro::Task<Result<ChannelGuide>> guide(QString streamId, bool full = false, bool forceRefresh = false);
    QCoro::Task<Result<MovieDetail>> movieDetail(QString id);
    QCoro::Task<Result<SeriesDetail>> seriesDetail(QString id);

    // The opened search index of a list, built first when needed; the caller owns and closes it.
    QCoro::Task<Result<std::shared_ptr<SearchIndex<Channel>>>> channelIndex();
    QCoro::Task<Result<std::shared_ptr<SearchIndex<Movie>>>> movieIndex();
    QCoro::Task<Result<std::shared_ptr<SearchIndex<Series>>>> seriesIndex();

    // Removes the profile's lists, compact copies, indexes, categories and guides; the viewers'
    // user data stays. Fails when a file of them could not be removed.
    QCoro::Task<VoidResult> clearCache();
    // The same for any profile, with or without a repository of it. Writes of repositories made
    // before (a list moving into place, a compact copy or index being written, a stored category
    // or guide) end first or are dropped: nothing of them lands after the clearing. A repository
    // made before that goes on reading, but stores nothing any more.
    static QCoro::Task<VoidResult> clearStoredCatalogue(std::shared_ptr<LocalStore> store, QString profileId);
    // Closes the client. Work already started runs to its end, but changes no progress and logs
    // nothing more for background refreshes.
    void dispose();
    bool isDisposed() const;

    // The progress of the load of one list (live, films or series); none while none runs.
    const std::optional<CatalogLoadProgress>& progress(MediaKind kind) const;
    PlaylistClient& client() const;
    const Profile& profile() const;
    StaleAfter staleAfter() const;
    void setStaleAfter(StaleAfter value);

    struct State;

Q_SIGNALS:
    // Every new progress value of a list, none included.
    void progressChanged(tavrin::MediaKind kind);

private:
    std::shared_ptr<State> _s;
};

} // namespace tavrin
