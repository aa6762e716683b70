/*
 * Moves _shown towards _total: _endReplace() sets the first piece and starts the timer, whose
 * ticks call showMore() until the two are equal.
 */
#include "ui/arriving_list_model.h"

#include <algorithm>

namespace tavrin {

ArrivingListModel::ArrivingListModel(Pace pace, QObject* parent) : QAbstractListModel(parent), _pace(pace)
{
    _arrival.setInterval(pieceMs);
    connect(&_arrival, &QTimer::timeout, this, &ArrivingListModel::showMore);
}

int ArrivingListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : _shown;
}

void ArrivingListModel::_beginReplace()
{
    // A piece of the former set must not come after the reset.
    _arrival.stop();
    beginResetModel();
}

void ArrivingListModel::_endReplace(int total)
{
    const int before = _shown;
    const bool wasArriving = arriving();
    _total = std::max(total, 0);
    _shown = _total > _pace.whole ? std::min(_pace.piece, _total) : _total;
    endResetModel();
    // The arriving property shares this signal, so it also goes out when only that changed.
    if (_shown != before || arriving() != wasArriving)
        Q_EMIT countChanged();
    if (arriving())
        _arrival.start();
}

void ArrivingListModel::showMore()
{
    // With piece 4, screenful 12, whole 8 and a set of 30, the reset brings 4 rows and the calls
    // make it 8, 12 and 30.
    const int next = std::min(_shown < _pace.screenful ? _shown + _pace.piece : _total, _total);
    if (next > _shown) {
        beginInsertRows({}, _shown, next - 1);
        _shown = next;
        endInsertRows();
        Q_EMIT countChanged();
    }
    if (!arriving())
        _arrival.stop();
}

void ArrivingListModel::announceAll(const QList<int>& roles)
{
    // An empty list has no last row to name.
    if (_shown > 0)
        Q_EMIT dataChanged(index(0), index(_shown - 1), roles);
}

} // namespace tavrin
