/*
 * Checks how Settings moves an old login, a token text and a GUID from user defaults, into the
 * keychain and the client identifier. Each test stores legacy values, runs
 * migrateLegacyCredentials() and looks at both sides. The token decides everything: the old keys
 * go only once the keychain holds it. The fixture swaps the shared secret store for one in memory,
 * whose operations can be made to fail.
 */
#include "SettingsFixture.h"

#include "api/client/Keychain.h"
#include "platform/runtime/Uuid.h"
#include "platform/secretstore/InMemorySecretStore.h"

namespace {

using Keys = UserDefaultKeys;
const QString kService = QStringLiteral("com.quorlin.osx.token");

// The migration against a keychain in memory, which can be made to fail.
class LegacyMigrationTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The shared store is given the address of a member, so it must not be used after the
        // fixture is gone.
        SecretStore::setShared(&keychain);
    }
    void TearDown() override {
        // The pointer is cleared first, while the member it refers to still exists.
        SecretStore::setShared(nullptr);
        SettingsTest::TearDown();
    }

    InMemorySecretStore keychain;
};

}  // namespace

TEST_F(LegacyMigrationTest, TokenTextIsItsFirstTwoPiecesBetweenAtSigns) {
    struct Case {
        QVariant stored;
        std::optional<Settings::LegacyToken> token;
    };
    // The text is split at each at sign and needs at least two pieces, which may be empty:
    // "token@@secret" splits into "token", "" and "secret", so the secret is empty. A value that
    // isn't text gives no token.
    const Case cases[] = {
        {QVariant(), std::nullopt},
        {QVariant("no-at-sign"), std::nullopt},
        {QVariant(qint64(7)), std::nullopt},
        {QVariant("token@secret"), Settings::LegacyToken{"token", "secret"}},
        // Pieces after the second are no part of the secret.
        {QVariant("token@sec@ret"), Settings::LegacyToken{"token", "sec"}},
        {QVariant("token@secret@@more@"), Settings::LegacyToken{"token", "secret"}},
        {QVariant("@secret"), Settings::LegacyToken{"", "secret"}},
        {QVariant("token@"), Settings::LegacyToken{"token", ""}},
        {QVariant("token@@secret"), Settings::LegacyToken{"token", ""}},
    };
    for (const Case &c : cases) {
        // An invalid QVariant stands for an absent key. It has to be removed explicitly, or the
        // value of the previous row would still be there.
        if (c.stored.isValid())
            store(Keys::mv5AuthToken, c.stored);
        else
            defaults->removeObject(rawValue(Keys::mv5AuthToken));
        EXPECT_EQ(settings->legacyAuthToken(), c.token) << c.stored.toString().toStdString();
    }
}

TEST_F(LegacyMigrationTest, MovesTheTokenAndTheGuidThenRemovesTheLegacyKeys) {
    store(Keys::mv5AuthToken, "token@sec@ret");
    store(Keys::mv5Guid, "8d2f3a4e-1b2c-4d5e-8f90-a1b2c3d4e5f6");
    settings->migrateLegacyCredentials();
    EXPECT_EQ(Keychain::getLoginData(kService), (Keychain::LoginData{"token", "sec"}));
    // The GUID was stored in lower case and arrives in upper case, so it is normalized rather than
    // copied.
    EXPECT_EQ(stored(Keys::clientIdentifier), QVariant("8D2F3A4E-1B2C-4D5E-8F90-A1B2C3D4E5F6"));
    EXPECT_FALSE(stored(Keys::mv5AuthToken).isValid());
    EXPECT_FALSE(stored(Keys::mv5Guid).isValid());
}

TEST_F(LegacyMigrationTest, AGuidThatIsNoUuidLeavesTheClientIdentifierAlone) {
    store(Keys::clientIdentifier, "11111111-2222-3333-4444-555555555555");
    store(Keys::mv5AuthToken, "token@secret");
    store(Keys::mv5Guid, "not a uuid");
    settings->migrateLegacyCredentials();
    EXPECT_EQ(stored(Keys::clientIdentifier), QVariant("11111111-2222-3333-4444-555555555555"));
    // A bad GUID doesn't hold up the migration: the token moves and both old keys are removed,
    // while the existing identifier stays.
    EXPECT_FALSE(stored(Keys::mv5AuthToken).isValid());
    EXPECT_FALSE(stored(Keys::mv5Guid).isValid());
}

TEST_F(LegacyMigrationTest, NothingMovesWithoutAUsableToken) {
    store(Keys::mv5AuthToken, "no-at-sign");
    store(Keys::mv5Guid, "8d2f3a4e-1b2c-4d5e-8f90-a1b2c3d4e5f6");
    settings->migrateLegacyCredentials();
    EXPECT_TRUE(keychain.items().empty());
    EXPECT_TRUE(stored(Keys::mv5AuthToken).isValid());
    // The GUID is valid but stays where it is, because it moves only together with a token.
    EXPECT_TRUE(stored(Keys::mv5Guid).isValid());
    EXPECT_FALSE(stored(Keys::clientIdentifier).isValid());
}

TEST_F(LegacyMigrationTest, LegacyKeysStayWhenTheKeychainDoesNotHoldTheToken) {
    using Operation = InMemorySecretStore::Operation;
    // A failing add means the token was never written; a failing find means it can't be confirmed.
    // In both cases removing the old keys could lose the login.
    for (const Operation failing : {Operation::add, Operation::find}) {
        // A new store for each round keeps a failure or an item of the last round out of this one.
        InMemorySecretStore failingStore;
        SecretStore::setShared(&failingStore);
        failingStore.setFailure(failing, SecretOutcome::failure(SecretStatus::locked));
        store(Keys::mv5AuthToken, "token@secret");
        store(Keys::mv5Guid, "8d2f3a4e-1b2c-4d5e-8f90-a1b2c3d4e5f6");
        ::testing::internal::CaptureStdout();
        ErrorLines errors;
        settings->migrateLegacyCredentials();
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(stored(Keys::mv5AuthToken).isValid()) << "the next launch tries again";
        EXPECT_TRUE(stored(Keys::mv5Guid).isValid());
        EXPECT_FALSE(stored(Keys::clientIdentifier).isValid());
        EXPECT_TRUE(errors.contains({"ERROR [Settings]", "keychain"}));
    }
}
