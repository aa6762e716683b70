/*
 * Serves a flat list of remembered items to a view and turns each new list into the row changes
 * that lead to it. Rows are matched by their lookup key, not by their content, so an item whose
 * title or progress changed keeps its row. Changes to the stored rows are paired with the model
 * signals that announce them, which keeps an attached view in step.
 */
#include "features/home/snapshot_row_model.h"

#include <algorithm>

namespace tavrin {

int SnapshotRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_items.size()); }

QVariant SnapshotRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(_items.size()))
        return {};
    const SnapshotRowItem& item = _items[size_t(index.row())];
    const MediaSnapshot& s = item.snapshot;
    switch (role) {
    case KeyRole:
        return s.lookupKey();
    case IdRole:
        return s.id;
    case KindRole:
        return enumName(s.kind);
    case Qt::DisplayRole:
    case TitleRole:
        return s.title;
    case SubtitleRole:
        return s.subtitle.value_or(QString());
    case PosterRole:
        return s.poster.value_or(QString());
    // Known progress is held within 0 to 1, so 1.2 is given as 1.0, and a known 0 stays distinct
    // from none.
    case ProgressRole:
        // -1: no progress bar.
        return item.progress ? std::clamp(*item.progress, 0.0, 1.0) : -1.0;
    default:
        return {};
    }
}

QHash<int, QByteArray> SnapshotRowModel::roleNames() const
{
    return {{KeyRole, "key"},       {IdRole, "id"},         {KindRole, "kind"},        {TitleRole, "title"},
            {SubtitleRole, "subtitle"}, {PosterRole, "poster"}, {ProgressRole, "progress"}};
}

// Before step i, rows 0 to i-1 already equal the new list. Going from A B C to C A D: C moves from
// row 2 to row 0, giving C A B; A matches; D is not found and is inserted at row 2, giving C A D
// B; the leftover B is then removed.
void SnapshotRowModel::setItems(std::vector<SnapshotRowItem> next)
{
    const int before = count();
    auto keyOf = [](const SnapshotRowItem& i) { return i.snapshot.lookupKey(); };
    for (size_t i = 0; i < next.size(); ++i) {
        const QString key = keyOf(next[i]);
        if (i < _items.size() && keyOf(_items[i]) == key) {
            if (!(_items[i] == next[i])) {
                _items[i] = next[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        // Rows before i are settled and row i did not match, so the search starts just after it. A
        // found row therefore always moves upwards.
        size_t found = i + 1;
        while (found < _items.size() && keyOf(_items[found]) != key)
            ++found;
        if (found < _items.size()) {
            beginMoveRows({}, int(found), int(found), {}, int(i));
            SnapshotRowItem moved = std::move(_items[found]);
            _items.erase(_items.begin() + qsizetype(found));
            _items.insert(_items.begin() + qsizetype(i), std::move(moved));
            endMoveRows();
            if (!(_items[i] == next[i])) {
                _items[i] = next[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        } else {
            beginInsertRows({}, int(i), int(i));
            _items.insert(_items.begin() + qsizetype(i), next[i]);
            endInsertRows();
        }
    }
    if (_items.size() > next.size()) {
        beginRemoveRows({}, int(next.size()), int(_items.size()) - 1);
        _items.resize(next.size());
        endRemoveRows();
    }
    // Compares only the totals: a reordering, or a replacement that ends at the same size, sends
    // nothing here.
    if (before != count())
        Q_EMIT countChanged();
}

std::optional<MediaSnapshot> SnapshotRowModel::snapshotAt(int row) const
{
    if (row < 0 || row >= count())
        return std::nullopt;
    return _items[size_t(row)].snapshot;
}

} // namespace tavrin
