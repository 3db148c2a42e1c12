// The connection manager end to end: real probes and real tunnels to strongSwan responders in
// network namespaces (tests/lab/vpnlab).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

#include "Lab.h"
#include "NetworkNamespace.h"
#include "api/client/Keychain.h"
#include "app/core/connection/ConnectionManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "platform/vpn/ViciConnection.h"
#include "support/TestHome.h"

namespace {

constexpr const char *kService = "com.quorlin.osx.token";

// Responders: 0 answers at once, 1 holds its packets for 150 ms, 2 answers at once but knows
// another EAP secret for the token and so refuses the client, 3 holds its packets for 800 ms.
constexpr int kFast = 0;
constexpr int kSlow = 1;
constexpr int kRefusing = 2;
constexpr int kSluggish = 3;

}  // namespace

class ConnectionManagerLab : public ClientLabSuite {
protected:
    static void SetUpTestSuite() {
        startClientLab({QString(), QStringLiteral("delay=150"),
                        QStringLiteral("secret=another-secret"), QStringLiteral("delay=800")});
    }

    void SetUp() override {
        ClientLabSuite::SetUp();
        if (setUpFailedOrSkipped()) return;

        m_savedSettings = DeploymentSettings::shared();
        DeploymentSettings lab = m_savedSettings;
        lab.vpnServerDomain = s_lab->domain();
        DeploymentSettings::setShared(lab);
        SecretStore::setShared(&m_secrets);
        Keychain::setPassword(kService, Lab::defaultUser(), Lab::defaultSecret());
        Keychain::resetRequiresUserInteraction(kService);

        StrongSwanVpnManager::Options options;
        options.viciSocket = s_lab->viciSocket();
        options.trustedCaFiles = {s_lab->caFile()};
        options.profilePath = m_folder.filePath("vpn-profile.json");
        options.watchSleep = false;
        // charon's answers and the tunnel take as many times as long as everything else here.
        options.connectTimeout = 10 * testTimeScale();
        options.requestTimeout = ViciConnection::defaultTimeout * testTimeScale();
        options.restartDelay = m_restartDelay;
        options.networkNamespace = s_lab->clientNamespace();
        // The password behind the token item's reference, as the tunnel layer reads it.
        options.passwordResolver = [](const QByteArray &reference,
                                      QString *error) -> std::optional<QByteArray> {
            const SecretPasswordLookup lookup = SecretStore::shared().password(reference);
            if (!lookup.outcome.succeeded()) *error = lookup.outcome.reason;
            return lookup.password;
        };
        m_vpn = std::make_unique<StrongSwanVpnManager>(options);
        SystemVpnManager::setShared(m_vpn.get());

        m_statuses = NotificationCenter::defaultCenter().addObserver(
            "MV.VPNStatusChanged", [this](const Notification &notification) {
                statuses.push_back(notification.object.value<VpnConnectionStatus>());
            });
        manager = std::make_unique<ConnectionManager>(kService);
        bool installed = false;
        manager->vpnConnection().createProfile([&](auto error) {
            EXPECT_FALSE(error);
            installed = true;
        });
        ASSERT_TRUE(waitUntil([&] { return installed; }, 10000));
        ASSERT_TRUE(
            waitUntil([&] { return manager->vpnStatus() == VpnConnectionStatus::disconnected; }));
        statuses.clear();
    }

    void TearDown() override {
        if (manager) {
            bool stopped = false;
            manager->disconnect([&](auto) { stopped = true; });
            waitUntil(
                [&] {
                    return stopped && manager->vpnStatus() == VpnConnectionStatus::disconnected;
                },
                10000);
            manager.reset();
        }
        NotificationCenter::defaultCenter().removeObserver(m_statuses);
        SystemVpnManager::setShared(nullptr);
        m_vpn.reset();
        SecretStore::setShared(nullptr);
        if (s_lab) DeploymentSettings::setShared(m_savedSettings);
    }

    static std::shared_ptr<ServerItem> candidate(const QString &name, const QString &ip) {
        return std::make_shared<ServerItem>(1, name, "CH", QString("Lab"), std::nullopt, ip,
                                            std::nullopt, false, std::nullopt, false,
                                            LocationCategory::general);
    }
    static QString responder(int index) { return s_lab->responders()[std::size_t(index)].address; }
    // Connected, and to the server at `address`.
    bool connectedTo(const QString &address) const {
        const auto server = manager->vpnConnection().connectedServer();
        return manager->vpnStatus() == VpnConnectionStatus::connected && server &&
               server->ip == address;
    }
    // charon lists the kill switch's policies. What they let through is the tunnel layer's
    // own tests' matter.
    static bool blockInCharon() {
        QString policies;
        s_lab->clientSwanctl({"--list-pols"}, &policies);
        return policies.contains("kill-switch");
    }
    static UILocation location() {
        return UILocation{.kind = LocationType::country,
                          .countryCode = "CH",
                          .category = LocationCategory::general};
    }

