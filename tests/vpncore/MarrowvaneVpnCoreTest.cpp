// The facade and the IKEv2 manager over the simulated system VPN and an in-memory keyring.
#include "DelegateLog.h"
#include "api/client/Keychain.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Uuid.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/ManualScheduler.h"
#include "support/SimulatedVpnManager.h"
#include "support/TestHome.h"
#include "vpncore/MarrowvaneVpnCore.h"
#include "vpncore/VpnManagerIkev2.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using V = VpnConnectionStatus;
// Both the facade and the keychain checks use this name, so they look at the same items.
const QString kService = QStringLiteral("com.quorlin.osx.token");

// Puts the in-memory keyring and the simulated VPN in place as the shared ones before a test body
// builds a facade, and withdraws them in the destructor while the members still exist.
class VpnCore : public ::testing::Test {
protected:
    VpnCore() {
        SecretStore::setShared(&store);
        SystemVpnManager::setShared(&system);
    }
    ~VpnCore() override {
        SystemVpnManager::setShared(nullptr);
        SecretStore::setShared(nullptr);
    }

    // A facade whose first report has arrived.
    std::unique_ptr<MarrowvaneVpnCore> facade() {
        auto core =
            std::make_unique<MarrowvaneVpnCore>(MarrowvaneVpnCore::VpnProtocol::ikev2, kService);
        core->setTunnelPreferences({QStringLiteral("vpn.example")});
        core->setDelegate(&delegate);
        // The event loop alone is enough here: the load's completion comes through the main queue,
        // and no script has to play.
        EXPECT_TRUE(waitUntil([&] { return delegate.initialized == 1; }));
        // The first report leaves a status of its own, which would otherwise head each sequence
        // the tests compare.
        delegate.statuses.clear();
        delegate.dates.clear();
        return core;
    }
    // Lets work that hops between the main queue and the scheduler run to its end: a completion
    // may start a script, and a script step may set off the next call. It makes a fixed 20 rounds
    // and does not check that all is quiet.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            // The predicate never holds, so this just runs the event loop for 1 ms times the test
            // time scale.
            waitUntil([] { return false; }, 1);
            // Moves no time forward, so steps with a delay of 0 run and longer ones stay waiting.
            scheduler.advance(0);
        }
    }

    // Comes first so that the home variables already point to the temporary folders when the
    // members below are made.
    TestHome home;
    InMemorySecretStore store;
    ManualScheduler scheduler;
    // Holds a pointer to the scheduler, which therefore has to be declared above it and so
    // outlives it.
    SimulatedVpnManager system{&scheduler};
    DelegateLog delegate;
    const ServerInfo serverA{"10.0.0.1", "a.vpn.example", "Zurich", "CH", "en"};
    const ServerInfo serverB{"10.0.0.2", "b.vpn.example", std::nullopt, std::nullopt, "de"};
};

