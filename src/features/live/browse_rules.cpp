#include "features/live/browse_rules.h"

#include "core/work_pools.h"

#include <QHash>
#include <QStringMatcher>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tavrin {

namespace {

template <class T> const QString& idOf(const T& item) { return browseIdOf(item); }
bool archiveOf(const Channel& c) { return c.tvArchive; }
bool archiveOf(const Movie&) { return false; }
bool archiveOf(const Series&) { return false; }
std::optional<double> ratingOf(const Channel&) { return std::nullopt; }
std::optional<double> ratingOf(const Movie& m) { return m.rating; }
std::optional<double> ratingOf(const Series& s) { return s.rating; }
const std::optional<LocalDateTime>& dateOf(const Movie& m) { return m.added; }
const std::optional<LocalDateTime>& dateOf(const Series& s) { return s.lastModified; }

// The first part of a list's order: channels by number with those numbered 0 after all others;
// films and series dated before undated, newest first. Ties go by lower-cased name in plain
// character-code order (see keysOf).
std::pair<int, qint64> leadOf(const Channel& c) { return {c.num == 0 ? 1 : 0, c.num}; }
template <class T> std::pair<int, qint64> vodLeadOf(const T& item)
{
    const auto& date = dateOf(item);
    return date ? std::pair<int, qint64>{0, -date->epochUs()} : std::pair<int, qint64>{1, 0};
}
std::pair<int, qint64> leadOf(const Movie& m) { return vodLeadOf(m); }
std::pair<int, qint64> leadOf(const Series& s) { return vodLeadOf(s); }

// Appends the name lower-cased: a plain ASCII name in place, any other through toLower (which
// may change its length).
void appendLower(QString& names, const QString& name)
{
    const QChar* const data = name.constData();
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i)
        if (data[i].unicode() >= 0x80) {
            names += name.toLower();
            return;
        }
    const qsizetype at = names.size();
    names += name;
    QChar* out = names.data() + at;
    for (qsizetype i = 0; i < n; ++i)
        if (out[i].unicode() >= u'A' && out[i].unicode() <= u'Z')
            out[i] = QChar(char16_t(out[i].unicode() + (u'a' - u'A')));
}

template <class T> BrowseKeys keysOf(const std::vector<T>& items)
{
    BrowseKeys keys;
    const size_t n = items.size();
    keys.items.resize(n);
    keys.nameStarts.resize(n + 1);
    qsizetype length = 0;
    for (const T& item : items)
        length += item.name.size() + 1;
    keys.names.reserve(length);
    // Reading each name's tags and quality is most of the work: it runs in pieces on the list
    // pool, the calling thread taking its share.
    constexpr size_t kPiece = 8192;
    std::vector<std::pair<size_t, size_t>> pieces;
    for (size_t from = 0; from < n; from += kPiece)
        pieces.emplace_back(from, std::min(n, from + kPiece));
    QThread* const caller = QThread::currentThread();
    QtConcurrent::blockingMap(&listPool(), pieces, [&items, &keys, caller](const std::pair<size_t, size_t>& piece) {
        if (QThread::currentThread() != caller) // the pool's own threads, never the caller
            runBelowInterface(Below::launch);
        for (size_t i = piece.first; i < piece.second; ++i) {
            keys.items[i].tags = TitleTags::of(items[i].name);
            keys.items[i].quality = ChannelNaming::qualityOf(items[i].name);
        }
    });
    QHash<QString, int> categories;
    QHash<QString, int> languages;
    keys.ids.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const T& item = items[i];
        BrowseKey& k = keys.items[i];
        if (k.tags.language)
            ++languages[*k.tags.language];
        keys.ids[i] = {browseIdHash(idOf(item)), int(i)};
        if (item.categoryId) {
            auto it = categories.constFind(*item.categoryId);
            if (it == categories.cend()) {
                it = categories.insert(*item.categoryId, int(keys.categories.size()));
                keys.categories << *item.categoryId;
            }
            k.category = *it;
        }
        keys.nameStarts[i] = int(keys.names.size());
        appendLower(keys.names, item.name);
        keys.names += QChar(0);
    }
    keys.nameStarts[n] = int(keys.names.size());
    std::sort(keys.ids.begin(), keys.ids.end());
    keys.languages = TitleTags::languagesOf(languages);
    // Equal items keep their catalogue order.
    std::vector<std::pair<int, qint64>> leads(n);
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i) {
        leads[i] = leadOf(items[i]);
        order[i] = int(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (leads[size_t(a)] != leads[size_t(b)])
            return leads[size_t(a)] < leads[size_t(b)];
        // Channels of one number go by name; of films and series only the undated do (the
        // dated of one date keep their order).
        if (!std::is_same_v<T, Channel> && leads[size_t(a)].first == 0)
            return false;
        return keys.lowerName(size_t(a)).compare(keys.lowerName(size_t(b))) < 0;
    });
    for (size_t r = 0; r < n; ++r)
        keys.items[size_t(order[r])].rank = int(r);
    return keys;
}

