/*
 * Maps list rows to channels through a vector of indices into a list owned elsewhere, with a
 * parallel vector of favourite states. setRows() replaces all of it together, while
 * updateFavourites() and updateNow() only announce changed roles. The base class decides how many
 * rows the views have so far, so rowCount() can be smaller than the full set held here.
 */
#include "features/live/channel_list_model.h"

#include "core/clock.h"
#include "core/local_date_time.h"
#include "features/epg/epg_controller.h"

namespace tavrin {

ChannelListModel::ChannelListModel(const EpgController* epg, const Clock& clock, QObject* parent)
    : ArrivingListModel({.piece = piece, .screenful = screenful, .whole = piece}, parent), _epg(epg), _clock(clock)
{
}

const Channel* ChannelListModel::channelAt(int row) const
{
    if (!_items || row < 0 || row >= rowCount())
        return nullptr;
    // Two steps: with _rows {4, 9}, row 1 is item 9 of the loaded list.
    return &(*_items)[size_t(_rows[size_t(row)])];
}

std::vector<Channel> ChannelListModel::channels() const
{
    std::vector<Channel> out;
    out.reserve(_rows.size());
    // Without a list _rows is empty, so _items is not dereferenced.
    for (int i : _rows)
        out.push_back((*_items)[size_t(i)]);
    return out;
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Channel& c = *channelAt(index.row());
    switch (role) {
    case StreamIdRole: return c.streamId;
    case NumberRole: return c.num >= 1 ? QString::number(c.num) : QString();
    case Qt::DisplayRole:
    case NameRole: return c.name;
    case LogoRole: return c.streamIcon.value_or(QString());
    case ArchiveRole: return c.tvArchive;
    case FavouriteRole: return bool(_favourite[size_t(index.row())]);
    case HasNowRole:
    case NowTitleRole:
    case NowProgressRole: {
        // Asked on each read and not stored, which is why updateNow() has only to announce the
        // roles.
        const auto now = _epg ? _epg->nowOn(c.streamId) : std::nullopt;
        if (role == HasNowRole)
            return now.has_value();
        if (!now)
            return {};
        if (role == NowTitleRole)
            return now->title;
        return now->progress(_clock);
    }
    default: return {};
    }
}

QHash<int, QByteArray> ChannelListModel::roleNames() const
{
    return {{StreamIdRole, "streamId"}, {NumberRole, "number"},       {NameRole, "name"},
            {LogoRole, "logo"},         {ArchiveRole, "archive"},     {FavouriteRole, "favourite"},
            {HasNowRole, "hasNow"},     {NowTitleRole, "nowTitle"},   {NowProgressRole, "nowProgress"}};
}

void ChannelListModel::setRows(const std::vector<Channel>* items, std::vector<int> rows, const QSet<QString>& favourites)
{
    replaceRows([&] {
        _items = items;
        _rows = std::move(rows);
        // Indices mean nothing without their list; clearing them lets other methods go through
        // _rows without testing _items.
        if (!_items)
            _rows.clear();
        _favourite.assign(_rows.size(), 0);
        for (size_t i = 0; i < _rows.size(); ++i)
            _favourite[i] = favourites.contains((*_items)[size_t(_rows[i])].streamId);
        // Returns the size of the full set, not of the first piece.
        return int(_rows.size());
    });
}

void ChannelListModel::updateFavourites(const QSet<QString>& favourites)
{
    // Every row takes the new state, those still to arrive too.
    std::vector<char> changed;
    for (size_t i = 0; i < _rows.size(); ++i) {
        const char now = favourites.contains((*_items)[size_t(_rows[i])].streamId);
        if (now != _favourite[i]) {
            // Allocated at the first difference, so an unchanged set announces nothing. If only
            // row 3 of five flips, this becomes 0, 0, 0, 1, 0.
            if (changed.empty())
                changed.assign(_rows.size(), 0);
            changed[i] = 1;
            _favourite[i] = now;
        }
    }
    if (!changed.empty())
        announceChanged([&](int r) { return bool(changed[size_t(r)]); }, {FavouriteRole});
}

void ChannelListModel::updateNow()
{
    // Naming just these roles spares views from reading names and logos again.
    announceAll({HasNowRole, NowTitleRole, NowProgressRole});
}

} // namespace tavrin
