#pragma once
// What a list model announced, read from a QSignalSpy on one of its signals.

#include <QModelIndex>
#include <QSignalSpy>
#include <algorithm>

// The rows of every dataChanged seen, in order, a row once per announcement.
inline QList<int> changedRows(const QSignalSpy& spy)
{
    QList<int> rows;
    for (const QList<QVariant>& signal : spy)
        for (int r = signal.at(0).toModelIndex().row(); r <= signal.at(1).toModelIndex().row(); ++r)
            rows << r;
    std::sort(rows.begin(), rows.end());
    return rows;
}