// Puts indices into their list's order by rank: a small set is sorted, a large one placed by
// its ranks in one pass.
void sortByRank(std::vector<int>& rows, const BrowseKeys& keys)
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
// The session is asked once per category whether it hides it; the items themselves are only
// read for what the keys do not hold.
template <class T>
bool narrow(const std::vector<T>& items, const BrowseKeys& keys, const BrowseRequest& r, std::vector<int>& out)
{
    std::vector<char> hiddenCategory(size_t(keys.categories.size()), 0);
    bool hidesUncategorised = false;
    if (r.hides) {
        for (qsizetype c = 0; c < keys.categories.size(); ++c)
            hiddenCategory[size_t(c)] = r.hides(keys.categories[c]);
        hidesUncategorised = r.hides(std::nullopt);
    }
    const bool unfiltered = r.filter.isEmpty();
    const auto kept = [&](int i) {
        const BrowseKey& k = keys[size_t(i)];
        if (k.category < 0 ? hidesUncategorised : bool(hiddenCategory[size_t(k.category)]))
            return false;
        return unfiltered || r.filter.allows(k.tags, k.quality, archiveOf(items[size_t(i)]), ratingOf(items[size_t(i)]));
    };
    const QString q = r.query.trimmed().toLower();
    const int n = int(items.size());
    out.clear();
    if (!q.isEmpty()) {
        // One scan of the names block; a match moves on to the next name.
        const QStringMatcher matcher(q);
        qsizetype from = 0;
        while ((from = matcher.indexIn(keys.names, from)) >= 0) {
            const int i = int(std::upper_bound(keys.nameStarts.begin(), keys.nameStarts.end(), int(from))
                              - keys.nameStarts.begin()) - 1;
            if (from + q.size() >= keys.nameStarts[size_t(i) + 1]) {
                ++from; // runs past the name's end (a name or query holding a NUL)
                continue;
            }
            if (kept(i))
                out.push_back(i);
            from = keys.nameStarts[size_t(i) + 1];
        }
        return true;
    }
    if (r.category == allCategoryId) {
        for (int i = 0; i < n; ++i)
            if (kept(i))
                out.push_back(i);
    } else if (r.category == favouritesCategoryId) {
        // Each favourite looked up, not each item; every item of a favourite identity counts.
        for (const QString& id : r.favourites)
            forEachItemWithId(items, keys, id, [&](int i) {
                if (kept(i))
                    out.push_back(i);
            });
        std::sort(out.begin(), out.end());
    } else {
        const int wanted = int(keys.categories.indexOf(r.category));
        if (wanted >= 0)
            for (int i = 0; i < n; ++i)
                if (keys[size_t(i)].category == wanted && kept(i))
                    out.push_back(i);
    }
    return false;
}

template <class T>
std::vector<int> visibleVod(const std::vector<T>& items, const BrowseKeys& keys, const BrowseRequest& r)
{
    std::vector<int> out;
    if (narrow(items, keys, r, out))
        return out;
    sortByRank(out, keys);
    return out;
}

} // namespace

// On the list pool: the keys are the last step before a list's first rows.
template <class T> QCoro::Task<BrowseKeys> browseKeysOffThread(std::shared_ptr<const std::vector<T>> items)
{
    return runOn(listPool(), [items] { return browseKeysOf(*items); });
}

template QCoro::Task<BrowseKeys> browseKeysOffThread(std::shared_ptr<const std::vector<Channel>>);
template QCoro::Task<BrowseKeys> browseKeysOffThread(std::shared_ptr<const std::vector<Movie>>);
template QCoro::Task<BrowseKeys> browseKeysOffThread(std::shared_ptr<const std::vector<Series>>);

BrowseKeys browseKeysOf(const std::vector<Channel>& items) { return keysOf(items); }
BrowseKeys browseKeysOf(const std::vector<Movie>& items) { return keysOf(items); }
BrowseKeys browseKeysOf(const std::vector<Series>& items) { return keysOf(items); }

std::vector<int> visibleChannels(const std::vector<Channel>& items, const BrowseKeys& keys,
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

std::vector<int> visibleMovies(const std::vector<Movie>& items, const BrowseKeys& keys,
                               const BrowseRequest& r)
{
    return visibleVod(items, keys, r);
}

std::vector<int> visibleSeries(const std::vector<Series>& items, const BrowseKeys& keys,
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
