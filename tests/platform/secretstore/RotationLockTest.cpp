// Locks its keyring for good, so it runs in a keyring of its own.
#include <gtest/gtest.h>

#include "SecretServiceProbe.h"
#include "platform/secretstore/LibsecretSecretStore.h"

namespace {

// The keyring locks after the new write of a rotation and before the old one goes: the
// keyring then holds both, whole, and the newer one is the pair a reader takes.
TEST(LockedKeyring, ALockBetweenTheStepsOfARotationLeavesBothPairsWhole) {
    LibsecretSecretStore store(std::chrono::seconds(10));
    const QString service = QStringLiteral("com.quorlin.rotation");
    GenericPasswordItem item;
    item.service = service;
    item.account = QStringLiteral("token-1");
    item.password = QByteArray("secret-1");
    ASSERT_TRUE(store.add(item).succeeded());
    const QByteArray reference = store.find({service, std::nullopt}).item->persistentReference;

    store.setBetweenWriteStepsHook([] { return SecretServiceProbe::lockDefaultCollection(); });
    EXPECT_TRUE(store
                    .update({service, std::nullopt},
                            {QStringLiteral("token-2"), QByteArray("secret-2"), std::nullopt})
                    .succeeded());

    const auto items = SecretServiceProbe::search({{QStringLiteral("service"), service}});
    ASSERT_EQ(items.size(), 2u);
    for (const auto &held : items) EXPECT_TRUE(held.locked);
    auto newest = SecretServiceProbe::newest(items, QString::fromUtf8(reference));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->attributes.value(QStringLiteral("account")), QStringLiteral("token-2"));
    EXPECT_EQ(LibsecretSecretStore().load().outcome.status, SecretStatus::locked);
}

}  // namespace
