// A locked keyring cannot be unlocked again without a prompt, so this runs in a keyring of
// its own.
#include <gtest/gtest.h>

#include "SecretServiceProbe.h"
#include "platform/secretstore/LibsecretSecretStore.h"

#include <QElapsedTimer>

namespace {

// Adds an item while the keyring is open, locks it, and then runs each operation in turn, timing
// it. The item and its reference must be obtained before the lock, since add and find fail
// afterwards.
TEST(LockedKeyring, EveryOperationFailsAsLockedWithoutWaitingForAPrompt) {
    LibsecretSecretStore store(std::chrono::seconds(10));
    const QString service = QStringLiteral("com.quorlin.osx.token");
    GenericPasswordItem item;
    item.service = service;
    item.account = QStringLiteral("token");
    item.password = QByteArray("secret");
    ASSERT_TRUE(store.add(item).succeeded());
    const QByteArray reference = store.find({service, std::nullopt}).item->persistentReference;
    ASSERT_TRUE(SecretServiceProbe::lockDefaultCollection());

    GenericPasswordItem other = item;
    // A service not yet in the keyring keeps add from being refused as a duplicate, so that locked
    // is the only reason left.
    other.service = QStringLiteral("com.quorlin.other");
    struct Case {
        const char *name;
        std::function<SecretOutcome()> run;
    };
    // The calls are wrapped in functions so that each one starts inside the loop, after its own
    // timer has started.
    const Case cases[] = {
        {"find",
         [&] {
             return store.find({service, std::nullopt}).outcome;
         }},
        {"find with password",
         [&] {
             return store.find({service, QStringLiteral("token")}, true).outcome;
         }},
        {"add", [&] { return store.add(other); }},
        {"update",
         [&] {
             return store.update({service, std::nullopt},
                                 {QStringLiteral("x"), QByteArray("y"), QString()});
         }},
        {"remove",
         [&] {
             return store.remove({service, std::nullopt});
         }},
        {"password", [&] { return store.password(reference).outcome; }},
        {"load", [&] { return store.load().outcome; }},
        {"status", [&] { return store.status(); }},
        {"keyring status", [&] { return store.keyringStatus(); }},
    };
    for (const Case &c : cases) {
        QElapsedTimer timer;
        timer.start();
        // The casts make a mismatch print as two numbers.
        EXPECT_EQ(static_cast<int>(c.run().status), static_cast<int>(SecretStatus::locked))
            << c.name;
        // Half the time-out: nothing waited for a prompt that never comes.
        EXPECT_LT(timer.elapsed(), 5000) << c.name;
    }

    // A locked item can still be found by its attributes. One item for the service and none for
    // the other shows that the refused remove and add changed nothing.
    auto items = SecretServiceProbe::search({{QStringLiteral("service"), service}});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items.front().locked);
    EXPECT_TRUE(SecretServiceProbe::search({{QStringLiteral("service"), other.service}}).empty());
}

}  // namespace