    // The pause before the system's on-demand rule brings a dropped tunnel back.
    double m_restartDelay = 1;
    std::unique_ptr<ConnectionManager> manager;
    std::vector<VpnConnectionStatus> statuses;
    std::vector<std::optional<ConnectionError>> completions;

private:
    QTemporaryDir m_folder;
    InMemorySecretStore m_secrets;
    DeploymentSettings m_savedSettings;
    std::unique_ptr<StrongSwanVpnManager> m_vpn;
    NotificationCenter::ObserverId m_statuses = 0;
};

TEST_F(ConnectionManagerLab, ConnectsToTheResponderThatAnswersFirst) {
    auto silent = candidate("silent", s_lab->silentAddress());
    auto fast = candidate("fast", responder(kFast));
    auto slow = candidate("slow", responder(kSlow));
    manager->connectToServers({silent, slow, fast}, location(), ConnectionInitiator::user,
                              [this](auto error) { completions.push_back(error); });

    ASSERT_TRUE(
        waitUntil([&] { return manager->vpnStatus() == VpnConnectionStatus::connected; }, 20000));
    EXPECT_EQ(manager->vpnConnection().connectedServer()->ip, responder(kFast));
    EXPECT_EQ(completions, std::vector<std::optional<ConnectionError>>{std::nullopt});
    EXPECT_EQ(statuses, (std::vector<VpnConnectionStatus>{VpnConnectionStatus::connecting,
                                                          VpnConnectionStatus::connected}));
    ASSERT_TRUE(fast->ping());
    // The slow responder may still be on its way when the attempt starts.
    ASSERT_TRUE(waitUntil([&] { return slow->ping().has_value(); }));
    EXPECT_GE(*slow->ping(), 150);
    EXPECT_LT(*fast->ping(), *slow->ping());
    EXPECT_FALSE(silent->ping());
}

TEST_F(ConnectionManagerLab, MovesOnWhenTheFastestResponderRefusesTheClient) {
    auto silent = candidate("silent", s_lab->silentAddress());
    auto refusing = candidate("refusing", responder(kRefusing));
    auto slow = candidate("slow", responder(kSlow));
    manager->connectToServers({refusing, silent, slow}, location(), ConnectionInitiator::user,
                              [this](auto error) { completions.push_back(error); });

    ASSERT_TRUE(
        waitUntil([&] { return manager->vpnStatus() == VpnConnectionStatus::connected; }, 30000));
    EXPECT_EQ(manager->vpnConnection().connectedServer()->ip, responder(kSlow));
    EXPECT_EQ(completions, std::vector<std::optional<ConnectionError>>{std::nullopt});
    // The refused attempt came first, then the one that held.
    EXPECT_EQ(statuses, (std::vector<VpnConnectionStatus>{
                            VpnConnectionStatus::connecting, VpnConnectionStatus::disconnected,
                            VpnConnectionStatus::connecting, VpnConnectionStatus::connected}));
    EXPECT_LT(*refusing->ping(), *slow->ping());
}

TEST_F(ConnectionManagerLab, AnEstablishedConnectionThatDropsMovesOnThenLeavesOnDemandToTheSystem) {
    auto fast = candidate("fast", responder(kFast));
    auto slow = candidate("slow", responder(kSlow));
    manager->connectToServers({slow, fast}, location(), ConnectionInitiator::user,
                              [this](auto error) { completions.push_back(error); });
    ASSERT_TRUE(
        waitUntil([&] { return manager->vpnStatus() == VpnConnectionStatus::connected; }, 20000));
    ASSERT_EQ(manager->vpnConnection().connectedServer()->ip, responder(kFast));

    // The server ends the tunnel: the other candidate takes over rather than the same one again.
    ASSERT_EQ(s_lab->responderSwanctl(kFast, {"--terminate", "--ike", "lab"}), 0);
    ASSERT_TRUE(waitUntil([&] { return connectedTo(responder(kSlow)); }, 20000));
    EXPECT_EQ(completions,
              (std::vector<std::optional<ConnectionError>>{std::nullopt, std::nullopt}));

    // None left: the list's error; on demand stays on, so the kill switch holds the traffic
    // while the system brings the tunnel back to the last server.
    ASSERT_EQ(s_lab->responderSwanctl(kSlow, {"--terminate", "--ike", "lab"}), 0);
    ASSERT_TRUE(waitUntil([&] { return completions.size() >= 3; }, 20000));
    EXPECT_EQ(completions[2], ConnectionError::endOfServerListReached);
    EXPECT_TRUE(manager->isBlockingTraffic());
    ASSERT_TRUE(waitUntil([&] { return connectedTo(responder(kSlow)); }, 20000));
    EXPECT_TRUE(manager->isBlockingTraffic());

    // The user's off ends both.
    manager->disconnect();
    EXPECT_TRUE(waitUntil(
        [&] {
            return manager->vpnStatus() == VpnConnectionStatus::disconnected &&
                   !manager->isBlockingTraffic();
        },
        10000));
}