TEST_F(VpnCore, ConnectWritesTheProfileAndReportsOnlyThroughTheDelegate) {
    auto core = facade();
    int completions = 0;
    // Counted to show that it stays at 0: a connect that succeeds does not call its completion,
    // and the delegate is where success shows.
    core->connect(serverA, "token", "ref-bytes",
                  [&](bool, std::optional<VpnError>) { ++completions; });
    settle();
    // The first profile ever saved makes the status disconnected (from invalid).
    EXPECT_EQ(delegate.statuses, (std::vector<V>{V::disconnected, V::connecting, V::connected}));
    // The script step for connected carries the current time; the steps before it carry no date.
    EXPECT_TRUE(delegate.dates.back());
    EXPECT_EQ(core->connectedServer(), serverA);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(core->isAutoReconnecting());

    // A copy, because p below refers into it and the disconnect further down changes the profile
    // the system holds.
    const SystemVpnProfile stored = *system.storedProfile();
    EXPECT_EQ(stored.localizedDescription, "Quorlin (IKEV2)");
    EXPECT_TRUE(stored.isEnabled);
    EXPECT_TRUE(stored.isOnDemandEnabled);
    // One rule that matches any interface, so on-demand applies on whatever network is there.
    EXPECT_EQ(stored.onDemandRules, (std::vector<VpnOnDemandRule>{{VpnInterfaceType::any}}));
    const VpnIkev2Protocol &p = *stored.protocolConfiguration;
    EXPECT_EQ(p.serverAddress, "10.0.0.1");
    EXPECT_EQ(p.username, "token");
    EXPECT_EQ(p.passwordReference, "ref-bytes");
    // Built from the tunnel preferences given in facade(), not from the server's own host name
    // a.vpn.example.
    EXPECT_EQ(p.remoteIdentifier, "*.vpn.example");
    // The manager's device id as text, so the identifier belongs to this manager and not to the
    // user or the server.
    EXPECT_EQ(p.localIdentifier,
              uuidText(static_cast<VpnManagerIkev2 &>(*core->manager()).deviceId()));
    EXPECT_EQ(p.authenticationMethod, VpnAuthenticationMethod::certificate);
    EXPECT_TRUE(p.useExtendedAuthentication);
    EXPECT_TRUE(p.enablePFS);
    EXPECT_TRUE(p.disconnectOnSleep);
    EXPECT_EQ(p.deadPeerDetectionRate, VpnDeadPeerDetectionRate::high);
    EXPECT_EQ(p.ikeSecurityAssociationParameters.encryptionAlgorithm,
              VpnEncryptionAlgorithm::aes256);
    EXPECT_EQ(p.childSecurityAssociationParameters.integrityAlgorithm,
              VpnIntegrityAlgorithm::sha256);

    bool disconnected = false;
    // Unlike connect, disconnect calls its completion on success too, with no error.
    core->disconnect([&](std::optional<VpnError> error) {
        EXPECT_FALSE(error);
        disconnected = true;
    });
    settle();
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(delegate.last(), V::disconnected);
    EXPECT_FALSE(core->connectedServer());
    EXPECT_FALSE(core->isAutoReconnecting());
    // Left on, on-demand would bring the tunnel up again after it goes down, as drop() in the
    // simulated VPN does.
    EXPECT_FALSE(system.storedProfile()->isOnDemandEnabled);
    EXPECT_FALSE(system.storedProfile()->onDemandRules);
}

// A change of server has to pass through a full stop, and the old server must not be named as
// connected while that goes on.
TEST_F(VpnCore, ConnectingWhileConnectedStopsTheOldTunnelFirst) {
    auto core = facade();
    core->connect(serverA, "token", "ref", [](bool, std::optional<VpnError>) {});
    settle();
    delegate.statuses.clear();
    std::vector<std::optional<ServerInfo>> servers;
    // Notes which server the facade names at each status change. Passing the system's connection
    // limits it to notifications from this VPN.
    NotificationCenter::ObserverId observer = NotificationCenter::defaultCenter().addObserver(
        SystemVpnManager::statusDidChangeNotification,
        [&](const Notification &) { servers.push_back(core->connectedServer()); },
        system.connection());
    core->connect(serverB, "token", "ref", [](bool, std::optional<VpnError>) {});
    settle();
    // The callback refers to servers and core, which end with this test, while the notification
    // center lives on.
    NotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_EQ(delegate.statuses,
              (std::vector<V>{V::disconnecting, V::disconnected, V::connecting, V::connected}));
    // One entry for each of the four statuses above: the server is gone by disconnecting and the
    // new one appears with connected, not with connecting.
    EXPECT_EQ(servers, (std::vector<std::optional<ServerInfo>>{std::nullopt, std::nullopt,
                                                               std::nullopt, serverB}));
}

