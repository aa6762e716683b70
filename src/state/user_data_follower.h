#pragma once
// Follows the active viewer's user data of a session: a viewer switch or a profile change brings
// another user-data object, and the owner hears of every change of the one in use.

#include "data/repo/user_data_repository.h"

#include <QMetaObject>
#include <QPointer>
#include <functional>

namespace tavrin {

class Session;

class UserDataFollower {
public:
    // onChange runs for every change of the user data in use; owner is the object the connection
    // lives with (the follower is one of its members).
    UserDataFollower(QObject* owner, std::function<void()> onChange);
    UserDataFollower(const UserDataFollower&) = delete;
    UserDataFollower& operator=(const UserDataFollower&) = delete;
    ~UserDataFollower();

    // Follows the user data the session has now; call it again on every change of the session.
    void follow(Session* session);
    UserDataRepository* followed() const { return _followed; }

private:
    QObject* _owner;
    std::function<void()> _onChange;
    QPointer<UserDataRepository> _followed;
    QMetaObject::Connection _connection;
};

} // namespace tavrin
