#pragma once
// The series page's state: loads the seasons and episodes, chooses the season shown and the
// next episode to watch, and plays an episode from a finished download when its file is still
// there, else from the stream. The episodes of the season shown are a list model whose progress
// and download rows change in place when the user data changes.

#include "data/downloads/download_entry.h"
#include "data/models/catalog_models.h"
#include "features/vod/detail_layout.h"
#include "state/loadable.h"
#include "state/playable.h"

#include <QAbstractListModel>
#include <QHash>
#include <optional>
#include <vector>

namespace tavrin {

class DownloadControlState;
class Session;
class SeriesDetailScreenState;

// The episodes of the season shown.
class EpisodeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LabelRole = Qt::UserRole + 1, TitleRole, PlotRole, ImageRole, ProgressRole, HasDownloadRole, EpisodeIdRole };

    explicit EpisodeListModel(SeriesDetailScreenState& owner);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const Episode* episodeAt(int row) const;

private:
    friend class SeriesDetailScreenState;
    void _show(const std::vector<Episode>* episodes);
    void _refreshProgress();

    SeriesDetailScreenState& _owner;
    std::vector<Episode> _episodes;
};

class SeriesDetailScreenState : public DetailLayoutState {
    Q_OBJECT
    // [{number, label, selected}]; empty with fewer than two seasons.
    Q_PROPERTY(QVariantList seasonChips READ seasonChips NOTIFY changed)
    Q_PROPERTY(bool hasEpisodeSection READ hasEpisodeSection NOTIFY changed)
    Q_PROPERTY(bool noEpisodes READ noEpisodes NOTIFY changed)
    // "vod.playEpisode" with the next-up label, or empty without a next-up episode.
    Q_PROPERTY(QString nextUpText READ nextUpText NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* episodes READ episodes CONSTANT)
public:
    SeriesDetailScreenState(Session& session, Series series, const AppText& text, QObject* parent = nullptr);
    ~SeriesDetailScreenState() override;

    Series series() const { return detail() ? detail()->series : _listed; }
    const std::optional<SeriesDetail>& detail() const { return _detail->value(); }
    LoadableBase* loadable() const { return _detail; }

    // The first episode after the last finished one that is not finished itself; the first
    // episode when there is none such; none without episodes.
    std::optional<Episode> _nextUp(const SeriesDetail& detail) const;
    std::optional<Episode> nextUp() const;
    // The chosen season, else next-up's, else the first; none without seasons.
    std::optional<qint64> seasonShown() const;
    QVariantList seasonChips() const;
    bool hasEpisodeSection() const { return detail().has_value(); }
    bool noEpisodes() const { return detail() && detail()->seasons().empty(); }
    QString nextUpText() const;
    QAbstractItemModel* episodes() const { return _model; }
    EpisodeListModel& episodeModel() const { return *_model; }

    // A started episode shows its progress (above 0, below 0.95) even before it is resumable.
    std::optional<double> _progressOf(const Episode& episode) const;
    std::optional<DownloadEntry> downloadEntryFor(const Episode& episode) const;

    // The download icon button's state of the episode in row; null when it gets none.
    Q_INVOKABLE QObject* downloadControlAt(int row);

    Playable _play(const Episode& episode);
    Q_INVOKABLE void chooseSeason(qint64 season);
    Q_INVOKABLE void playEpisodeAt(int row);
    Q_INVOKABLE void playNextUp();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleFavourite();
    Q_INVOKABLE void dispose();
    // What the player page is opened with after playRequested: the last playable asked for.
    Q_INVOKABLE QVariant playRequest() const;

Q_SIGNALS:
    void openPlayer(const tavrin::Playable& playable);
    void playRequested();

private:
    void _rebuild();

    Session& _session;
    Series _listed;
    Loadable<SeriesDetail>* _detail;
    EpisodeListModel* _model;
    std::optional<qint64> _season;
    std::optional<qint64> _seasonInModel;
    bool _modelFilled = false;
    QMetaObject::Connection _userDataConnection;
    QHash<QString, DownloadControlState*> _downloadControls; // by episode identity
    std::optional<Playable> _lastPlay;
    bool _disposed = false;
};

} // namespace tavrin
