#pragma once

#include "platform/secretstore/SecretStore.h"

#include <map>
#include <vector>

// A secret store that lives in memory only, with the same matching and failures as the
// keyring: the copy that the mirrored store answers from, and the store of unit tests, where
// any operation can be made to fail and every item can be inspected.
class InMemorySecretStore final : public SecretStore {
public:
    enum class Operation { find, add, update, remove, password };

    SecretLookup find(const SecretQuery &query, bool withPassword = false) override;
    SecretOutcome add(const GenericPasswordItem &item) override;
    SecretOutcome update(const SecretQuery &query, const SecretChanges &changes) override;
    SecretOutcome remove(const SecretQuery &query) override;
    SecretPasswordLookup password(const QByteArray &persistentReference) override;
    SecretOutcome keyringStatus() override { return m_keyringStatus; }

    // Replaces every item, each keeping its password and persistent reference.
    void setItems(std::vector<GenericPasswordItem> items) { m_items = std::move(items); }
    void setKeyringStatus(SecretOutcome status) { m_keyringStatus = std::move(status); }

    // Every later call of the operation fails with the outcome; nullopt ends that.
    void setFailure(Operation operation, std::optional<SecretOutcome> outcome);
    // The items in the order they were added, each with its password and reference.
    const std::vector<GenericPasswordItem> &items() const { return m_items; }
    // How often each operation was called, failures included.
    int calls(Operation operation) const;

private:
    std::optional<SecretOutcome> failureOf(Operation operation);

    std::vector<GenericPasswordItem> m_items;
    std::map<Operation, SecretOutcome> m_failures;
    std::map<Operation, int> m_calls;
    SecretOutcome m_keyringStatus;
};
