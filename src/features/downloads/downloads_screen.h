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
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, ArtworkRole, StateRole, StatusRole, FractionRole, FailedRole };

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
    Q_INVOKABLE void pause(int row);
    Q_INVOKABLE void resume(int row);
    // After the user confirmed.
    Q_INVOKABLE void remove(int row);

Q_SIGNALS:
    void changed();
    void openPlayer(const tavrin::Playable& playable);

private:
    void _refresh();
    const DownloadEntry* _at(int row) const;

    QPointer<Session> _session;
    const AppText& _text;
    QList<DownloadEntry> _entries;
    DownloadsFollower _downloads;
};

} // namespace tavrin
