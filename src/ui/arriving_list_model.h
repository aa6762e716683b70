#pragma once
// A list model whose rows reach its views in pieces. A view makes the delegates it shows as the
// rows come, all in the frame that brings them, so a set of rows larger than a screen arrives
// in pieces: a first one in the reset, a piece more per frame up to a screenful, then the rest
// at once (rows out of sight cost a view nothing). A piece is as many rows as the view's
// delegates can be made in part of a frame; the subclass gives its pace, and holds every row
// of the set; its views see the first rowCount() of them.

#include <QAbstractListModel>
#include <QTimer>

namespace tavrin {

class ArrivingListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(bool arriving READ arriving NOTIFY countChanged)
public:
    static constexpr int pieceMs = 16;

    struct Pace {
        int piece;     // the rows brought in a frame
        int screenful; // past this many, the rest come at once
        int whole;     // a set of at most this many comes whole in the reset
    };

    // The rows the views have so far.
    int rowCount(const QModelIndex& parent = {}) const override;
    // Whether rows of the set are still to come.
    bool arriving() const { return _shown < _total; }
    // Brings the next piece now: the keys went past the last row so far.
    Q_INVOKABLE void showMore();

Q_SIGNALS:
    void countChanged();

protected:
    explicit ArrivingListModel(Pace pace, QObject* parent = nullptr);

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

    const Pace _pace;
    int _total = 0;
    int _shown = 0;
    QTimer _arrival;
};

} // namespace tavrin
