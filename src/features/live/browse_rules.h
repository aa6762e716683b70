#pragma once
// Which items a browsing list shows, shared by the live list and the film and series grids:
// hidden categories and the filter first, then a search across every category or the chosen
// category, then each list's own order. Works on indices into the loaded list, with the keys
// (lower-cased names, title tags) worked out once per loaded list.

#include "data/models/catalog_filter.h"
#include "data/models/catalog_models.h"
#include "data/models/resume_point.h"

#include "core/result.h"
#include "core/work_pools.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavrin {

inline const QString allCategoryId = QStringLiteral("__all__");
inline const QString favouritesCategoryId = QStringLiteral("__favourites__");
inline const QString recentCategoryId = QStringLiteral("__recent__");

struct BrowseKey {
    TitleTags tags;
    ChannelQuality quality = ChannelQuality::unknown;
    // The item's place in its list's own order (channels by number and name, films and series
    // newest first), worked out once with the keys so that a rebuild compares plain integers.
    int rank = 0;
    // Index into BrowseKeys::categories; -1 without a category.
    int category = -1;
};

// The keys of one loaded list, in its order, made once per load.
struct BrowseKeys {
    std::vector<BrowseKey> items;
    // The distinct category identities of the list.
    QStringList categories;
    // Every lower-cased name, each followed by a NUL, in list order, so that a search scans one
    // block; nameStarts[i] is where item i's name begins.
    QString names;
    std::vector<int> nameStarts;
    // (hash of the identity, item) sorted by hash: finds items by their identity without a
    // table of texts (forEachItemWithId).
    std::vector<std::pair<quint32, int>> ids;
    // The languages of the names worth offering in the filter sheet (TitleTags::languagesIn).
    std::vector<std::pair<QString, int>> languages;

    size_t size() const { return items.size(); }
    const BrowseKey& operator[](size_t i) const { return items[i]; }
    QStringView lowerName(size_t i) const
    {
        return QStringView(names).mid(nameStarts[i], nameStarts[i + 1] - nameStarts[i] - 1);
    }
};

inline const QString& browseIdOf(const Channel& c) { return c.streamId; }
inline const QString& browseIdOf(const Movie& m) { return m.streamId; }
inline const QString& browseIdOf(const Series& s) { return s.seriesId; }
inline quint32 browseIdHash(QStringView id) { return quint32(qHash(id, 0)); }

// Calls f with the index of every item of this identity in the list the keys were made of.
template <class T, class F>
void forEachItemWithId(const std::vector<T>& items, const BrowseKeys& keys, QStringView id, F&& f)
{
    const quint32 h = browseIdHash(id);
    for (auto it = std::lower_bound(keys.ids.begin(), keys.ids.end(), std::pair<quint32, int>{h, -1});
         it != keys.ids.end() && it->first == h; ++it)
        if (browseIdOf(items[size_t(it->second)]) == id)
            f(it->second);
}

BrowseKeys browseKeysOf(const std::vector<Channel>& items);
BrowseKeys browseKeysOf(const std::vector<Movie>& items);
BrowseKeys browseKeysOf(const std::vector<Series>& items);

// Works out the keys of a list just loaded on a worker thread, so that a large catalogue does
// not stall the screen. The list is shared with the worker and must not change meanwhile.
template <class T> QCoro::Task<BrowseKeys> browseKeysOffThread(std::shared_ptr<const std::vector<T>> items);

class BrowseKeyCache;

// The loader of a browsing list: `load` fetches the list, then its keys are worked out off the
// user-interface thread and primed into `cache` (while `owner`, which holds it, stands) before
// the list arrives.
template <class T>
std::function<QCoro::Task<Result<std::vector<T>>>(bool)> withKeysOffThread(
    std::function<QCoro::Task<Result<std::vector<T>>>(bool)> load, QObject* owner, BrowseKeyCache* cache);

// The keys of the list a screen has loaded, worked out again only when another list is loaded.
class BrowseKeyCache {
public:
    template <class T> const BrowseKeys& of(const std::vector<T>& items)
    {
        if (items.data() != _data || items.size() != _size || _keys.size() != items.size()) {
            _keys = browseKeysOf(items);
            _data = items.data();
            _size = items.size();
            ++_madeHere;
        }
        return _keys;
    }
    // Takes the keys worked out elsewhere for exactly this list.
    template <class T> void prime(const std::vector<T>& items, BrowseKeys keys)
    {
        if (keys.size() != items.size())
            return;
        releaseOffThread(std::exchange(_keys, std::move(keys)));
        _data = items.data();
        _size = items.size();
    }
    // How often `of` had to work the keys out on its caller's thread.
    int madeHere() const { return _madeHere; }

private:
    const void* _data = nullptr;
    size_t _size = 0;
    BrowseKeys _keys;
    int _madeHere = 0;
};

template <class T>
std::function<QCoro::Task<Result<std::vector<T>>>(bool)> withKeysOffThread(
    std::function<QCoro::Task<Result<std::vector<T>>>(bool)> load, QObject* owner, BrowseKeyCache* cache)
{
    return [load, guard = QPointer<QObject>(owner), cache](bool force) -> QCoro::Task<Result<std::vector<T>>> {
        Result<std::vector<T>> loaded = co_await load(force);
        if (!loaded.isOk())
            co_return loaded;
        // The list waits here unchanged while the worker reads it.
        auto items = std::make_shared<std::vector<T>>(std::move(loaded).value());
        BrowseKeys keys = co_await browseKeysOffThread<T>(items);
        if (guard)
            cache->prime(*items, std::move(keys));
        co_return Ok{std::move(*items)};
    };
}

struct BrowseRequest {
    QString category = allCategoryId;
    QString query; // as the search field reported it
    CatalogFilter filter;
    // Whether the session hides a category of the list's kind.
    std::function<bool(const std::optional<QString>& categoryId)> hides;
    QSet<QString> favourites;
    QStringList recent; // live only: most recent first
};

std::vector<int> visibleChannels(const std::vector<Channel>& items, const BrowseKeys& keys,
                                 const BrowseRequest& request);
std::vector<int> visibleMovies(const std::vector<Movie>& items, const BrowseKeys& keys,
                               const BrowseRequest& request);
std::vector<int> visibleSeries(const std::vector<Series>& items, const BrowseKeys& keys,
                               const BrowseRequest& request);

// The poster grid's column count for the width it has.
int posterColumns(double width);
// The progress bar of a film tile: only for a point worth resuming.
std::optional<double> tileProgress(const std::optional<ResumePoint>& point);

} // namespace tavrin
