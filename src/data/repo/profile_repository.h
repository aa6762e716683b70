#pragma once
// The saved playlists and which of them is active. The "profiles" document holds them without
// credentials; each profile's username and password live in the secret store. In memory the
// profiles carry their credentials.
//
// Saves, touches and removals run one after another, so that overlapping calls never write a
// list that misses what another call just added. A profile whose secret could not be read keeps
// its stored secret (nothing deletes it on its behalf), and a secret the store refuses makes the
// save fail while the document keeps that profile's previous entry.

#include "core/result.h"
#include "data/models/profile.h"
#include "data/store/local_store.h"
#include "data/store/secret_store.h"

#include <QList>
#include <QString>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace tavrin {

class ProfileRepository {
public:
    ProfileRepository(std::shared_ptr<LocalStore> store, std::shared_ptr<SecretStore> secrets);

    // The profiles, most recently used first as loaded; later additions are appended.
    QCoro::Task<QList<Profile>> all();
    QCoro::Task<std::optional<QString>> activeId();
    QCoro::Task<std::optional<Profile>> active();
    QCoro::Task<std::optional<Profile>> byId(QString id);
    QCoro::Task<VoidResult> save(Profile profile);
    // Records now as the profile's time of last use; nothing for an unknown identity.
    QCoro::Task<VoidResult> touch(QString id);
    QCoro::Task<void> setActive(std::optional<QString> id);
    // Removes the profile, every stored document of it and its secret. Stops, changing nothing
    // else, when the list without it could not be written.
    QCoro::Task<VoidResult> remove(QString id);

    struct State;

private:
    // Shared with running calls, so that a call outliving the repository touches nothing freed.
    std::shared_ptr<State> _state;
};

} // namespace tavrin
