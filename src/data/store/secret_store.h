#pragma once
// Where each profile's username and password are kept, away from the local store.

#include "core/result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace tavrin {

struct Credentials {
    QString username;
    QString password;
    // An M3U address whole when it carries credentials (user information or a query); the
    // profiles document keeps it without them.
    QString address{};

    bool isEmpty() const { return username.isEmpty() && password.isEmpty() && address.isEmpty(); }
    bool operator==(const Credentials&) const = default;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Ok with the credentials, Ok with nothing when none are stored, Err when the store could not
    // be asked (unreachable, locked, refusing). Callers that only want a value read an Err as
    // nothing; the profile repository needs the difference so that it never deletes a secret it
    // merely failed to read.
    virtual QCoro::Task<Result<std::optional<Credentials>>> read(QString profileId) = 0;
    // Stores the credentials, replacing earlier ones; two empty texts remove the secret instead.
    virtual QCoro::Task<VoidResult> write(QString profileId, Credentials credentials) = 0;
    // Removes the secret; a missing one is no error, and failures are only logged.
    virtual QCoro::Task<void> remove(QString profileId) = 0;
};

} // namespace tavrin
