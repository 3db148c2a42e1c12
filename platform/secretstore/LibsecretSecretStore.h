#pragma once

#include "platform/secretstore/SecretStore.h"

#include <chrono>

// The user's keyring through the Secret Service (libsecret), with items of our own schema
// "com.marrowvanesrl.quorlin.GenericPassword": the service, account and comment are item
// attributes, the label is the item's label, and a random "reference" attribute is the
// persistent reference, so the reference stays valid when the item is updated and can
// never lead to another program's item.
//
// Items are only read from and written to keyrings that are already unlocked; the store
// never asks the user to unlock one and never keeps anything in a file of its own. Each
// operation ends within `timeout`: libsecret runs on a private GLib main context that only
// this store iterates, so Qt's event loop (which runs the default GLib context) is neither
// re-entered nor needed for the answer.
class LibsecretSecretStore final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    explicit LibsecretSecretStore(std::chrono::milliseconds timeout = defaultTimeout);

    SecretLookup find(const SecretQuery &query, bool withPassword = false) override;
    SecretOutcome add(const GenericPasswordItem &item) override;
    SecretOutcome update(const SecretQuery &query, const SecretChanges &changes) override;
    SecretOutcome remove(const SecretQuery &query) override;
    SecretPasswordLookup password(const QByteArray &persistentReference) override;

private:
    std::chrono::milliseconds m_timeout;
};
