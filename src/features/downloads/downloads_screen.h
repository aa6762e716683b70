#pragma once
// The downloads page's state: the active profile's downloads newest first, without those in
// categories the session hides, the bytes on disk (every entry counted) and offline playing of
// finished ones. Rows change in place as transfers move on.

#include "data/downloads/download_entry.h"
#include "features/downloads/downloads_follower.h"
#include "state/playable.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <optional>

namespace tavrin {

class AppText;
class DownloadManager;
class Session;

class DownloadsScreenState : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool empty READ isEmpty NOTIFY changed)
    // "downloads.used" with the bytes on disk.
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(qint64 bytesOnDisk READ bytesOnDisk NOTIFY changed)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        ArtworkRole,
        StateRole,
        StatusRole,
        FractionRole,
        FailedRole,
        ActionIconRole,    // the first button's icon: play, pause, download (resume) or refresh (retry)
        ActionTooltipRole, // its tooltip
    };

    DownloadsScreenState(Session& session, const AppText& text, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    DownloadManager* manager() const;
    bool isEmpty() const { return _entries.isEmpty(); }
    const QList<DownloadEntry>& entries() const { return _entries; }
    qint64 bytesOnDisk() const;
    QString header() const;

    // Plays a finished entry from its file; nothing when it is not finished or the file is gone.
    Q_INVOKABLE bool play(int row);
    // The first button of a row, by state: play, pause, resume or retry.
    Q_INVOKABLE void act(int row);
    Q_INVOKABLE void pause(int row);
    Q_INVOKABLE void resume(int row);
    // After the user confirmed.
    Q_INVOKABLE void remove(int row);

    // What the player page is opened with after playRequested: the last file played.
    Q_INVOKABLE QVariant playRequest() const;

Q_SIGNALS:
    void changed();
    void openPlayer(const tavrin::Playable& playable);
    void playRequested();

private:
    void _refresh();
    const DownloadEntry* _at(int row) const;

    QPointer<Session> _session;
    const AppText& _text;
    QList<DownloadEntry> _entries;
    std::optional<Playable> _lastPlay;
    DownloadsFollower _downloads;
};

} // namespace tavrin
