#include <gtest/gtest.h>

#include "FakeService.h"
#include "api/client/Keychain.h"
#include "api/client/MarrowvaneApi.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/secretstore/InstalledKeyring.h"
#include "support/ManualScheduler.h"
#include "support/SimulatedVpnManager.h"
#include "support/TestHome.h"
#include "vpncore/MarrowvaneVpnCore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QTimer>
#include <csignal>

namespace {

const QString kService = QStringLiteral("com.quorlin.osx.token");
const FilterIds kFilters{51, 44, 45, 50, 46, 47, 48, 49, 52};

// Stops the session's keyring daemon: it keeps the Secret Service name on the bus and never
// answers, as a hung daemon does. Lets it go on again when done.
class HungKeyringDaemon final {
public:
    HungKeyringDaemon() {
        auto pid = QDBusConnection::sessionBus().interface()->servicePid(
            QStringLiteral("org.freedesktop.secrets"));
        if (pid.isValid() && pid.value() > 0 && ::kill(pid.value(), SIGSTOP) == 0) {
            m_pid = static_cast<pid_t>(pid.value());
        }
    }
    ~HungKeyringDaemon() {
        if (m_pid) ::kill(m_pid, SIGCONT);
    }
    HungKeyringDaemon(const HungKeyringDaemon &) = delete;
    HungKeyringDaemon &operator=(const HungKeyringDaemon &) = delete;

    bool hung() const { return m_pid != 0; }

private:
    pid_t m_pid = 0;
};

// The longest time the main thread's event loop went without serving a repeating timer.
class GapMeter final {
public:
    GapMeter() {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_largest = std::max(m_largest, m_clock.restart()); });
        m_timer.start(10);
    }
    qint64 largest() const { return m_largest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_largest = 0;
};

class Delegate final : public VpnConnectionDelegate {
public:
    void didChangeStatus(VpnConnectionStatus status, std::optional<QDateTime>) override {
        statuses.push_back(status);
    }
    void didFinishInitializing() override { initialized = true; }

    std::vector<VpnConnectionStatus> statuses;
    bool initialized = false;
};

class HungKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
        SystemVpnManager::setShared(&system);
    }
    void TearDown() override {
        SystemVpnManager::setShared(nullptr);
        DeploymentSettings::setShared(DeploymentSettings{});
    }

    // A log-in through the facade; true when the service accepted it.
    bool login() {
        const FakeApiV1 &v1 = service.v1();
        MarrowvaneApi api(
            ApiVersion::v1, v1.consumerKey, v1.consumerSecret, 2, QUuid::createUuid(), kService,
            kFilters,
            ApiUrl(service.apiHost(), service.apiHost(), service.apiHost(), service.apiHost()));
        std::optional<bool> done;
        api.login(FakeApiV1::kUsername, FakeApiV1::kPassword, false, false,
                  [&](auto user, auto error) { done = user.has_value() && !error; });
        EXPECT_TRUE(waitUntil([&] { return done.has_value(); }, 20000));
        return done.value_or(false);
    }

    std::unique_ptr<MarrowvaneVpnCore> vpnCore() {
        auto core =
            std::make_unique<MarrowvaneVpnCore>(MarrowvaneVpnCore::VpnProtocol::ikev2, kService);
        core->setTunnelPreferences({QStringLiteral("vpn.example")});
        core->setDelegate(&delegate);
        EXPECT_TRUE(waitUntil([&] { return delegate.initialized; }));
        return core;
    }
    void settle(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            waitUntil([] { return false; }, 5);
            scheduler.advance(0);
        }
    }

    TestHome home;
    FakeService service;
    ManualScheduler scheduler;
    SimulatedVpnManager system{&scheduler};
    Delegate delegate;
    const ServerInfo server{"10.0.0.1", "a.vpn.example", "Zurich", "CH", "en"};
};

// The daemon hangs from the start: the first read of the keyring runs into its time-out
// off the main thread; the log-in works but cannot keep its token, and installing the VPN
// profile, which needs the keyring, fails with the keychain's error.
TEST_F(HungKeyring, AtStartLogInAndProfileEndInClearFailuresWhileTheMainThreadRunsOn) {
    HungKeyringDaemon daemon;
    ASSERT_TRUE(daemon.hung());
    GapMeter gaps;
    InstalledKeyring keyring;
    std::optional<bool> loaded;
    Keychain::whenLoaded([&](bool done) { loaded = done; });

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(login());
    auto core = vpnCore();
    std::optional<std::optional<VpnError>> profile;
    core->createProfile([&](std::optional<VpnError> error) { profile = error; });
    ASSERT_TRUE(waitUntil([&] { return profile.has_value(); }, 10000));
    ASSERT_TRUE(*profile);
    EXPECT_EQ((*profile)->connectionError(), VpnConnectionError::keychainAccessFailed);
    EXPECT_FALSE(Keychain::getTokenData(kService));

    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }, 20000));
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(SecretStore::shared().keyringStatus().status, SecretStatus::timedOut);
    EXPECT_FALSE(Keychain::getLoginData(kService));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Keychain error: "), std::string::npos) << printed;
    EXPECT_EQ(printed.find(FakeApiV1::kPassword), std::string::npos);

    // A hang would show as a gap of the keyring's whole time-out.
    EXPECT_LT(gaps.largest(), 1000);
}

// The daemon hangs after the first read: the log-in keeps its token for this run, the
// keyring write runs into its time-out and reaches the failure observer, and a connect with
// that token goes through the simulated VPN while the main thread runs on.
TEST_F(HungKeyring, AfterTheReadLogInAndConnectGoOnFromTheCopyAndTheWriteFailureIsReported) {
    InstalledKeyring keyring;
    ASSERT_TRUE(keyring.loaded()->succeeded());
    HungKeyringDaemon daemon;
    ASSERT_TRUE(daemon.hung());
    GapMeter gaps;

    EXPECT_TRUE(login());
    const auto token = Keychain::getTokenData(kService);
    ASSERT_TRUE(token);
    auto core = vpnCore();
    std::optional<std::optional<VpnError>> failed;
    core->connect(server, token->username, token->passwordReference,
                  [&](bool, std::optional<VpnError> error) { failed = error; });
    settle(300);
    EXPECT_FALSE(failed);
    ASSERT_FALSE(delegate.statuses.empty());
    EXPECT_EQ(delegate.statuses.back(), VpnConnectionStatus::connected);
    EXPECT_EQ(core->connectedServer(), server);

    ASSERT_TRUE(waitUntil([&] { return !keyring.failures.empty(); }, 20000));
    EXPECT_EQ(keyring.failures.front().status, SecretStatus::timedOut);
    EXPECT_EQ(Keychain::getTokenData(kService), token);
    EXPECT_LT(gaps.largest(), 1000);
}

}  // namespace
