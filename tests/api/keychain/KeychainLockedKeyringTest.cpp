// A locked keyring cannot be unlocked again without a prompt, so this runs in a keyring of
// its own.
#include <gtest/gtest.h>

#include "api/client/Keychain.h"
#include "platform/secretstore/InstalledKeyring.h"
#include "platform/secretstore/SecretServiceProbe.h"

#include <QElapsedTimer>

namespace {

const QString kService = QStringLiteral("com.quorlin.osx.token");

TEST(KeychainLockedKeyring, ALockIsToldNeverWaitedForAndKeepsTheSavedPairWhole) {
    auto keyring = std::make_unique<InstalledKeyring>();
    ASSERT_TRUE(keyring->loaded()->succeeded());
    Keychain::setPassword(kService, "token", "secret");
    keyring->settle();
    EXPECT_FALSE(Keychain::isKeyringLocked());
    ASSERT_TRUE(SecretServiceProbe::lockDefaultCollection());

    QElapsedTimer timer;
    timer.start();
    ::testing::internal::CaptureStdout();
    // The keyring is asked in the background; the answer never waits for it.
    EXPECT_TRUE(waitUntil([] { return Keychain::isKeyringLocked(); }));
    // What was read while it was unlocked stays readable in this run.
    EXPECT_EQ(Keychain::getLoginData(kService), (Keychain::LoginData{"token", "secret"}));
    Keychain::setPassword(kService, "other-token", "other-secret");
    EXPECT_EQ(Keychain::getLoginData(kService),
              (Keychain::LoginData{"other-token", "other-secret"}));
    keyring->settle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(keyring->failures.size(), 1u);
    EXPECT_EQ(keyring->failures.front().status, SecretStatus::locked);
    EXPECT_LT(timer.elapsed(), 4500);

    // The keyring kept the old pair whole.
    auto items = SecretServiceProbe::search({{QStringLiteral("service"), kService}});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items.front().locked);
    EXPECT_EQ(items.front().attributes.value("account"), QStringLiteral("token"));

    // The next start: the read fails as locked, at once, and nothing is answered or written.
    keyring.reset();
    keyring = std::make_unique<InstalledKeyring>();
    timer.restart();
    EXPECT_EQ(keyring->loaded()->status, SecretStatus::locked);
    EXPECT_TRUE(Keychain::isKeyringLocked());
    EXPECT_FALSE(Keychain::getLoginData(kService));
    EXPECT_FALSE(Keychain::getTokenData(kService));
    EXPECT_FALSE(Keychain::getPasswordReference(kService, "token"));
    EXPECT_FALSE(Keychain::requiresUserInteraction(kService));
    EXPECT_LT(timer.elapsed(), 4500);
}

}  // namespace
