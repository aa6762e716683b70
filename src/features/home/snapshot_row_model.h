#pragma once
// One row of remembered snapshots (dashboard rows, easy-screen tiles). A new list is laid over the
// old one row by row: the same item in the same place is updated with dataChanged, others are
// moved, inserted or removed, so a view keeps its scroll position and focus.

#include "data/models/media_snapshot.h"

#include <QAbstractListModel>
#include <optional>
#include <vector>

namespace tavrin {

struct SnapshotRowItem {
    MediaSnapshot snapshot;
    std::optional<double> progress{};
    bool operator==(const SnapshotRowItem&) const = default;
};

class SnapshotRowModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { KeyRole = Qt::UserRole + 1, IdRole, KindRole, TitleRole, SubtitleRole, PosterRole, ProgressRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(_items.size()); }

    void setItems(std::vector<SnapshotRowItem> items);
    const std::vector<SnapshotRowItem>& items() const { return _items; }
    std::optional<MediaSnapshot> snapshotAt(int row) const;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<SnapshotRowItem> _items;
};

} // namespace tavrin
