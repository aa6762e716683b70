#pragma once
// The easy screen's state: the search box (260 ms after the last keystroke), the tiles over the
// loaded channels and the viewer's user data, films and series loaded once on the first search,
// the settings behind the PIN, and choosing a tile (a channel plays with the live tiles on screen
// to switch through; anything else opens as a remembered item, resumed).

#include "data/models/catalog_models.h"
#include "features/home/home_screen.h"
#include "features/home/snapshot_row_model.h"
#include "state/user_data_follower.h"
#include "state/loadable.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace tavrin {

class AppText;
class Clock;
class NavigationStack;
class RememberedLocks;
class Session;
class SnapshotOpener;
class UserDataRepository;

class EasyScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* channels READ channelsObject CONSTANT)
    Q_PROPERTY(QObject* progress READ progressObject CONSTANT)
    Q_PROPERTY(QObject* tiles READ tilesObject CONSTANT)
    Q_PROPERTY(QString search READ search NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool vodLoading READ vodLoading NOTIFY changed)
    Q_PROPERTY(bool hasVod READ hasVod NOTIFY changed)
public:
    static constexpr qint64 searchDelayMs = 260;

    EasyScreen(Session& session, NavigationStack* navigation, const AppText& text, Clock& clock, SettingsGate gate,
               QObject* parent = nullptr);
    ~EasyScreen() override;

    QObject* channelsObject() { return _channels; }
    QObject* progressObject() { return _progress; }
    QObject* tilesObject() { return &_tiles; }
    SnapshotRowModel& tiles() { return _tiles; }
    QString search() const { return _search; }
    bool searching() const { return _search.size() >= 2; }
    bool vodLoading() const { return _vodLoading; }
    bool vodLoaded() const { return _vodLoaded; }
    bool hasVod() const;
    int vodLoads() const { return _vodLoads; }
    RememberedLocks& locks() const { return *_locks; }

    // Every change of the search box.
    Q_INVOKABLE void query(const QString& text);
    // A tile was chosen.
    Q_INVOKABLE void openTile(int index);
    Q_INVOKABLE void openSettings();
    QCoro::Task<void> openSettingsTask();

Q_SIGNALS:
    void changed();
    void message(const QString& text);

private:
    void _rebuild();
    void _runQuery(const QString& text);
    QCoro::Task<void> _loadVod();

    QPointer<Session> _session;
    QPointer<NavigationStack> _navigation;
    const AppText& _text;
    Clock& _clock;
    SettingsGate _gate;
    Loadable<std::vector<Channel>>* _channels = nullptr;
    LoadProgressView* _progress = nullptr;
    SnapshotRowModel _tiles;
    RememberedLocks* _locks = nullptr;
    SnapshotOpener* _opener = nullptr;
    UserDataFollower _userData{this, [this] { _rebuild(); }};
    QString _search;
    std::optional<quint64> _pendingTimer;
    std::vector<Movie> _movies;
    std::vector<Series> _series;
    bool _vodLoading = false;
    bool _vodLoaded = false;
    int _vodLoads = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace tavrin
