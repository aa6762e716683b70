#pragma once
// A list model whose rows reach its views in pieces. A view makes the delegates it shows as the
// rows come, all in the frame that brings them, so a set of rows larger than a screen arrives
// in pieces: a first one in the reset, a piece more per frame up to a screenful, then the rest
// at once (rows out of sight cost a view nothing). The subclass holds every row of the set; its
// views see the first rowCount() of them.

#include <QAbstractListModel>
#include <QTimer>

namespace tavrin {

class ArrivingListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(bool arriving READ arriving NOTIFY countChanged)
public:
    static constexpr int piece = 8;
    static constexpr int screenful = 64;
    static constexpr int pieceMs = 16;

    // The rows the views have so far.
    int rowCount(const QModelIndex& parent = {}) const override;
    // Whether rows of the set are still to come.
    bool arriving() const { return _shown < _total; }
    // Brings the next piece now: the keys went past the last row so far.
    Q_INVOKABLE void showMore();

Q_SIGNALS:
    void countChanged();

protected:
    explicit ArrivingListModel(QObject* parent = nullptr);

    // Replaces the whole set in one reset: replace() puts the new rows in place and returns
    // how many there are.
    template <class Replace> void replaceRows(Replace&& replace)
    {
        _beginReplace();
        _endReplace(replace());
    }
    // Announces each run of neighbouring rows the views have for which changed(row) holds;
    // rows still to come read the new state when they arrive.
    template <class Changed> void announceChanged(Changed&& changed, const QList<int>& roles)
    {
        int first = -1;
        for (int r = 0; r <= _shown; ++r) {
            const bool differs = r < _shown && changed(r);
            if (differs && first < 0)
                first = r;
            if (!differs && first >= 0) {
                Q_EMIT dataChanged(index(first), index(r - 1), roles);
                first = -1;
            }
        }
    }
    // Announces every row the views have.
    void announceAll(const QList<int>& roles);

private:
    void _beginReplace();
    void _endReplace(int total);

    int _total = 0;
    int _shown = 0;
    QTimer _arrival;
};

} // namespace tavrin
