#include "SettingsFixture.h"

#include "api/client/Keychain.h"
#include "platform/secretstore/InstalledKeyring.h"

// The migration through the real shared store into a real keyring.
TEST_F(SettingsTest, LegacyLoginMovesIntoTheKeyring) {
    const QString service = QStringLiteral("com.quorlin.osx.token");
    InstalledKeyring keyring;
    ASSERT_TRUE(keyring.loaded()->succeeded());
    store(UserDefaultKeys::mv5AuthToken, "legacy-token@legacy-secret");
    ::testing::internal::CaptureStdout();
    settings->migrateLegacyCredentials();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Keychain::getLoginData(service),
              (Keychain::LoginData{"legacy-token", "legacy-secret"}))
        << printed;
    EXPECT_FALSE(stored(UserDefaultKeys::mv5AuthToken).isValid());
    Keychain::deleteItem(service);
    keyring.settle();
}