TEST_F(VpnCore, ConnectFailuresReachTheCompletion) {
    // One failure to arrange and the error it must give. Errors of save and load come through
    // unchanged, while a refused start turns into tunnelStartFailed whatever the system's own code
    // was.
    struct Case {
        const char *what;
        std::function<void(SimulatedVpnManager &)> arrange;
        VpnError expected;
    };
    const SystemVpnError denied{SystemVpnErrorCode::configurationReadWriteFailed, "denied"};
    const Case cases[] = {
        {"save refused", [&](SimulatedVpnManager &s) { s.failNextSave(denied); }, VpnError(denied)},
        {"load fails", [&](SimulatedVpnManager &s) { s.failNextLoad(denied); }, VpnError(denied)},
        {"start refused",
         [&](SimulatedVpnManager &s) {
             s.failNextStart({SystemVpnErrorCode::connectionFailed, {}});
         },
         VpnError(VpnConnectionError::tunnelStartFailed)},
    };
    auto core = facade();
    for (const Case &c : cases) {
        c.arrange(system);
        std::vector<std::pair<bool, std::optional<VpnError>>> results;
        core->connect(serverA, "token", "ref",
                      [&](bool ok, std::optional<VpnError> e) { results.emplace_back(ok, e); });
        settle();
        // Exactly one call; a failure reported by two steps of the same connect would show up as
        // 2.
        ASSERT_EQ(results.size(), 1u) << c.what;
        EXPECT_FALSE(results[0].first) << c.what;
        EXPECT_EQ(results[0].second, c.expected) << c.what;
        // Brings the facade back to rest, so that the next case does not begin with the state this
        // one left.
        core->disconnect();
        settle();
    }
}

TEST_F(VpnCore, DisconnectWhileDisconnectedSavesButStopsNothing) {
    auto core = facade();
    core->connect(serverA, "token", "ref", [](bool, std::optional<VpnError>) {});
    settle();
    core->disconnect();
    settle();
    // Taken after the first disconnect has settled, so the differences below belong to the second
    // one alone.
    const int stops = system.stopCount(), saves = system.saveCount();
    bool done = false;
    // Becomes true when the completion runs without an error, so one flag covers both conditions.
    core->disconnect([&](std::optional<VpnError> e) { done = !e; });
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(system.stopCount(), stops);
    // The profile is written again even though there is no tunnel to stop.
    EXPECT_EQ(system.saveCount(), saves + 1);

    // A failed save reports the error, and the tunnel goes down all the same: a disk must not
    // keep the user's traffic in the tunnel once they turned it off.
    core->connect(serverA, "token", "ref", [](bool, std::optional<VpnError>) {});
    settle();
    // Set after the connect has settled, or the connect's own save would use up the failure.
    system.failNextSave({SystemVpnErrorCode::configurationReadWriteFailed, {}});
    std::optional<VpnError> error;
    // The failure is printed as well as passed to the completion; capturing it lets the text be
    // checked.
    testing::internal::CaptureStdout();
    core->disconnect([&](std::optional<VpnError> e) { error = e; });
    settle();
    // Searching backwards from position 0 can match at the very start alone, so this tests the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Error while disconnecting: ", 0), 0u);
    ASSERT_TRUE(error && error->systemError());
    EXPECT_EQ(system.status(), SystemVpnStatus::disconnected);
}

// With no tunnel up the start goes ahead of the save; a failed save takes it back. With a
// tunnel up the save comes first, and a failed one leaves that tunnel alone.
TEST_F(VpnCore, AFailedSaveEndsTheConnectWithItsErrorAndKeepsWhatRan) {
    // The same failed save with and without a tunnel, and the system status that must remain:
    // connected when one was up, disconnected when none was.
    struct Case {
        const char *what;
        bool tunnelUp;
        SystemVpnStatus expected;
    };
    const Case cases[] = {
        {"nothing up", false, SystemVpnStatus::disconnected},
        {"a tunnel up", true, SystemVpnStatus::connected},
    };
    const SystemVpnError denied{SystemVpnErrorCode::configurationReadWriteFailed, "denied"};
    for (const Case &c : cases) {
        auto core = facade();
        // Both cases connect once first, so that a profile for serverA is stored and the check
        // below has something to compare with.
        core->connect(serverA, "token", "ref", [](bool, std::optional<VpnError>) {});
        settle();
        if (!c.tunnelUp) {
            core->disconnect();
            settle();
        }
        // A copy of the profile for serverA; the failed connect to serverB must leave it as it is.
        const std::optional<SystemVpnProfile> stored = system.storedProfile();
        delegate.statuses.clear();

        system.failNextSave(denied);
        std::vector<std::optional<VpnError>> errors;
        core->connect(serverB, "token", "ref",
                      [&](bool, std::optional<VpnError> e) { errors.push_back(e); });
        settle();
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(errors[0], VpnError(denied)) << c.what;
        EXPECT_EQ(system.status(), c.expected) << c.what;
        EXPECT_EQ(system.storedProfile(), stored) << c.what;
        // Holds in both cases: a start that went ahead of the save must not be reported as
        // connected, and a tunnel that stayed up must not be reported anew.
        EXPECT_EQ(std::count(delegate.statuses.begin(), delegate.statuses.end(), V::connected), 0)
            << c.what;
        // The simulated VPN outlives this round's facade, so its tunnel is taken down before the
        // next round.
        core->disconnect();
        settle();
    }
}

