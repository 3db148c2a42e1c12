// The tunnel layer's completions come later, on the main thread, even for a failure that is
// known at once: a caller that runs code after its call, or holds a lock or an iterator
// across it, must not be called back inside it.
#include "platform/runtime/MainQueue.h"
#include "platform/vpn/CharonLink.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "platform/vpn/ViciConnection.h"
#include "platform/vpn/VpnProfileStore.h"
#include "support/SimulatedVpnManager.h"
#include "support/TestHome.h"
#include "tests/platform/vpn/TestProfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

class TunnelCompletions : public ::testing::Test {
protected:
    // charon's socket is missing: every attempt to reach it fails at once.
    QString missingSocket() const { return m_dir.filePath("no-charon.vici"); }

    // Points the manager at a socket and a CA file that do not exist, inside the test's own
    // folder. The password resolver ignores the reference it is given and answers with a fixed
    // value, so no case depends on a password store.
    StrongSwanVpnManager::Options managerOptions() const {
        StrongSwanVpnManager::Options o;
        o.viciSocket = missingSocket();
        o.profilePath = m_dir.filePath("vpn-profile.json");
        o.trustedCaFiles = {m_dir.filePath("no-ca.pem")};
        o.watchSleep = false;
        // A long interval keeps automatic reconnects out of the cases, where they could add
        // outcomes of their own.
        o.reconnectInterval = 60;
        o.passwordResolver = [](const QByteArray &, QString *) {
            return std::optional<QByteArray>("secret");
        };
        return o;
    }

    TestHome m_home;
    // Fixture members outlive the locals of the test body, so the folder is removed only after the
    // stores and connections that use it are gone.
    QTemporaryDir m_dir;
};

// Runs a table of calls whose result is known at once or nearly so. Each one must return before
// its completion runs, and the completion must then arrive on the main thread with the expected
// result. The cases share the objects below and run in table order, so a case can depend on what
// an earlier one left behind.
TEST_F(TunnelCompletions, ImmediateOutcomesArriveAfterTheCallOnTheMainThread) {
    struct Outcome {
        bool called = false;
        bool onMainThread = false;
        bool failed = false;
    };
    using Start = std::function<void(Outcome &)>;
    // Records the outcome of one completion.
    const auto record = [](Outcome &outcome, bool failed) {
        outcome.called = true;
        outcome.onMainThread = MainQueue::isMainThread();
        outcome.failed = failed;
    };

    ViciConnection connection(missingSocket());
    CharonLink::Options linkOptions;
    linkOptions.socketPath = missingSocket();
    linkOptions.reconnectInterval = 60;
    CharonLink link(linkOptions);
    StrongSwanVpnManager manager(managerOptions());
    // This store has a folder of its own, so the profile saved here is not the file the manager
    // loads.
    VpnProfileStore store(m_dir.filePath("store/vpn-profile.json"));
    // A folder in the file's place: the write fails on the worker thread.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("blocked/vpn-profile.json"));
    VpnProfileStore blocked(m_dir.filePath("blocked/vpn-profile.json"));
    SimulatedVpnManager simulated;
    // The failure is armed for the next load only. The last case makes the only load on this
    // object and so receives it.
    simulated.failNextLoad(SystemVpnError{SystemVpnErrorCode::configurationReadWriteFailed, {}});

    struct Case {
        const char *what;
        Start start;
        // Whether the completion must report an error. Some calls succeed even without charon,
        // such as loading when no profile is saved.
        bool fails;
    };
    const Case cases[] = {
        {"request without charon",
         [&](Outcome &o) {
             // The completion runs after this lambda has returned, when its parameter o no longer
             // exists. Copying the address of the Outcome avoids that: the object itself lives in
             // the loop below until the wait is over.
             connection.request("version", {},
                                [&, o = &o](VpnResult<ViciMessage> r) { record(*o, !r); });
         },
         true},
        {"open without charon",
         [&](Outcome &o) { connection.open([&, o = &o](VpnResult<> r) { record(*o, !r); }); },
         true},
        {"event registration without charon",
         [&](Outcome &o) {
             connection.registerEvent("ike-updown", [&, o = &o](VpnResult<> r) { record(*o, !r); });
         },
         true},
        {"link open without charon",
         [&](Outcome &o) { link.open([&, o = &o](VpnResult<> r) { record(*o, !r); }); }, true},
        {"link reopened without charon",
         [&](Outcome &o) {
             // The false return value tells the caller at once that the link was not reopened, yet
             // the completion still has to come, and later.
             EXPECT_FALSE(link.reopenNow([&, o = &o](VpnResult<> r) { record(*o, !r); }));
         },
         true},
        {"manager load without charon",
         [&](Outcome &o) {
             manager.loadFromPreferences(
                 [&, o = &o](std::optional<SystemVpnError> e) { record(*o, e.has_value()); });
         },
         false},
        {"manager save of a profile without IKEv2 settings",
         [&](Outcome &o) {
             // An empty profile has no protocol settings, so the save is refused. The manager
             // therefore still has nothing saved when the next case asks for a removal, which
             // counts as success.
             manager.profile() = SystemVpnProfile{};
             manager.saveToPreferences(
                 [&, o = &o](std::optional<SystemVpnError> e) { record(*o, e.has_value()); });
         },
         true},
        {"manager removal of no profile",
         [&](Outcome &o) {
             manager.removeFromPreferences(
                 [&, o = &o](std::optional<SystemVpnError> e) { record(*o, e.has_value()); });
         },
         false},
        {"store save of an unchanged profile",
         [&](Outcome &o) {
             store.save(ikev2TestProfile(), [&, o = &o](VpnResult<> r) { record(*o, !r); });
         },
         false},
        {"store save that the disk refuses",
         [&](Outcome &o) {
             blocked.save(ikev2TestProfile(), [&, o = &o](VpnResult<> r) { record(*o, !r); });
         },
         true},
        {"simulated load that fails",
         [&](Outcome &o) {
             simulated.loadFromPreferences(
                 [&, o = &o](std::optional<SystemVpnError> e) { record(*o, e.has_value()); });
         },
         true},
    };

    // The unchanged save needs the profile on the disk first.
    bool stored = false;
    // This has to finish before the loop starts. Otherwise the store case would be a first write
    // and would not exercise the path where nothing changes.
    store.save(ikev2TestProfile(), [&](VpnResult<> r) { stored = r.ok(); });
    ASSERT_TRUE(waitUntil([&] { return stored; }));

    for (const Case &c : cases) {
        Outcome outcome;
        c.start(outcome);
        // Nothing has waited for events since the call, so a completion seen here must have run
        // inside it. This check has to come before the wait, which lets the completion through.
        EXPECT_FALSE(outcome.called) << c.what << ": called back inside the call";
        ASSERT_TRUE(waitUntil([&] { return outcome.called; })) << c.what;
        EXPECT_TRUE(outcome.onMainThread) << c.what;
        EXPECT_EQ(outcome.failed, c.fails) << c.what;
    }
}

}  // namespace
