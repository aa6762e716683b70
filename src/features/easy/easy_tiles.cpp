/*
 * Pure functions that choose the tiles and the channels to switch through, working only on what
 * the caller passes in. Search length picks between two views in easyTiles(): the browsing view,
 * whose favourites and watching items the caller has already filtered, and the search view, which
 * filters the loaded lists itself. easySwitching() later maps tiles back to loaded channels by id.
 */
#include "features/easy/easy_tiles.h"

#include <QHash>
#include <QSet>

namespace tavrin {

MediaSnapshot snapshotOfChannel(const Channel& c)
{
    return MediaSnapshot{.id = c.streamId, .kind = MediaKind::live, .title = c.name, .poster = c.streamIcon};
}

MediaSnapshot snapshotOfMovie(const Movie& m)
{
    return MediaSnapshot{.id = m.streamId, .kind = MediaKind::movie, .title = m.name, .poster = m.streamIcon};
}

MediaSnapshot snapshotOfSeries(const Series& s)
{
    return MediaSnapshot{.id = s.seriesId, .kind = MediaKind::series, .title = s.name, .poster = s.cover};
}

namespace {

template <class T, class Name, class Make>
void take(std::vector<MediaSnapshot>& out, const std::vector<T>* items, MediaKind kind, const EasyInputs& in, Name name,
          Make make)
{
    // A null list is one not loaded yet; it adds nothing and the other kinds are still searched.
    if (!items)
        return;
    const QString needle = in.search.toLower();
    int kept = 0;
    for (const T& item : *items) {
        // The limit counts matches, not items looked at: with 100 matching channels the first 40
        // in list order are taken, and films then start again from zero.
        if (kept >= easySearchLimit)
            break;
        // Hidden items are dropped before the name test, so they neither show nor use up the
        // limit.
        if (in.hides && in.hides(kind, item.categoryId))
            continue;
        if (name(item).toLower().contains(needle)) {
            out.push_back(make(item));
            ++kept;
        }
    }
}

} // namespace

std::vector<MediaSnapshot> easyTiles(const EasyInputs& in)
{
    std::vector<MediaSnapshot> out;
    if (in.search.size() < easyMinSearch) {
        if (!in.favourites.isEmpty())
            return {in.favourites.begin(), in.favourites.end()};
        // Keys of the watching tiles, so that a channel watched recently is not listed a second
        // time below. The key includes the kind, because ids alone may coincide between a film and
        // a channel.
        QSet<QString> shown;
        for (const MediaSnapshot& s : in.watching) {
            out.push_back(s);
            shown.insert(s.lookupKey());
        }
        if (in.channels)
            for (const Channel& c : *in.channels) {
                if (in.hides && in.hides(MediaKind::live, c.categoryId))
                    continue;
                if (!shown.contains(MediaSnapshot::keyFor(MediaKind::live, c.streamId)))
                    out.push_back(snapshotOfChannel(c));
            }
        return out;
    }
    take(out, in.channels, MediaKind::live, in, [](const Channel& c) { return c.name; }, snapshotOfChannel);
    take(out, in.movies, MediaKind::movie, in, [](const Movie& m) { return m.name; }, snapshotOfMovie);
    take(out, in.series, MediaKind::series, in, [](const Series& s) { return s.name; }, snapshotOfSeries);
    return out;
}

std::optional<EasySwitching> easySwitching(const MediaSnapshot& chosen, const std::vector<MediaSnapshot>& tiles,
                                           const std::vector<Channel>& channels)
{
    if (chosen.kind != MediaKind::live)
        return std::nullopt;
    // The first loaded channel of each identity, found by hash: the tiles may be every channel
    // of a list of 200,000.
    QHash<QString, const Channel*> byId;
    byId.reserve(qsizetype(channels.size()));
    // Walking backwards makes the earliest duplicate win, since insert() overwrites: for ids A, B,
    // A the entry for A is set from index 2 and then replaced from index 0.
    for (auto c = channels.rbegin(); c != channels.rend(); ++c)
        byId.insert(c->streamId, &*c);
    const Channel* own = byId.value(chosen.id);
    if (!own)
        return std::nullopt;
    EasySwitching out;
    // Tiles without a loaded channel are skipped, so positions here can differ from tile indexes.
    for (const MediaSnapshot& t : tiles)
        if (t.kind == MediaKind::live)
            if (const Channel* c = byId.value(t.id))
                out.channels.push_back(*c);
    // Given tiles film, A, B with B chosen, the channels are A, B and the position is 1. The first
    // match wins if a channel is on screen twice.
    for (size_t i = 0; i < out.channels.size(); ++i)
        if (out.channels[i].streamId == own->streamId) {
            out.position = int(i);
            break;
        }
    return out;
}

} // namespace tavrin
