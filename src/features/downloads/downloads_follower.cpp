/*
 * Keeps one owner wired to whichever downloads manager the session has now. Session signals lead
 * to _follow, which moves the manager connection when the manager differs, and manager signals go
 * straight to the owner's callback.
 */
#include "features/downloads/downloads_follower.h"

#include "data/downloads/download_manager.h"
#include "state/session.h"

namespace tavrin {

DownloadsFollower::DownloadsFollower(Session& session, QObject* owner, std::function<void()> onChange)
    : _session(&session), _owner(owner), _onChange(std::move(onChange))
{
}

// The connected lambda captures this, and the owner outlives its member, so the owner's own end
// would come too late to cut this connection.
DownloadsFollower::~DownloadsFollower() { QObject::disconnect(_managerConnection); }

void DownloadsFollower::start()
{
    QObject::connect(_session, &Session::changed, _owner, [this] { _follow(); });
    QObject::connect(_session, &Session::partsChanged, _owner, [this] { _follow(); });
    _follow();
}

DownloadManager* DownloadsFollower::manager() const
{
    if (!_session)
        return nullptr;
    DownloadManager* m = _session->downloads();
    return m && !m->isDisposed() ? m : nullptr;
}

void DownloadsFollower::_follow()
{
    DownloadManager* m = manager();
    if (m != _followed.data()) {
        QObject::disconnect(_managerConnection);
        _followed = m;
        if (m)
            _managerConnection = QObject::connect(m, &DownloadManager::changed, _owner, [this] { _onChange(); });
    }
    // Runs even with the same manager, because a session change can alter what the owner shows,
    // such as hidden categories.
    _onChange();
}

} // namespace tavrin
