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

template <class T> std::vector<BrowseKey> keysOf(const std::vector<T>& items)
{
    std::vector<BrowseKey> keys;
    keys.reserve(items.size());
    for (const T& item : items)
        keys.push_back(BrowseKey{item.name.toLower(), TitleTags::of(item.name), ChannelNaming::qualityOf(item.name)});
    return keys;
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
    std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
        const auto& da = dateOf(items[size_t(a)]);
        const auto& db = dateOf(items[size_t(b)]);
        if (da && db)
            return da->epochUs() > db->epochUs();
        if (da || db)
            return bool(da);
        return keys[size_t(a)].lowerName < keys[size_t(b)].lowerName;
    });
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
    std::sort(out.begin(), out.end(), [&](int a, int b) {
        const qint64 na = items[size_t(a)].num;
        const qint64 nb = items[size_t(b)].num;
        if ((na == 0) != (nb == 0))
            return nb == 0;
        if (na != nb)
            return na < nb;
        const int byName = QString::compare(keys[size_t(a)].lowerName, keys[size_t(b)].lowerName);
        return byName != 0 ? byName < 0 : a < b;
    });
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
