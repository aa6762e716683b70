#pragma once
// Credentials in the platform's keyring through QtKeychain (the Secret Service on Linux): one
// item per profile under one fixed service name, holding {"u": username, "p": password}. The
// insecure fallback (a plain settings file) stays off: without a usable keyring the credentials
// live only in memory for the run.

#include "data/store/secret_store.h"

#include <memory>

namespace tavrin {

class KeystoreSecretStore final : public SecretStore {
public:
    static constexpr const char* serviceName = "orvelle-tavrin";
    // "playlist_credentials_" + the profile's identity.
    static QString itemName(const QString& profileId);

    KeystoreSecretStore();

    QCoro::Task<Result<std::optional<Credentials>>> read(QString profileId) override;
    QCoro::Task<VoidResult> write(QString profileId, Credentials credentials) override;
    QCoro::Task<void> remove(QString profileId) override;

    // Whether the last keychain call of this store failed because the keyring could not be used.
    bool keyringUnavailable() const;

    struct State;

private:
    // Shared with running calls, so that a call that outlives the store touches nothing freed.
    std::shared_ptr<State> _state;
};

} // namespace tavrin
