/*
 * Presents a flat list of categories with one selected id and an enabled flag. A choice made in
 * the view is only announced through selected(); the highlight moves when the owner answers with
 * setSelectedId(). The selected id is kept apart from the entries, so replacing them leaves it as
 * it was.
 */
#include "features/live/category_pane.h"

#include "features/live/browse_rules.h"

namespace tavrin {

CategoryPane::CategoryPane(QObject* parent) : QAbstractListModel(parent) {}

int CategoryPane::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant CategoryPane::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry& e = _entries[size_t(index.row())];
    switch (role) {
    case IdRole: return e.id;
    case Qt::DisplayRole:
    case NameRole: return e.name;
    case IconRole: return iconFor(e.id);
    case SelectedRole: return e.id == _selected;
    default: return {};
    }
}

QHash<int, QByteArray> CategoryPane::roleNames() const
{
    return {{IdRole, "categoryId"}, {NameRole, "name"}, {IconRole, "icon"}, {SelectedRole, "selected"}};
}

QString CategoryPane::iconFor(const QString& id)
{
    if (id == allCategoryId)
        return QStringLiteral("grid_view");
    if (id == favouritesCategoryId)
        return QStringLiteral("favorite");
    if (id == recentCategoryId)
        return QStringLiteral("history");
    return {};
}

void CategoryPane::setEntries(std::vector<Entry> entries)
{
    if (entries == _entries)
        return;
    // Compared before the move, as the old size is gone afterwards.
    const bool countChanges = entries.size() != _entries.size();
    beginResetModel();
    _entries = std::move(entries);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void CategoryPane::setSelectedId(const QString& id)
{
    if (id == _selected)
        return;
    // Both the row losing the highlight and the one gaining it must repaint: with entries a, b, c,
    // going from a to c announces rows 0 and 2. An id without an entry announces no gaining row,
    // yet selectedIdChanged still goes out.
    const QString old = _selected;
    _selected = id;
    for (int i = 0; i < int(_entries.size()); ++i)
        if (_entries[size_t(i)].id == old || _entries[size_t(i)].id == id)
            Q_EMIT dataChanged(index(i), index(i), {SelectedRole});
    Q_EMIT selectedIdChanged();
}

void CategoryPane::setEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    Q_EMIT enabledChanged();
}

void CategoryPane::choose(const QString& id)
{
    if (!_enabled)
        return;
    Q_EMIT selected(id);
}

} // namespace tavrin