TEST_F(VpnCore, CreateProfileUsesTheTokenItemOrThePlaceholder) {
    auto core = facade();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(core->isProfileInstalled());

    // No token item: the placeholder is written and used.
    std::optional<std::optional<VpnError>> result;
    core->createProfile([&](std::optional<VpnError> e) { result = e; });
    settle();
    // The outer optional tells whether the completion ran, the inner one whether it brought an
    // error; checking one level alone would mix up success and silence.
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(system.storedProfile()->protocolConfiguration->username, "quux");
    EXPECT_EQ(system.storedProfile()->protocolConfiguration->serverAddress, "0.0.0.0");
    const auto placeholder = Keychain::getTokenData(kService);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->username, "quux");
    EXPECT_EQ(Keychain::getPassword(kService, "quux"), "quux");
    // The profile holds the keychain item's reference and not the password, so the two must be the
    // same bytes.
    EXPECT_EQ(system.storedProfile()->protocolConfiguration->passwordReference,
              placeholder->passwordReference);
    EXPECT_TRUE(core->isProfileInstalled());
    // Installing a profile must not make the system connect by itself; connect is what turns
    // on-demand on.
    EXPECT_FALSE(system.storedProfile()->isOnDemandEnabled);

    // With a token item: its account and reference.
    Keychain::setPassword(kService, "real-token", "real-secret");
    core->createProfile([&](std::optional<VpnError> e) { result = e; });
    settle();
    EXPECT_EQ(system.storedProfile()->protocolConfiguration->username, "real-token");
    EXPECT_EQ(system.storedProfile()->protocolConfiguration->passwordReference,
              Keychain::getTokenData(kService)->passwordReference);
    // Ends the capture begun at the top, so it holds the output of both halves.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vpn profile installed: false\n"), std::string::npos);
    EXPECT_NE(out.find("vpn profile installed: true\n"), std::string::npos);
    EXPECT_NE(out.find("VPN profile INSTALLED completion\n"), std::string::npos);

    core->removeProfile();
    settle();
    EXPECT_FALSE(system.storedProfile());
    EXPECT_FALSE(core->isProfileInstalled());
}

TEST_F(VpnCore, CreateProfileFailures) {
    auto core = facade();
    std::optional<std::optional<VpnError>> result;

    // With no token item the placeholder has to be added, and this makes that step fail, before a
    // profile is saved.
    store.setFailure(InMemorySecretStore::Operation::add,
                     SecretOutcome::failure(SecretStatus::locked));
    core->createProfile([&](std::optional<VpnError> e) { result = e; });
    settle();
    ASSERT_TRUE(result && *result);
    // The keyring's own status, locked, is not passed on; the caller gets one general keychain
    // error.
    EXPECT_EQ((*result)->connectionError(), VpnConnectionError::keychainAccessFailed);
    EXPECT_FALSE(system.storedProfile());
    // Taken away so that the second half gets past the keychain and fails at the save instead.
    store.setFailure(InMemorySecretStore::Operation::add, std::nullopt);

    system.failNextSave({SystemVpnErrorCode::configurationReadWriteFailed, {}});
    // Otherwise the error of the first half would still be there and pass the check without a new
    // call.
    result.reset();
    core->createProfile([&](std::optional<VpnError> e) { result = e; });
    settle();
    ASSERT_TRUE(result && *result);
    EXPECT_TRUE((*result)->systemError());
    EXPECT_FALSE(core->manager()->isProfileInstalled());
}

