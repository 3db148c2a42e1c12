/*
 * Takes one token item through first write, rewrite, restart and deletion in a real Secret Service
 * keyring. Writes go in through Keychain; the results are read back through Keychain and the
 * shared SecretStore, and checked in the keyring itself with SecretServiceProbe. settle() comes
 * between a write and the probe's look at it. The stages build on the same item, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include "api/client/Keychain.h"
#include "platform/secretstore/InstalledKeyring.h"
#include "platform/secretstore/SecretServiceProbe.h"
#include "platform/secretstore/SecretStore.h"

#include <QDir>
#include <QDirIterator>

namespace {

const QString kMarker = QStringLiteral("requires user interaction");

// Hidden and system files are listed too, so a dotfile cannot go unnoticed. Folders are not
// listed, so an empty one does not count.
QStringList filesBelow(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    return files;
}

// Searches by service alone, so an item left behind under an old account would show up as well.
std::vector<SecretServiceProbe::Item> itemsOf(const QString &service) {
    return SecretServiceProbe::search({{QStringLiteral("service"), service}});
}

// The token item's whole life, through the store the program installs and the real keyring.
TEST(KeychainKeyring, TokenItemIsWrittenRewrittenAndDeletedInTheKeyring) {
    const QString service = QStringLiteral("com.quorlin.osx.token");
    auto keyring = std::make_unique<InstalledKeyring>();
    ASSERT_TRUE(keyring->loaded()->succeeded());
    ::testing::internal::CaptureStdout();

    EXPECT_FALSE(Keychain::getLoginData(service));
    EXPECT_FALSE(Keychain::getTokenData(service));
    EXPECT_FALSE(Keychain::requiresUserInteraction(service));

    Keychain::setPassword(service, "token-1", "secret-1");
    // Read before settle(): the new pair has to be visible at once.
    EXPECT_EQ(Keychain::getLoginData(service), (Keychain::LoginData{"token-1", "secret-1"}));
    EXPECT_FALSE(Keychain::requiresUserInteraction(service));
    keyring->settle();
    auto token = Keychain::getTokenData(service);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->username, QStringLiteral("token-1"));
    EXPECT_EQ(SecretStore::shared().password(token->passwordReference).password,
              QByteArray("secret-1"));
    auto items = itemsOf(service);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().label, QStringLiteral("Quorlin"));
    EXPECT_EQ(items.front().attributes.value("account"), QStringLiteral("token-1"));
    EXPECT_EQ(items.front().attributes.value("comment"), QString());
    EXPECT_NE(items.front().attributes.value("comment"), kMarker);

    Keychain::setPassword(service, "token-2", "secret-2");
    keyring->settle();
    items = itemsOf(service);
    // The account changed, yet there must still be one item: the rewrite may not leave token-1
    // beside token-2.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().attributes.value("account"), QStringLiteral("token-2"));
    EXPECT_EQ(SecretServiceProbe::secret(items.front().path), QByteArray("secret-2"));
    EXPECT_EQ(Keychain::getTokenData(service),
              (Keychain::TokenData{"token-2", token->passwordReference}));
    EXPECT_EQ(Keychain::getPasswordReference(service, "token-2"), token->passwordReference);
    EXPECT_FALSE(Keychain::getPassword(service, "token-1"));
    EXPECT_EQ(Keychain::getPassword(service, "token-2"), QStringLiteral("secret-2"));

    // The next start reads the same pair under the same reference, which the VPN profile keeps.
    keyring.reset();
    // The old object is already gone here. Without the reset, the assignment would build the new
    // one while the old one still existed.
    keyring = std::make_unique<InstalledKeyring>();
    ASSERT_TRUE(keyring->loaded()->succeeded());
    EXPECT_EQ(Keychain::getTokenData(service),
              (Keychain::TokenData{"token-2", token->passwordReference}));
    EXPECT_EQ(SecretStore::shared().password(token->passwordReference).password,
              QByteArray("secret-2"));

    Keychain::deleteItem(service);
    keyring->settle();
    EXPECT_TRUE(itemsOf(service).empty());
    EXPECT_FALSE(Keychain::getTokenData(service));
    EXPECT_EQ(SecretStore::shared().password(token->passwordReference).outcome.status,
              SecretStatus::itemNotFound);

    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(keyring->failures.empty());
    EXPECT_FALSE(Keychain::isKeyringLocked());
    // This needs a home folder that is empty from the start; a file left there by any of the steps
    // above fails it.
    EXPECT_EQ(filesBelow(QDir::homePath()), QStringList());
}

}  // namespace