// Another user of the machine left their kill switch in charon (their keyring locked while
// they were blocked): it holds this user's traffic too. The connect ends at once with an error
// that names it, rather than a generic one after charon's time-out.
TEST_F(ConnectionManagerLab, AnotherUsersBlockIsNamedInsteadOfAGenericError) {
    QTemporaryDir theirFolder;
    StrongSwanVpnManager::Options theirs;
    theirs.viciSocket = s_lab->viciSocket();
    theirs.trustedCaFiles = {s_lab->caFile()};
    theirs.profilePath = theirFolder.filePath("vpn-profile.json");
    theirs.connectionName = Bundle::identifier() + QStringLiteral(".uid4242");
    theirs.watchSleep = false;
    theirs.networkNamespace = s_lab->clientNamespace();
    theirs.passwordResolver = [](const QByteArray &, QString *error) {
        *error = QStringLiteral("locked");
        return std::optional<QByteArray>();
    };
    const auto settle = [](SystemVpnManager &vpn) {
        bool done = false;
        vpn.loadFromPreferences([&](auto) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    };
    {
        StrongSwanVpnManager other(theirs);
        settle(other);
        VpnIkev2Protocol ikev2;
        ikev2.serverAddress = responder(kFast);
        ikev2.username = Lab::defaultUser();
        ikev2.passwordReference = "theirs";
        ikev2.useExtendedAuthentication = true;
        other.profile().protocolConfiguration = ikev2;
        other.profile().isEnabled = true;
        other.profile().isOnDemandEnabled = true;
        bool saved = false;
        other.saveToPreferences([&](auto) { saved = true; });
        ASSERT_TRUE(waitUntil([&] { return saved; }));
        ASSERT_FALSE(other.startVpnTunnel());
        ASSERT_TRUE(waitUntil([&] { return other.isBlockingTraffic(); }));
    }

    auto fast = candidate("fast", responder(kFast));
    QElapsedTimer clock;
    clock.start();
    manager->connectToServers({fast}, location(), ConnectionInitiator::user,
                              [this](auto error) { completions.push_back(error); });
    ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }, 20000));
    EXPECT_LT(clock.elapsed(), 8000);
    ASSERT_EQ(completions.front(), ConnectionError::blockedByAnotherUser);
    EXPECT_TRUE(ConnectionManager::errorMessage(ConnectionError::blockedByAnotherUser)
                    .startsWith("Another user of this computer has the kill switch on"));

    // Their next start finds the block without a tunnel of theirs and takes it out.
    StrongSwanVpnManager other(theirs);
    settle(other);
    EXPECT_TRUE(waitUntil([&] { return !manager->vpnConnection().killSwitchFault(); }, 40000));
}

// A location chosen while protected (a Wi-Fi rule's connect, say) whose every server refuses:
// the request ends with the list's error and the block stays while the system goes on
// reconnecting; only the user's off takes it out.
TEST_F(ConnectionManagerLab, AFreshRequestThatRunsOutOfServersUnderTheBlockKeepsIt) {
    manager->connectToServer(candidate("fast", responder(kFast)), location(),
                             ConnectionInitiator::user, [](auto) {});
    ASSERT_TRUE(waitUntil([&] { return connectedTo(responder(kFast)); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return manager->isBlockingTraffic(); }, 10000));

    manager->connectToServers({candidate("refusing", responder(kRefusing))}, location(),
                              ConnectionInitiator::smartRule,
                              [this](auto error) { completions.push_back(error); });
    ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }, 30000));
    EXPECT_EQ(completions,
              std::vector<std::optional<ConnectionError>>{ConnectionError::endOfServerListReached});
    EXPECT_TRUE(manager->vpnConnection().isAutoReconnecting());
    EXPECT_FALSE(manager->isConnectRequestRunning());
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(manager->isBlockingTraffic()) << "round " << round;
        EXPECT_TRUE(blockInCharon()) << "round " << round;
        QThread::msleep(500);
    }

    manager->disconnect();
    EXPECT_TRUE(waitUntil([&] { return !manager->isBlockingTraffic(); }, 10000));
    EXPECT_TRUE(s_lab->clientReaches(responder(kSlow)));
}