// One notification names another sender and the other names none; neither may reach the delegate
// as a status.
TEST_F(VpnCore, IgnoresStatusNotificationsOfOtherConnections) {
    auto core = facade();
    NotificationCenter::defaultCenter().post(SystemVpnManager::statusDidChangeNotification,
                                             QStringLiteral("another"));
    NotificationCenter::defaultCenter().post(SystemVpnManager::statusDidChangeNotification);
    EXPECT_TRUE(delegate.statuses.empty());
}

TEST_F(VpnCore, FirstReportNeedsASuccessfulRead) {
    // Set before the facade is made, because the facade loads the preferences without being asked
    // and that first load has to fail.
    system.failNextLoad({SystemVpnErrorCode::configurationReadWriteFailed, {}});
    MarrowvaneVpnCore core(MarrowvaneVpnCore::VpnProtocol::ikev2, kService);
    core.setDelegate(&delegate);
    settle();
    EXPECT_EQ(delegate.initialized, 0);
    EXPECT_TRUE(delegate.statuses.empty());

    // The failure was used up by the first facade, so this one's load succeeds. Both share the
    // delegate, and a count of 1 shows that the first stays silent.
    MarrowvaneVpnCore second(MarrowvaneVpnCore::VpnProtocol::ikev2, kService);
    second.setDelegate(&delegate);
    settle();
    EXPECT_EQ(delegate.initialized, 1);
    // The read succeeded but nothing is stored, so the first status is invalid: a report of its
    // own, unlike the silence after a failed read.
    EXPECT_EQ(delegate.statuses, std::vector<V>{V::invalid});
    // Each manager has its own device id, even within the same home folder.
    EXPECT_NE(static_cast<VpnManagerIkev2 &>(*core.manager()).deviceId(),
              static_cast<VpnManagerIkev2 &>(*second.manager()).deviceId());
}

// Without a manager the facade must still take every call: connect answers with an error, the
// completions of disconnect and createProfile stay uncalled, and the queries answer false.
TEST_F(VpnCore, OpenVpnFacadeHasNoManager) {
    testing::internal::CaptureStdout();
    MarrowvaneVpnCore core(MarrowvaneVpnCore::VpnProtocol::openVpn, kService);
    core.setDelegate(&delegate);
    std::optional<VpnError> error;
    core.connect(serverA, "t", "r", [&](bool ok, std::optional<VpnError> e) {
        EXPECT_FALSE(ok);
        error = e;
    });
    bool disconnectCalled = false;
    core.disconnect([&](std::optional<VpnError>) { disconnectCalled = true; });
    // Shares the flag with disconnect, so the single check below covers both completions.
    core.createProfile([&](std::optional<VpnError>) { disconnectCalled = true; });
    core.removeProfile();
    EXPECT_FALSE(core.isProfileInstalled());
    EXPECT_FALSE(core.isAutoReconnecting());
    settle();
    // The whole output is compared, so all the calls above together may print this line once and
    // nothing more.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TODO\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->connectionError(), VpnConnectionError::vpnManagerUnavailable);
    EXPECT_FALSE(disconnectCalled);
    // The delegate set above is not kept when there is no manager.
    EXPECT_EQ(core.delegate(), nullptr);
    EXPECT_EQ(core.keychainTokenService(), kService);
}

TEST(VpnCoreTypes, StringValues) {
    const std::pair<V, const char *> statuses[] = {
        {V::invalid, "invalid"},
        {V::disconnected, "disconnected"},
        {V::disconnecting, "disconnecting"},
        {V::connected, "connected"},
        {V::connecting, "connecting"},
        {V::reasserting, "reasserting"},
    };
    for (const auto &[status, name] : statuses) EXPECT_EQ(stringValue(status), name);
    // An empty host still leaves its label, with the space after the colon at the end of the text.
    EXPECT_EQ((ServerInfo{"1.2.3.4", "", {}, {}, "en"}).stringValue(), "IP: 1.2.3.4 - HOST: ");
    EXPECT_EQ((ServerInfo{"1.2.3.4", "h", {}, {}, "en"}).stringValue(), "IP: 1.2.3.4 - HOST: h");
}

}  // namespace
