#include <gtest/gtest.h>

#include "SecretStoreContract.h"
#include "platform/secretstore/InMemorySecretStore.h"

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
    SecretLookup found = store.find({QStringLiteral("svc"), std::nullopt});
    EXPECT_EQ(found.outcome.status, SecretStatus::locked);
    EXPECT_EQ(found.outcome.reason, QStringLiteral("why"));
    EXPECT_FALSE(found.item);
    EXPECT_TRUE(store.remove({QStringLiteral("nothing"), std::nullopt}).status ==
                SecretStatus::itemNotFound);

    store.setFailure(InMemorySecretStore::Operation::find, std::nullopt);
    EXPECT_TRUE(store.find({QStringLiteral("svc"), std::nullopt}).item);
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

TEST(SecretStore, SharedStoreCanBeReplacedAndRestored) {
    InMemorySecretStore store;
    SecretStore &real = SecretStore::shared();
    SecretStore::setShared(&store);
    EXPECT_EQ(&SecretStore::shared(), &store);
    SecretStore::setShared(nullptr);
    EXPECT_EQ(&SecretStore::shared(), &real);
}

}  // namespace
