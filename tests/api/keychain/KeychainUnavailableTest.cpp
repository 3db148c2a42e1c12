/*
 * Points the session bus address at a socket that does not exist and checks that Keychain still
 * answers in good time. The load is awaited first, so the reads and writes run after it has
 * failed. The time limit covers the load and all the calls together.
 */
#include <gtest/gtest.h>

#include "api/client/Keychain.h"
#include "platform/secretstore/LibsecretSecretStore.h"
#include "platform/secretstore/MirroredSecretStore.h"
#include "support/TestHome.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

TEST(KeychainWithoutSecretService, ReadsGiveNothingAndAWriteIsPrintedOnce) {
    QTemporaryDir dir;
    // Set before the store is built, so that it cannot reach the real session bus. The temporary
    // folder is new and empty, so nothing listens at that path.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath("no-bus")).toUtf8());
    const QString service = QStringLiteral("com.quorlin.osx.token");
    QElapsedTimer timer;
    timer.start();
    MirroredSecretStore store(std::make_unique<LibsecretSecretStore>());
    SecretStore::setShared(&store);
    std::optional<bool> loaded;
    Keychain::whenLoaded([&](bool done) { loaded = done; });
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }));
    EXPECT_FALSE(*loaded);

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Keychain::getLoginData(service));
    EXPECT_FALSE(Keychain::getTokenData(service));
    EXPECT_FALSE(Keychain::requiresUserInteraction(service));
    EXPECT_FALSE(Keychain::isKeyringLocked());
    Keychain::resetRequiresUserInteraction(service);
    Keychain::deleteItem(service);
    Keychain::setPassword(service, "token", "secret");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // The store is a local variable and has to leave the shared slot before it is destroyed.
    SecretStore::setShared(nullptr);

    EXPECT_TRUE(printed.starts_with("Keychain error: No Secret Service is available: ")) << printed;
    // Reset, delete and write all ran, yet together they may print one line.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(printed.find("secret"), std::string::npos);
    EXPECT_LT(timer.elapsed(), 4500);
}

}  // namespace
