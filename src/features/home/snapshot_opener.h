#pragma once
// Carries out what opening a remembered snapshot decides: notes a channel as watched, pushes the
// player or the series page, fetches a detail and decides again, or hands a short message to the
// page. Shared by the dashboard and the easy screen.

#include "data/models/media_snapshot.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <QUrl>
#include <QVariantMap>
#include <optional>
#include <utility>

namespace tavrin {

class AppText;
class NavigationStack;
class RememberedLocks;
class Session;
struct PlayRequest;
struct SnapshotOpening;

inline const QUrl playerPageUrl{QStringLiteral("qrc:/Tavrin/Player/PlayerScreen.qml")};
inline const QUrl movieDetailPageUrl{QStringLiteral("qrc:/Tavrin/Vod/MovieDetailScreen.qml")};
inline const QUrl seriesDetailPageUrl{QStringLiteral("qrc:/Tavrin/Vod/SeriesDetailScreen.qml")};
inline const QUrl searchPageUrl{QStringLiteral("qrc:/Tavrin/Search/SearchScreen.qml")};
inline const QUrl downloadsPageUrl{QStringLiteral("qrc:/Tavrin/Downloads/DownloadsScreen.qml")};
inline const QUrl settingsPageUrl{QStringLiteral("qrc:/Tavrin/Settings/SettingsScreen.qml")};

// The player page's properties for a request, and the page pushed with them.
QVariantMap playerPageProperties(const PlayRequest& request);
void pushPlayer(NavigationStack& navigation, const PlayRequest& request);

class SnapshotOpener : public QObject {
    Q_OBJECT
public:
    // locks: what decides whether the viewer may open an item (shared with the page that shows
    // the items); none: one of its own.
    SnapshotOpener(Session* session, NavigationStack* navigation, const AppText& text, QObject* parent = nullptr,
                   RememberedLocks* locks = nullptr);

    // Ends once the page it opened has closed (at once when it opened none). An item of a category
    // hidden from the viewer opens nothing, as the lists offer nothing of it. While one opening
    // is still deciding (a detail being fetched), another is not started: a held Enter repeats.
    QCoro::Task<void> open(std::optional<MediaSnapshot> snapshot, bool resume);
    void openLater(std::optional<MediaSnapshot> snapshot, bool resume);
    bool deciding() const { return _deciding; }

Q_SIGNALS:
    // A short message for the foot of the screen, already in the interface language.
    void message(const QString& text);

private:
    // Checks the lock, fetches a detail when needed and carries the decision out.
    QCoro::Task<std::optional<std::pair<QUrl, QVariantMap>>> _decide(MediaSnapshot snapshot, bool resume);
    // Notes, logs and messages what the decision says; gives the page to open, if any.
    std::optional<std::pair<QUrl, QVariantMap>> _carryOut(const SnapshotOpening& opening);

    QPointer<Session> _session;
    QPointer<NavigationStack> _navigation;
    const AppText& _text;
    QPointer<RememberedLocks> _locks;
    bool _deciding = false;
};

} // namespace tavrin
