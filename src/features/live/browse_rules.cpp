#include "features/live/browse_rules.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

const QString& idOf(const Channel& c) { return c.streamId; }
const QString& idOf(const Movie& m) { return m.streamId; }
const QString& idOf(const Series& s) { return s.seriesId; }
bool archiveOf(const Channel& c) { return c.tvArchive; }
bool archiveOf(const Movie&) { return false; }
bool archiveOf(const Series&) { return false; }
std::optional<double> ratingOf(const Channel&) { return std::nullopt; }
std::optional<double> ratingOf(const Movie& m) { return m.rating; }
std::optional<double> ratingOf(const Series& s) { return s.rating; }
const std::optional<LocalDateTime>& dateOf(const Movie& m) { return m.added; }
const std::optional<LocalDateTime>& dateOf(const Series& s) { return s.lastModified; }

// Channels: by number, those numbered 0 after all others, then by lower-cased name in plain
// character-code order.
bool channelBefore(const Channel& a, const BrowseKey& ka, const Channel& b, const BrowseKey& kb)
{
    if ((a.num == 0) != (b.num == 0))
        return b.num == 0;
    if (a.num != b.num)
        return a.num < b.num;
    return QString::compare(ka.lowerName, kb.lowerName) < 0;
}

// Films and series: dated before undated, newest first, undated by lower-cased name.
template <class T> bool vodBefore(const T& a, const BrowseKey& ka, const T& b, const BrowseKey& kb)
{
    const auto& da = dateOf(a);
    const auto& db = dateOf(b);
    if (da && db)
        return da->epochUs() > db->epochUs();
    if (da || db)
        return bool(da);
    return QString::compare(ka.lowerName, kb.lowerName) < 0;
}
bool before(const Channel& a, const BrowseKey& ka, const Channel& b, const BrowseKey& kb)
{
    return channelBefore(a, ka, b, kb);
}
bool before(const Movie& a, const BrowseKey& ka, const Movie& b, const BrowseKey& kb) { return vodBefore(a, ka, b, kb); }
bool before(const Series& a, const BrowseKey& ka, const Series& b, const BrowseKey& kb) { return vodBefore(a, ka, b, kb); }

template <class T> std::vector<BrowseKey> keysOf(const std::vector<T>& items)
{
    std::vector<BrowseKey> keys;
    keys.reserve(items.size());
    for (const T& item : items)
        keys.push_back(BrowseKey{item.name.toLower(), TitleTags::of(item.name), ChannelNaming::qualityOf(item.name)});
    // Equal items keep their catalogue order.
    std::vector<int> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return before(items[size_t(a)], keys[size_t(a)], items[size_t(b)], keys[size_t(b)]);
    });
    for (size_t r = 0; r < order.size(); ++r)
        keys[size_t(order[r])].rank = int(r);
    return keys;
}

// Puts indices into their list's order by rank: a small set is sorted, a large one placed by
// its ranks in one pass.
void sortByRank(std::vector<int>& rows, const std::vector<BrowseKey>& keys)
{
    const size_t n = keys.size();
    if (rows.size() < 2)
        return;
    if (rows.size() * 16 < n) {
        std::sort(rows.begin(), rows.end(), [&](int a, int b) { return keys[size_t(a)].rank < keys[size_t(b)].rank; });
        return;
    }
    std::vector<int> byRank(n, -1);
    for (int i : rows)
        byRank[size_t(keys[size_t(i)].rank)] = i;
    size_t out = 0;
    for (int i : byRank)
        if (i >= 0)
            rows[out++] = i;
}

// Steps shared by every list. Returns whether the result is final (a search or the recent list).
template <class T>
bool narrow(const std::vector<T>& items, const std::vector<BrowseKey>& keys, const BrowseRequest& r, std::vector<int>& out)
{
    const auto kept = [&](int i) {
        const T& item = items[size_t(i)];
        if (r.hides && r.hides(item.categoryId))
            return false;
        return r.filter.allows(keys[size_t(i)].tags, keys[size_t(i)].quality, archiveOf(item), ratingOf(item));
    };
    const QString q = r.query.trimmed().toLower();
    const int n = int(items.size());
    out.clear();
    if (!q.isEmpty()) {
        for (int i = 0; i < n; ++i)
            if (keys[size_t(i)].lowerName.contains(q) && kept(i))
                out.push_back(i);
        return true;
    }
    if (r.category == allCategoryId) {
        for (int i = 0; i < n; ++i)
            if (kept(i))
                out.push_back(i);
    } else if (r.category == favouritesCategoryId) {
        for (int i = 0; i < n; ++i)
            if (r.favourites.contains(idOf(items[size_t(i)])) && kept(i))
                out.push_back(i);
    } else {
        for (int i = 0; i < n; ++i) {
            const auto& cat = items[size_t(i)].categoryId;
            if (cat && *cat == r.category && kept(i))
                out.push_back(i);
        }
    }
    return false;
}

template <class T>
std::vector<int> visibleVod(const std::vector<T>& items, const std::vector<BrowseKey>& keys, const BrowseRequest& r)
{
    std::vector<int> out;
    if (narrow(items, keys, r, out))
        return out;
    sortByRank(out, keys);
    return out;
}

} // namespace

std::vector<BrowseKey> browseKeysOf(const std::vector<Channel>& items) { return keysOf(items); }
std::vector<BrowseKey> browseKeysOf(const std::vector<Movie>& items) { return keysOf(items); }
std::vector<BrowseKey> browseKeysOf(const std::vector<Series>& items) { return keysOf(items); }

std::vector<int> visibleChannels(const std::vector<Channel>& items, const std::vector<BrowseKey>& keys,
                                 const BrowseRequest& r)
{
    std::vector<int> out;
    if (r.query.trimmed().isEmpty() && r.category == recentCategoryId) {
        // Unfiltered and in the order last watched; the later of two channels sharing an
        // identity wins.
        QHash<QString, int> byId;
        byId.reserve(int(items.size()));
        for (int i = 0; i < int(items.size()); ++i)
            if (!r.hides || !r.hides(items[size_t(i)].categoryId))
                byId.insert(items[size_t(i)].streamId, i);
        for (const QString& id : r.recent) {
            const auto it = byId.constFind(id);
            if (it != byId.cend())
                out.push_back(*it);
        }
        return out;
    }
    narrow(items, keys, r, out);
    sortByRank(out, keys);
    return out;
}

std::vector<int> visibleMovies(const std::vector<Movie>& items, const std::vector<BrowseKey>& keys,
                               const BrowseRequest& r)
{
    return visibleVod(items, keys, r);
}

std::vector<int> visibleSeries(const std::vector<Series>& items, const std::vector<BrowseKey>& keys,
                               const BrowseRequest& r)
{
    return visibleVod(items, keys, r);
}

int posterColumns(double width)
{
    const double raw = std::floor((width - 24.0) / 170.0);
    return int(std::clamp(raw, 2.0, 10.0));
}

std::optional<double> tileProgress(const std::optional<ResumePoint>& point)
{
    if (!point || !point->isResumable())
        return std::nullopt;
    return point->fraction();
}

} // namespace tavrin
