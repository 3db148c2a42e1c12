// A locked keyring cannot be unlocked again without a prompt, so this runs in a keyring of
// its own.
#include <gtest/gtest.h>

#include "api/client/Keychain.h"
#include "platform/secretstore/SecretServiceProbe.h"

#include <QElapsedTimer>

namespace {

TEST(KeychainLockedKeyring, LockedKeyringGivesNothingChangesNothingAndNeverWaits) {
    const QString service = QStringLiteral("com.quorlin.osx.token");
    Keychain::setPassword(service, "token", "secret");
    ASSERT_TRUE(Keychain::getLoginData(service));
    ASSERT_TRUE(SecretServiceProbe::lockDefaultCollection());

    QElapsedTimer timer;
    timer.start();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Keychain::getLoginData(service));
    EXPECT_FALSE(Keychain::hasLoginData(service));
    EXPECT_FALSE(Keychain::getTokenData(service));
    EXPECT_FALSE(Keychain::getPasswordReference(service, "token"));
    EXPECT_FALSE(Keychain::getPassword(service, "token"));
    EXPECT_FALSE(Keychain::requiresUserInteraction(service));
    Keychain::resetRequiresUserInteraction(service);
    Keychain::setPassword(service, "other-token", "other-secret");
    Keychain::deleteItem(service);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Well inside one store time-out: nothing waited for a prompt that never comes.
    EXPECT_LT(timer.elapsed(), 4500);

    auto items = SecretServiceProbe::search({{QStringLiteral("service"), service}});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items.front().locked);
}

}  // namespace
