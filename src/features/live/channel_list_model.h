#pragma once
// The rows of the live list: indices into the loaded channel list, never copies of it. The
// favourite hearts and now-playing lines change in place (dataChanged), so a view keeps its
// scroll position and focus; only a new category, query, filter or lock state replaces the rows.
// A set larger than a screen reaches the list in pieces.

#include "data/models/catalog_models.h"
#include "ui/arriving_list_model.h"

#include <QSet>
#include <vector>

namespace tavrin {

class Clock;
class EpgController;

class ChannelListModel : public ArrivingListModel {
    Q_OBJECT
public:
    // A row (logo, buttons, the line on air) takes a few milliseconds to make: any set of more
    // than a piece comes in pieces.
    static constexpr int piece = 3;
    static constexpr int screenful = 32;

    enum Role {
        StreamIdRole = Qt::UserRole + 1,
        NumberRole,   // text; empty below 1
        NameRole,
        LogoRole,
        ArchiveRole,
        FavouriteRole,
        HasNowRole,
        NowTitleRole,
        NowProgressRole,
    };
    Q_ENUM(Role)

    // epg may be null (no now-playing lines); clock gives the programmes' progress.
    ChannelListModel(const EpgController* epg, const Clock& clock, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // items must outlive the rows (the screen's loaded list).
    void setRows(const std::vector<Channel>* items, std::vector<int> rows, const QSet<QString>& favourites);
    // Touches only the rows whose heart changed.
    void updateFavourites(const QSet<QString>& favourites);
    // The guides changed or the clock ticked: the now-playing lines of every row.
    void updateNow();

    // Every row of the set, including those still to arrive.
    const std::vector<int>& rows() const { return _rows; }
    // The channel of a row the views have; null for any other.
    const Channel* channelAt(int row) const;
    // The channels of every row, those still to arrive too.
    std::vector<Channel> channels() const;

private:
    const EpgController* _epg;
    const Clock& _clock;
    const std::vector<Channel>* _items = nullptr;
    std::vector<int> _rows;
    std::vector<char> _favourite;
};

} // namespace tavrin
