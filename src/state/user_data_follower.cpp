/*
 * Keeps one change subscription, which follow moves to the session's current user data.
 */
#include "state/user_data_follower.h"

#include "data/repo/user_data_repository.h"
#include "state/session.h"

namespace tavrin {

UserDataFollower::UserDataFollower(QObject* owner, std::function<void()> onChange)
    : _owner(owner), _onChange(std::move(onChange))
{
}

UserDataFollower::~UserDataFollower()
{
    // The slot captures this, but its context object is _owner, which may live longer.
    QObject::disconnect(_connection);
}

void UserDataFollower::follow(Session* session)
{
    UserDataRepository* now = session ? session->userDataOrNull() : nullptr;
    if (now == _followed.data())
        return;
    // With a null session or no user data, following just ends here.
    QObject::disconnect(_connection);
    _followed = now;
    if (now)
        _connection = QObject::connect(now, &UserDataRepository::changed, _owner, [this] { _onChange(); });
}

} // namespace tavrin
