#pragma once
// The dashboard's state over the active viewer's user data: the banner for the newest resumable
// point, the continue row (the only one with progress), favourite and recent channels, favourite
// films and series, and whether there is nothing at all. Rebuilt on every change the user data
// announces; rows are updated in place. Items of a category hidden from the viewer are left out.

#include "features/home/snapshot_row_model.h"

#include <QObject>
#include <QPointer>
#include <optional>

namespace tavrin {

class RememberedLocks;
class SnapshotOpener;
class UserDataRepository;

class DashboardScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool hasHero READ hasHero NOTIFY changed)
    Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY changed)
    Q_PROPERTY(QString heroSubtitle READ heroSubtitle NOTIFY changed)
    Q_PROPERTY(QString heroPoster READ heroPoster NOTIFY changed)
    Q_PROPERTY(double heroFraction READ heroFraction NOTIFY changed)
    Q_PROPERTY(QObject* continueWatching READ continueRow CONSTANT)
    Q_PROPERTY(QObject* favouriteChannels READ favouriteChannelsRow CONSTANT)
    Q_PROPERTY(QObject* recentChannels READ recentChannelsRow CONSTANT)
    Q_PROPERTY(QObject* favouriteMovies READ favouriteMoviesRow CONSTANT)
    Q_PROPERTY(QObject* favouriteSeries READ favouriteSeriesRow CONSTANT)
public:
    // locks: what decides which remembered items the viewer may see; without it every item shows.
    explicit DashboardScreen(UserDataRepository* userData, RememberedLocks* locks = nullptr, QObject* parent = nullptr);

    bool empty() const { return _empty; }
    bool hasHero() const { return _heroKey.has_value(); }
    QString heroTitle() const { return _heroTitle; }
    QString heroSubtitle() const { return _heroSnapshot ? _heroSnapshot->subtitle.value_or(QString()) : QString(); }
    QString heroPoster() const { return _heroSnapshot ? _heroSnapshot->poster.value_or(QString()) : QString(); }
    double heroFraction() const { return _heroFraction; }
    // What the banner's resume button opens: none when its point has no snapshot.
    const std::optional<MediaSnapshot>& heroSnapshot() const { return _heroSnapshot; }

    SnapshotRowModel* continueRow() { return &_continue; }
    SnapshotRowModel* favouriteChannelsRow() { return &_favChannels; }
    SnapshotRowModel* recentChannelsRow() { return &_recent; }
    SnapshotRowModel* favouriteMoviesRow() { return &_favMovies; }
    SnapshotRowModel* favouriteSeriesRow() { return &_favSeries; }

    Q_INVOKABLE void refresh();
    // Another viewer's user data (a viewer switch).
    void setUserData(UserDataRepository* userData);

    // Where cards and the banner open what they show; without one they open nothing.
    void setOpener(SnapshotOpener* opener);
    // A card of one of the rows (without resuming).
    Q_INVOKABLE void open(QObject* row, int index);
    // The banner's resume button.
    Q_INVOKABLE void resumeHero();

Q_SIGNALS:
    void changed();
    void message(const QString& text);

private:
    QPointer<UserDataRepository> _userData;
    QPointer<RememberedLocks> _locks;
    QPointer<SnapshotOpener> _opener;
    SnapshotRowModel _continue;
    SnapshotRowModel _favChannels;
    SnapshotRowModel _recent;
    SnapshotRowModel _favMovies;
    SnapshotRowModel _favSeries;
    bool _empty = true;
    std::optional<QString> _heroKey;
    std::optional<MediaSnapshot> _heroSnapshot;
    QString _heroTitle;
    double _heroFraction = 0;
};

} // namespace tavrin
