#include "features/live/channel_list_model.h"

#include "core/clock.h"
#include "core/local_date_time.h"
#include "features/epg/epg_controller.h"

namespace tavrin {

ChannelListModel::ChannelListModel(const EpgController* epg, const Clock& clock, QObject* parent)
    : QAbstractListModel(parent), _epg(epg), _clock(clock)
{
}

int ChannelListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

const Channel* ChannelListModel::channelAt(int row) const
{
    if (!_items || row < 0 || row >= int(_rows.size()))
        return nullptr;
    return &(*_items)[size_t(_rows[size_t(row)])];
}

std::vector<Channel> ChannelListModel::channels() const
{
    std::vector<Channel> out;
    out.reserve(_rows.size());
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
    const bool countChanges = rows.size() != _rows.size();
    beginResetModel();
    _items = items;
    _rows = std::move(rows);
    if (!_items)
        _rows.clear();
    _favourite.assign(_rows.size(), 0);
    for (size_t i = 0; i < _rows.size(); ++i)
        _favourite[i] = favourites.contains((*_items)[size_t(_rows[i])].streamId);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void ChannelListModel::updateFavourites(const QSet<QString>& favourites)
{
    int first = -1;
    for (int i = 0; i <= int(_rows.size()); ++i) {
        bool differs = false;
        if (i < int(_rows.size())) {
            const bool now = favourites.contains((*_items)[size_t(_rows[size_t(i)])].streamId);
            differs = now != bool(_favourite[size_t(i)]);
            _favourite[size_t(i)] = now;
        }
        if (differs && first < 0)
            first = i;
        if (!differs && first >= 0) {
            Q_EMIT dataChanged(index(first), index(i - 1), {FavouriteRole});
            first = -1;
        }
    }
}

void ChannelListModel::updateNow()
{
    if (!_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1), {HasNowRole, NowTitleRole, NowProgressRole});
}

} // namespace tavrin