// Before a tunnel of ours was up there was nothing to protect: a first connect whose every
// server refuses ends with the internet as it was.
TEST_F(ConnectionManagerLab, AFirstConnectThatRunsOutOfServersLeavesNothingBlocked) {
    manager->connectToServers({candidate("refusing", responder(kRefusing))}, location(),
                              ConnectionInitiator::user,
                              [this](auto error) { completions.push_back(error); });
    ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }, 30000));
    EXPECT_EQ(completions,
              std::vector<std::optional<ConnectionError>>{ConnectionError::endOfServerListReached});
    EXPECT_FALSE(manager->vpnConnection().isAutoReconnecting());
    EXPECT_TRUE(waitUntil([&] { return !manager->isBlockingTraffic(); }, 10000));
    EXPECT_TRUE(s_lab->clientReaches(responder(kSlow)));
}

// The token item went while connected; the server then ends the tunnel: the fail-over can't
// read the token, and the block stays while the system goes on trying.
TEST_F(ConnectionManagerLab, AMissingTokenDuringAFailOverKeepsTheBlock) {
    manager->connectToServers(
        {candidate("fast", responder(kFast)), candidate("sluggish", responder(kSluggish))},
        location(), ConnectionInitiator::user,
        [this](auto error) { completions.push_back(error); });
    ASSERT_TRUE(waitUntil([&] { return connectedTo(responder(kFast)); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return manager->isBlockingTraffic(); }, 10000));

    Keychain::deleteItem(kService);
    ASSERT_EQ(s_lab->responderSwanctl(kFast, {"--terminate", "--ike", "lab"}), 0);
    ASSERT_TRUE(waitUntil([&] { return completions.size() >= 2; }, 20000));
    EXPECT_EQ(completions, (std::vector<std::optional<ConnectionError>>{
                               std::nullopt, ConnectionError::keychainAccessFailed}));
    EXPECT_TRUE(manager->vpnConnection().isAutoReconnecting());
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(manager->isBlockingTraffic()) << "round " << round;
        EXPECT_TRUE(blockInCharon()) << "round " << round;
        QThread::msleep(500);
    }
}

// The system brings a dropped tunnel back at once, well before an 800 ms probe reply.
class ConnectionManagerQuickRestartLab : public ConnectionManagerLab {
protected:
    void SetUp() override {
        m_restartDelay = 0.05;
        ConnectionManagerLab::SetUp();
    }
};

TEST_F(ConnectionManagerQuickRestartLab,
       ATunnelBroughtBackWhileProbingDoesNotCompleteTheNewRequest) {
    bool oldUp = false;
    manager->connectToServer(candidate("fast", responder(kFast)), location(),
                             ConnectionInitiator::user, [](auto) {});
    ASSERT_TRUE(
        waitUntil([&] { return manager->vpnStatus() == VpnConnectionStatus::connected; }, 20000));

    // The new request's only candidate answers its probe after 800 ms; meanwhile the server
    // ends the old tunnel and the system's on-demand rule brings it straight back.
    auto sluggish = candidate("sluggish", responder(kSluggish));
    std::vector<std::pair<std::optional<ConnectionError>, QString>> heard;
    manager->connectToServers({sluggish}, location(), ConnectionInitiator::user, [&](auto error) {
        const auto server = manager->vpnConnection().connectedServer();
        heard.emplace_back(error, server ? server->ip : QString());
    });
    statuses.clear();
    ASSERT_EQ(s_lab->responderSwanctl(kFast, {"--terminate", "--ike", "lab"}), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            oldUp =
                std::count(statuses.begin(), statuses.end(), VpnConnectionStatus::connected) == 1 &&
                !sluggish->ping();
            return oldUp || sluggish->ping().has_value();
        },
        10000));
    ASSERT_TRUE(oldUp) << "the old tunnel did not come back before the probe's reply";
    EXPECT_EQ(manager->vpnConnection().connectedServer()->ip, responder(kFast));
    EXPECT_TRUE(heard.empty());

    // The request's own attempt replaces that tunnel, and only then does it complete.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto server = manager->vpnConnection().connectedServer();
            return manager->vpnStatus() == VpnConnectionStatus::connected && server &&
                   server->ip == responder(kSluggish);
        },
        30000));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, std::nullopt);
    EXPECT_EQ(heard[0].second, responder(kSluggish));
}
