#pragma once

#include "platform/secretstore/LibsecretSecretStore.h"
#include "platform/secretstore/MirroredSecretStore.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

// The store the program installs, over the session's keyring, installed as the shared one
// for as long as it lives.
class InstalledKeyring final {
public:
    InstalledKeyring()
        : m_store(std::make_unique<MirroredSecretStore>(std::make_unique<LibsecretSecretStore>())) {
        SecretStore::setShared(m_store.get());
        m_store->setWriteFailureObserver(
            [this](const QString &, const SecretOutcome &outcome) { failures.push_back(outcome); });
    }
    ~InstalledKeyring() { SecretStore::setShared(nullptr); }

    InstalledKeyring(const InstalledKeyring &) = delete;
    InstalledKeyring &operator=(const InstalledKeyring &) = delete;

    // The outcome of the first read of the keyring.
    std::optional<SecretOutcome> loaded() {
        std::optional<SecretOutcome> outcome;
        m_store->whenLoaded([&](const SecretOutcome &o) { outcome = o; });
        waitUntil([&] { return outcome.has_value(); }, 15000);
        return outcome;
    }
    // Waits until the keyring has what was written so far, and its answers are in.
    void settle() {
        EXPECT_TRUE(m_store->drain(std::chrono::seconds(15)));
        waitUntil([] { return false; }, 20);
    }
    MirroredSecretStore &store() { return *m_store; }

    std::vector<SecretOutcome> failures;

private:
    std::unique_ptr<MirroredSecretStore> m_store;
};
