/*
 * Checks the in-memory store's injected failures and call counts, then the parts of SecretStore
 * that need no backend: the message text built from an outcome, and the shared store that callers
 * reach through shared(). With nothing installed, shared() returns a stand-by store that answers
 * notAvailable. Installing is process-wide state, so a test that puts its own store there has to
 * take it out again before that store is destroyed.
 */
#include <gtest/gtest.h>

#include "SecretStoreContract.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/TestHome.h"

std::unique_ptr<SecretStore> makeContractStore() {
    return std::make_unique<InMemorySecretStore>();
}

namespace {

TEST(InMemorySecretStore, InjectedFailureAppliesToItsOperationUntilLifted) {
    InMemorySecretStore store;
    GenericPasswordItem item;
    item.service = QStringLiteral("svc");
    item.account = QStringLiteral("alice");
    ASSERT_TRUE(store.add(item).succeeded());

    store.setFailure(InMemorySecretStore::Operation::find,
                     SecretOutcome::failure(SecretStatus::locked, QStringLiteral("why")));
    // The service was added above, so the locked status can only come from the injected failure
    // and not from a missing item. The failure is bound to find alone: remove below still gives
    // its own answer.
    SecretLookup found = store.find({QStringLiteral("svc"), std::nullopt});
    EXPECT_EQ(found.outcome.status, SecretStatus::locked);
    EXPECT_EQ(found.outcome.reason, QStringLiteral("why"));
    EXPECT_FALSE(found.item);
    EXPECT_TRUE(store.remove({QStringLiteral("nothing"), std::nullopt}).status ==
                SecretStatus::itemNotFound);

    store.setFailure(InMemorySecretStore::Operation::find, std::nullopt);
    EXPECT_TRUE(store.find({QStringLiteral("svc"), std::nullopt}).item);
    // One find ran while it was failing and one after the failure was lifted, so calls answered
    // with an injected failure are counted too.
    EXPECT_EQ(store.calls(InMemorySecretStore::Operation::find), 2);
    EXPECT_EQ(store.calls(InMemorySecretStore::Operation::update), 0);
}

TEST(SecretStore, ErrorMessageNamesTheStatusAndAddsTheServiceReason) {
    EXPECT_EQ(SecretStore::errorMessage(SecretOutcome::failure(SecretStatus::locked)),
              QStringLiteral("The keyring is locked."));
    EXPECT_EQ(SecretStore::errorMessage(SecretOutcome::failure(
                  SecretStatus::notAvailable, QStringLiteral("Could not connect: No such file"))),
              QStringLiteral("No Secret Service is available: Could not connect: No such file"));
}

TEST(SecretStore, WithoutAnInstalledStoreEveryOperationIsUnavailable) {
    SecretStore &none = SecretStore::shared();
    const QByteArray reference = "6f1c1a52-1d0a-4f7e-9a55-3f0c0a3e2b11";
    GenericPasswordItem item;
    item.service = QStringLiteral("service");
    const std::pair<const char *, SecretOutcome> cases[] = {
        {"find", none.find({QStringLiteral("service"), std::nullopt}, true).outcome},
        {"add", none.add(item)},
        {"update", none.update({QStringLiteral("service"), std::nullopt}, {})},
        {"remove", none.remove({QStringLiteral("service"), std::nullopt})},
        {"password", none.password(reference).outcome},
        {"keyring", none.keyringStatus()},
    };
    for (const auto &[name, outcome] : cases) {
        EXPECT_EQ(outcome.status, SecretStatus::notAvailable) << name;
    }
    // The answer is awaited because it may arrive through the event loop after whenLoaded has
    // returned.
    std::optional<SecretOutcome> loaded;
    none.whenLoaded([&](const SecretOutcome &outcome) { loaded = outcome; });
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }));
    EXPECT_EQ(loaded->status, SecretStatus::notAvailable);
}

TEST(SecretStore, SharedStoreCanBeInstalledAndRemoved) {
    InMemorySecretStore store;
    SecretStore &none = SecretStore::shared();
    SecretStore::setShared(&store);
    EXPECT_EQ(&SecretStore::shared(), &store);
    // Null brings back the very object shared() gave before, and must be set while the local store
    // still exists, since shared() hands out that store itself.
    SecretStore::setShared(nullptr);
    EXPECT_EQ(&SecretStore::shared(), &none);
}

}  // namespace
