#pragma once
// The session's downloads manager as it comes and goes: a sign-out disposes it and another
// profile brings a new one, so what shows downloads holds it weakly and follows the session.

#include <QMetaObject>
#include <QPointer>
#include <functional>

namespace tavrin {

class DownloadManager;
class Session;

class DownloadsFollower {
public:
    // onChange runs when the manager in use changes or tells of a change; owner is the object
    // the connections live with (the follower is one of its members).
    DownloadsFollower(Session& session, QObject* owner, std::function<void()> onChange);
    DownloadsFollower(const DownloadsFollower&) = delete;
    DownloadsFollower& operator=(const DownloadsFollower&) = delete;
    ~DownloadsFollower();

    // Starts following; called once the owner is fully made, since it runs onChange.
    void start();
    // The manager in use, or null when there is none or it was disposed.
    DownloadManager* manager() const;

private:
    void _follow();

    QPointer<Session> _session;
    QObject* _owner;
    std::function<void()> _onChange;
    QPointer<DownloadManager> _followed;
    QMetaObject::Connection _managerConnection;
};

} // namespace tavrin
