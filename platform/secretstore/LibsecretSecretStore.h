#pragma once

#include "platform/secretstore/SecretKeyring.h"
#include "platform/secretstore/SecretStore.h"

#include <chrono>
#include <functional>

// The user's keyring through the Secret Service (libsecret), with items of our own schema
// "com.marrowvanesrl.quorlin.GenericPassword": the service, account and comment are item
// attributes, the label is the item's label, and a random "reference" attribute is the
// persistent reference, so the reference stays valid when the item is updated and can
// never lead to another program's item. A change writes the item whole under the same
// reference with the next "revision" and then removes the older revisions; readers take the
// newest revision of each reference, so no reader ever meets the new account with the old
// password, even when the keyring is locked or the program ends between the two steps.
//
// It is both a store that answers every operation from the keyring itself (blocking, for
// tools and tests) and the keyring that a mirrored store runs on its worker thread.
//
// Items are only read from and written to keyrings that are already unlocked; the store
// never asks the user to unlock one and never keeps anything in a file of its own. Each
// operation ends within `timeout`: libsecret runs on a private GLib main context that only
// this store iterates, so Qt's event loop (which runs the default GLib context) is neither
// re-entered nor needed for the answer.
class LibsecretSecretStore final : public SecretStore, public SecretKeyring {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    explicit LibsecretSecretStore(std::chrono::milliseconds timeout = defaultTimeout);

    SecretLookup find(const SecretQuery &query, bool withPassword = false) override;
    SecretOutcome add(const GenericPasswordItem &item) override;
    SecretOutcome update(const SecretQuery &query, const SecretChanges &changes) override;
    SecretOutcome remove(const SecretQuery &query) override;
    SecretPasswordLookup password(const QByteArray &persistentReference) override;
    SecretOutcome keyringStatus() override;

    KeyringContents load() override;
    SecretOutcome store(const GenericPasswordItem &item) override;
    SecretOutcome erase(const QByteArray &persistentReference) override;
    SecretOutcome status() override;

    // For tests: runs between the two steps of a write, once the new revision is in the
    // keyring and before the older ones go; answering false ends the write there, as a
    // lock or the end of the program would.
    void setBetweenWriteStepsHook(std::function<bool()> hook);

private:
    std::chrono::milliseconds m_timeout;
    std::function<bool()> m_betweenWriteSteps;
};
