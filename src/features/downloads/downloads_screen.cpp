/*
 * Keeps a filtered copy of the manager's entries as list rows and carries out the row buttons.
 * Manager, session and language changes lead to _refresh, which rebuilds the copy, updates rows in
 * place where it can and raises changed for the page-wide properties. Row actions take the entry's
 * id from that copy and pass it to the manager, whose next change signal brings the new state back
 * along the same path.
 */
#include "features/downloads/downloads_screen.h"

#include "core/detached.h"
#include "data/downloads/download_manager.h"
#include "features/downloads/download_status.h"
#include "l10n/app_text.h"
#include "state/play_request.h"
#include "state/session.h"

namespace tavrin {

DownloadsScreenState::DownloadsScreenState(Session& session, const AppText& text, QObject* parent)
    : QAbstractListModel(parent), _session(&session), _text(text), _downloads(session, this, [this] { _refresh(); })
{
    connect(&text, &AppText::localeChanged, this, [this] { _refresh(); });
    // _refresh already runs during this call, so it stays in the body, after the members it uses
    // are built.
    _downloads.start();
}

DownloadManager* DownloadsScreenState::manager() const { return _downloads.manager(); }

void DownloadsScreenState::_refresh()
{
    QList<DownloadEntry> next;
    // A non-null manager also proves that _session is alive, since manager() returns null without
    // it; that is what permits the call to hidesCategory. The manager's order is kept.
    if (DownloadManager* m = manager())
        for (const DownloadEntry& e : m->entries())
            if (!_session->hidesCategory(e.kind(), e.category()))
                next << e;
    // Rows count as the same when the ids match in order. Entries A, B with more bytes received
    // update in place, so the view keeps its position; A, B becoming B, A or just B resets the
    // model.
    bool sameRows = next.size() == _entries.size();
    for (qsizetype i = 0; sameRows && i < next.size(); ++i)
        sameRows = next[i].id() == _entries[i].id();
    if (sameRows) {
        _entries = next;
        // An empty list has no valid first or last index, so no range is announced. Naming no
        // roles means that every role may have changed.
        if (!_entries.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(_entries.size()) - 1));
    } else {
        beginResetModel();
        _entries = next;
        endResetModel();
    }
    Q_EMIT changed();
}

int DownloadsScreenState::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_entries.size()); }

// The pointer goes into _entries and is good only until _refresh replaces the list, so don't keep
// it.
const DownloadEntry* DownloadsScreenState::_at(int row) const
{
    return row >= 0 && row < _entries.size() ? &_entries[row] : nullptr;
}

QVariant DownloadsScreenState::data(const QModelIndex& index, int role) const
{
    const DownloadEntry* e = index.isValid() ? _at(index.row()) : nullptr;
    if (!e)
        return QVariant();
    switch (role) {
    case IdRole: return e->id();
    case Qt::DisplayRole:
    case TitleRole: return e->title();
    case SubtitleRole: return e->subtitle().value_or(QString());
    case ArtworkRole: return e->artwork().value_or(QString());
    case StateRole: return downloadStateName(e->state());
    case StatusRole: {
        DownloadManager* m = manager();
        // Without a manager there is no hold to report, so a queued row reads as plainly queued.
        return downloadStatus(_text, *e, m && m->isHeld());
    }
    case FractionRole: return e->state() == DownloadState::downloading && e->fraction() ? QVariant(*e->fraction()) : QVariant();
    case FailedRole: return e->state() == DownloadState::failed;
    case ActionIconRole:
        switch (e->state()) {
        case DownloadState::done: return QStringLiteral("play_arrow");
        case DownloadState::queued:
        case DownloadState::downloading: return QStringLiteral("pause");
        case DownloadState::paused: return QStringLiteral("download");
        case DownloadState::failed: return QStringLiteral("refresh");
        }
        return QVariant();
    case ActionTooltipRole:
        switch (e->state()) {
        case DownloadState::done: return _text.call(QStringLiteral("vod.play"));
        case DownloadState::queued:
        case DownloadState::downloading: return _text.call(QStringLiteral("downloads.pause"));
        case DownloadState::paused: return _text.call(QStringLiteral("downloads.resume"));
        case DownloadState::failed: return _text.call(QStringLiteral("downloads.retry"));
        }
        return QVariant();
    default: return QVariant();
    }
}

QHash<int, QByteArray> DownloadsScreenState::roleNames() const
{
    return {{IdRole, "entryId"},        {TitleRole, "title"},   {SubtitleRole, "subtitle"},   {ArtworkRole, "artwork"},
            {StateRole, "state"},         {StatusRole, "status"}, {FractionRole, "fraction"}, {FailedRole, "failed"},
            {ActionIconRole, "actionIcon"}, {ActionTooltipRole, "actionTooltip"}};
}

qint64 DownloadsScreenState::bytesOnDisk() const
{
    DownloadManager* m = manager();
    // Asked of the manager because _entries leaves out hidden categories.
    return m ? m->bytesOnDisk() : 0;
}

QString DownloadsScreenState::header() const
{
    return _text.call(QStringLiteral("downloads.used"), AppText::Args{{QStringLiteral("size"), formatBytes(bytesOnDisk())}});
}

bool DownloadsScreenState::play(int row)
{
    DownloadManager* m = manager();
    const DownloadEntry* e = _at(row);
    if (!m || !e || e->state() != DownloadState::done)
        return false;
    // The finished state alone isn't enough: the manager must still give a file for the entry.
    const auto file = m->playableFile(e->id());
    if (!file)
        return false;
    // Stored before the signals, so a playRequested handler can already read it through
    // playRequest().
    _lastPlay = Playable::downloaded(*e, *file);
    Q_EMIT openPlayer(*_lastPlay);
    Q_EMIT playRequested();
    return true;
}

QVariant DownloadsScreenState::playRequest() const
{
    if (!_lastPlay)
        return QVariant();
    return QVariant::fromValue(PlayRequest{*_lastPlay, {}, std::nullopt});
}

void DownloadsScreenState::act(int row)
{
    const DownloadEntry* e = _at(row);
    if (!e)
        return;
    switch (e->state()) {
    case DownloadState::done: play(row); break;
    case DownloadState::queued:
    case DownloadState::downloading: pause(row); break;
    case DownloadState::paused:
    case DownloadState::failed: resume(row); break;
    }
}

void DownloadsScreenState::pause(int row)
{
    // The row number comes from the caller and may no longer exist, hence the check; without a
    // manager or a valid row nothing happens.
    if (DownloadManager* m = manager(); m && _at(row))
        letRun(m->pause(_at(row)->id()));
}

void DownloadsScreenState::resume(int row)
{
    if (DownloadManager* m = manager(); m && _at(row))
        letRun(m->resume(_at(row)->id()));
}

void DownloadsScreenState::remove(int row)
{
    if (DownloadManager* m = manager(); m && _at(row))
        letRun(m->remove(_at(row)->id()));
}

} // namespace tavrin
