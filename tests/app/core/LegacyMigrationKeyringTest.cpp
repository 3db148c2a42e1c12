#include "SettingsFixture.h"

#include "api/client/Keychain.h"
#include "platform/secretstore/InstalledKeyring.h"

// The migration through the real shared store into a real keyring: the token item holds the
// first piece as account and the second as password, whatever follows a further at sign.
TEST_F(SettingsTest, LegacyLoginMovesIntoTheKeyring) {
    const QString service = QStringLiteral("com.quorlin.osx.token");
    struct Case {
        const char *stored;
        Keychain::LoginData item;
    };
    const Case cases[] = {
        {"legacy-token@legacy-secret", {"legacy-token", "legacy-secret"}},
        {"legacy-token@legacy-secret@third", {"legacy-token", "legacy-secret"}},
    };
    for (const Case &c : cases) {
        InstalledKeyring keyring;
        ASSERT_TRUE(keyring.loaded()->succeeded());
        store(UserDefaultKeys::mv5AuthToken, c.stored);
        ::testing::internal::CaptureStdout();
        settings->migrateLegacyCredentials();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(Keychain::getLoginData(service), c.item) << c.stored << "\n" << printed;
        EXPECT_FALSE(stored(UserDefaultKeys::mv5AuthToken).isValid()) << c.stored;
        Keychain::deleteItem(service);
        keyring.settle();
    }
}
