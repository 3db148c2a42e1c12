// The blocked-connection screen with the block really in charon: the program's delegate, its
// connection manager and the popover's container against a strongSwan responder of the lab
// (tests/lab/vpnlab), a client charon and the fake service. The test runs inside the lab's
// client namespace, so what it reaches is what the block lets through.

#include "../connection/NetworkNamespace.h"
#include "Lab.h"
#include "api/client/Keychain.h"
#include "app/models/TunnelModel.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/popover/KillswitchViewController.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "app/ui/popover/NoticeTexts.h"
#include "app/ui/settings/CheckConnectionViewController.h"
#include "platform/bundle/Bundle.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "support/DelegateBench.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

namespace {

// The container reads the consent step from the program's standard defaults: they live in a
// home of this run's own, made before anything opens them.
const auto *privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

// Stops the client charon as a debugger or an overloaded machine would: its socket takes
// connections and nothing answers, while its policies and routes stay in force. It runs on
// again when the object goes, whatever the test did meanwhile.
class SilentCharon final {
public:
    explicit SilentCharon(qint64 pid) : m_pid(pid) {
        if (::kill(static_cast<pid_t>(m_pid), SIGSTOP) != 0) return;
        // The signal lands a moment later: stopped once the kernel says so.
        for (int tries = 0; tries < 200 && !m_stopped; ++tries) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
            m_stopped = stat.open(QIODevice::ReadOnly) &&
                        stat.readAll().split(')').value(1).trimmed().startsWith('T');
            if (!m_stopped) QThread::msleep(10);
        }
        if (!m_stopped) ::kill(static_cast<pid_t>(m_pid), SIGCONT);
    }
    ~SilentCharon() { resume(); }
    SilentCharon(const SilentCharon &) = delete;
    SilentCharon &operator=(const SilentCharon &) = delete;

    bool stopped() const { return m_stopped; }
    void resume() {
        if (m_stopped) ::kill(static_cast<pid_t>(m_pid), SIGCONT);
        m_stopped = false;
    }

private:
    qint64 m_pid;
    bool m_stopped = false;
};

class KillswitchScreenLab : public ClientLabSuite, protected DelegateBench {
protected:
    // The tunnel's server, and a second responder that stands for the rest of the internet.
    static void SetUpTestSuite() { startClientLab({QString(), QString()}); }
    static void TearDownTestSuite() { ClientLabSuite::TearDownTestSuite(); }

    void SetUp() override {
        ClientLabSuite::SetUp();
        if (setUpFailedOrSkipped()) return;
        DelegateBench::Options bench;
        bench.adjustDeployment = [](DeploymentSettings &deployment) {
            deployment.vpnServerDomain = s_lab->domain();
        };
        ASSERT_TRUE(setUpBench(bench));
        // charon answers in real time: so do the program's timers.
        Scheduler::setShared(nullptr);
        UserDefaults::standard().set(true, "trackingConsentStepFinished");
        service.v1().status["required_client_versions"]["mac_7"] = "0.0.1";
        // One token for the service and the tunnel: the responder knows it too.
        FakeApiV1::Token token;
        token.token = Lab::defaultUser();
        token.secret = Lab::defaultSecret();
        token.username = FakeApiV1::kUsername;
        service.v1().tokens[token.token] = token;
        Keychain::setPassword(StoredSession::keychainService(), Lab::defaultUser(),
                              Lab::defaultSecret());
        Keychain::resetRequiresUserInteraction(StoredSession::keychainService());

        StrongSwanVpnManager::Options options = vpnOptions(m_folder.filePath("vpn-profile.json"));
        options.passwordResolver = [](const QByteArray &reference,
                                      QString *error) -> std::optional<QByteArray> {
            const SecretPasswordLookup lookup = SecretStore::shared().password(reference);
            if (!lookup.outcome.succeeded()) *error = lookup.outcome.reason;
            return lookup.password;
        };
        m_vpn = std::make_unique<StrongSwanVpnManager>(options);
        SystemVpnManager::setShared(m_vpn.get());

        AppDelegate::Services services = quietServices();
        services.scheduler = nullptr;
        services.connection.scheduler = nullptr;
        startApp(std::move(services));
        ASSERT_TRUE(waitFor([&] { return launched() && signedIn(); }, 20000));
        ASSERT_TRUE(installProfile());
        container = std::make_unique<MainContainerViewController>(screenModels());
        container->show();
        ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::main; }));
    }

    void TearDown() override {
        if (s_lab && app) {
            s_lab->responderSwanctl(0, {"--load-conns"});
            bool stopped = false;
            app->vpnConnection().disconnect([&](auto) { stopped = true; });
            waitFor([&] { return stopped && !app->vpnConnection().isBlockingTraffic(); }, 15000);
        }
        container.reset();
        if (app) tearDownBench();
        m_vpn.reset();
    }

    static StrongSwanVpnManager::Options vpnOptions(const QString &profilePath) {
        StrongSwanVpnManager::Options options;
        options.viciSocket = s_lab->viciSocket();
        options.trustedCaFiles = {s_lab->caFile()};
        options.profilePath = profilePath;
        options.watchSleep = false;
        options.connectTimeout = 10;
        options.requestTimeout = 3;
        options.reconnectInterval = 1;
        return options;
    }

    std::optional<ContainerScreen> shown() const { return container->shownScreenKind(); }
    MainViewController *mainScreen() const {
        return qobject_cast<MainViewController *>(container->shownScreen());
    }
    UILocation theServer() const {
        return UILocation{.id = 1,
                          .kind = LocationType::server,
                          .name = "Lab 1",
                          .ip = server(),
                          .countryCode = "CH",
                          .category = LocationCategory::general};
    }
    KillswitchViewController *blockedScreen() const {
        return qobject_cast<KillswitchViewController *>(container->shownScreen());
    }
    QString server() const { return s_lab->responders()[0].address; }
    QString outside() const { return s_lab->responders()[1].address; }
    bool connectedToTheServer() const {
        const auto connected = app->vpnConnection().vpnConnection().connectedServer();
        return app->vpnStatus() == VpnConnectionStatus::connected && connected &&
               connected->ip == server();
    }
    bool blockInCharon() const {
        QString policies;
        s_lab->clientSwanctl({"--list-pols"}, &policies);
        return policies.contains("kill-switch");
    }

    // Connected to the responder, which then ends the tunnel and takes no new one: the
    // system reconnects on demand behind the block, and the popover shows it.
    void blockTheConnection() {
        ASSERT_EQ(s_lab->responderSwanctl(0, {"--load-conns"}), 0);
        models->tunnel.performConnect(theServer(), ConnectionInitiator::user);
        ASSERT_TRUE(waitFor([&] { return connectedToTheServer(); }, 30000));
        ASSERT_TRUE(waitFor([&] { return app->vpnConnection().isBlockingTraffic(); }, 10000));
        const QString none = m_folder.filePath("no-connections.conf");
        QFile file(none);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("connections {}\n");
        file.close();
        ASSERT_EQ(s_lab->responderSwanctl(0, {"--load-conns", "--file", none}), 0);
        ASSERT_EQ(s_lab->responderSwanctl(0, {"--terminate", "--ike", "lab"}), 0);
        ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::killswitch; }, 30000))
            << (shown() ? screenName(*shown()).toStdString() : "none");
        ASSERT_TRUE(blockInCharon());
    }

    // The blocked screen is shown with its button in reach. (What the block lets through is
    // the tunnel layer's own tests' matter, and the end-to-end run's.)
    void expectBlockedWithUnblockInReach(const char *when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(shown(), ContainerScreen::killswitch)
            << (shown() ? screenName(*shown()).toStdString() : "none");
        KillswitchViewController *screen = blockedScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->unblockButton()->isVisible());
        EXPECT_TRUE(screen->unblockButton()->isEnabled());
    }

    // What the popover shows, once the layout has followed the last change, to PNG.
    void picture(const char *name) {
        settle();
        saveScreenshot(*container, name);
    }

    std::unique_ptr<MainContainerViewController> container;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<StrongSwanVpnManager> m_vpn;
};

// The block holds the service back too: a call that fails behind it is not a network problem,
// and "No network!" would hide the only way out; a location that needs the service's list is
// told at once why it can't go on.
TEST_F(KillswitchScreenLab, AFailedServiceCallLeavesTheBlockedScreenAndItsUnblock) {
    blockTheConnection();
    if (HasFatalFailure()) return;

    // The service stops answering, as it does behind the block; the country list asks it.
    service.stop();
    bool answered = false;
    app->api()->getCountries(ServerProfile::general, std::nullopt, std::nullopt,
                             [&](auto, std::optional<ApiError> error) {
                                 EXPECT_TRUE(error.has_value());
                                 models->session.checkApiError(error, {});
                                 answered = true;
                             });
    ASSERT_TRUE(waitFor([&] { return answered; }, 30000));
    settle();
    EXPECT_FALSE(app->hasConnectionIssue());
    expectBlockedWithUnblockInReach("after the failed call");

    // A country needs the service's list: the screen says why it can't be reached and what
    // to do, at once, and the block stays.
    models->tunnel.performConnect(UILocation{.kind = LocationType::country,
                                             .name = "Switzerland",
                                             .countryCode = "CH",
                                             .category = LocationCategory::general},
                                  ConnectionInitiator::user);
    ASSERT_TRUE(waitFor(
        [&] {
            return blockedScreen() && blockedScreen()->descriptionLabel()->text().contains(
                                          "servers of this location can't be fetched");
        },
        2000));
    expectBlockedWithUnblockInReach("after a country was chosen");
    picture("killswitch_location_needs_the_service");

    blockedScreen()->unblockButton()->click();
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::main; }, 15000));
    EXPECT_FALSE(blockInCharon());
    EXPECT_TRUE(s_lab->clientReaches(outside()));
}

// "Unblock connection" while charon doesn't answer: the block stays in charon, so the screen
// keeps saying the internet is blocked (never "VPN not connected!"), then that charon doesn't
// answer; once charon answers again the block goes out and the main screen comes back.
TEST_F(KillswitchScreenLab, AnUnblockWhileCharonDoesNotAnswerShowsWhatCharonHolds) {
    blockTheConnection();
    if (HasFatalFailure()) return;

    std::vector<ContainerScreen> screens;
    QObject::connect(&models->session, &SessionModel::screenChoiceChanged, container.get(), [&] {
        if (shown()) screens.push_back(*shown());
    });
    SilentCharon silent(s_lab->clientPid());
    ASSERT_TRUE(silent.stopped());
    blockedScreen()->unblockButton()->click();
    // Until charon counts as gone, the screen says the unblock is under way.
    ASSERT_TRUE(waitFor(
        [&] { return blockedScreen() && blockedScreen()->titleLabel()->text() == "Unblocking…"; }));
    expectBlockedWithUnblockInReach("while the unblock waits for charon");
    picture("killswitch_unblocking");
    // charon's answers are awaited for 3 s, then it counts as gone.
    ASSERT_TRUE(waitFor([&] { return !SystemVpnManager::shared()->isServiceReachable(); }, 20000));
    settle();
    expectBlockedWithUnblockInReach("while charon doesn't answer");
    EXPECT_TRUE(blockedScreen()->descriptionLabel()->text().contains(
        "The VPN service (strongSwan charon) doesn't answer, so the kill switch may still block "
        "your internet."));
    EXPECT_TRUE(std::find(screens.begin(), screens.end(), ContainerScreen::main) == screens.end())
        << "the main screen showed while the block held";
    picture("killswitch_charon_silent_during_unblock");

    silent.resume();
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::main; }, 20000))
        << (shown() ? screenName(*shown()).toStdString() : "none");
    EXPECT_FALSE(blockInCharon());
    EXPECT_TRUE(s_lab->clientReaches(outside()));
}

// Roads that stop the VPN without the user's own hand leave the block to the user while it
// holds: a banner page's disconnect, the connection check (which starts by disconnecting) and
// the log-out of a session whose token item went. Each is tried with the block in charon; a
// road that took it out would leave the blocked screen and the block gone.
TEST_F(KillswitchScreenLab, RoadsThatAreNotTheUsersLeaveTheBlock) {
    blockTheConnection();
    if (HasFatalFailure()) return;

    CheckConnectionViewController check(screenModels(), nullptr);
    check.show();
    struct Road {
        const char *name;
        std::function<void()> take;
    };
    const Road roads[] = {
        {"a banner's disconnect",
         [&] { app->performDisconnectUnlessHeld(QStringLiteral("a banner")); }},
        {"the connection check",
         [&] {
             check.runTestButton->click();
             EXPECT_TRUE(check.resultLabel->isVisible());
             EXPECT_TRUE(check.resultLabel->text().startsWith(
                 "The kill switch blocks your internet, so the connection can't be checked."))
                 << check.resultLabel->text().toStdString();
             EXPECT_TRUE(check.runTestButton->isVisible());
         }},
        {"the log-out of a session without its token item",
         [&] {
             Keychain::deleteItem(StoredSession::keychainService());
             // The popover opening again checks the session.
             container->hide();
             container->show();
         }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        road.take();
        // Whatever the road set going has had its time.
        waitFor([] { return false; }, 2000);
        settle();
        EXPECT_TRUE(signedIn());
        if (!blockInCharon()) {
            ADD_FAILURE() << "the block went";
            // Blocked again, so that the next road is judged too.
            blockTheConnection();
            if (HasFatalFailure()) return;
            continue;
        }
        expectBlockedWithUnblockInReach(road.name);
        if (HasFatalFailure()) return;
    }

    // The user unblocks: the block goes, and the log-out that waited for it follows.
    blockedScreen()->unblockButton()->click();
    ASSERT_TRUE(waitFor([&] { return !signedIn() && shown() == ContainerScreen::login; }, 20000))
        << (shown() ? screenName(*shown()).toStdString() : "none");
    EXPECT_FALSE(blockInCharon());
    EXPECT_TRUE(s_lab->clientReaches(outside()));
}

// charon takes the kill switch but can't install it (its tunnel device is down): the main
// screen, which the user sees while connecting and connected, says that the kill switch is
// not active until charon holds it.
TEST_F(KillswitchScreenLab, ARefusedBlockIsToldOnTheMainScreen) {
    if (s_lab->value("LAB_IPSEC") != "userspace") GTEST_SKIP() << "needs charon's tunnel device";
    // Whatever the test comes to, the device comes back, and the tests that follow get a fresh
    // charon: charon's own reinstall of routes when its device came back can leave routes no
    // policy owns.
    struct DeviceBack {
        ~DeviceBack() {
            s_lab->clientRun({"ip", "link", "set", "ipsec0", "up"});
            s_lab->restartClientCharon();
        }
    } deviceBack;
    ASSERT_EQ(s_lab->clientRun({"ip", "link", "set", "ipsec0", "down"}), 0);
    models->tunnel.performConnect(theServer(), ConnectionInitiator::user);
    const auto told = [&] {
        return mainScreen() && mainScreen()->protectionStatusDetail()->isVisible() &&
               mainScreen()->protectionStatusDetail()->text().startsWith(
                   "The kill switch is not active");
    };
    ASSERT_TRUE(waitFor(told, 20000)) << (shown() ? screenName(*shown()).toStdString() : "none");
    EXPECT_FALSE(app->vpnConnection().isBlockingTraffic());
    picture("main_kill_switch_refused");

    ASSERT_EQ(s_lab->clientRun({"ip", "link", "set", "ipsec0", "up"}), 0);
    ASSERT_TRUE(waitFor([&] { return app->vpnConnection().isBlockingTraffic(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return mainScreen() && !told(); }, 2000));
    bool stopped = false;
    app->vpnConnection().disconnect([&](auto) { stopped = true; });
    ASSERT_TRUE(waitFor([&] { return stopped && !app->vpnConnection().isBlockingTraffic(); }));
}

// Another user's block holds the machine's traffic: the connect ends at once and the main
// screen names it, rather than spinning and ending in a generic error.
TEST_F(KillswitchScreenLab, AnotherUsersBlockIsNamedOnTheMainScreen) {
    QTemporaryDir theirFolder;
    StrongSwanVpnManager::Options theirs = vpnOptions(theirFolder.filePath("vpn-profile.json"));
    theirs.connectionName = Bundle::identifier() + QStringLiteral(".uid4242");
    theirs.passwordResolver = [](const QByteArray &, QString *error) {
        *error = QStringLiteral("locked");
        return std::optional<QByteArray>();
    };
    const auto load = [&](SystemVpnManager &vpn) {
        bool done = false;
        vpn.loadFromPreferences([&](auto) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    };
    {
        StrongSwanVpnManager other(theirs);
        load(other);
        if (HasFatalFailure()) return;
        VpnIkev2Protocol ikev2;
        ikev2.serverAddress = server();
        ikev2.username = Lab::defaultUser();
        ikev2.passwordReference = "theirs";
        ikev2.useExtendedAuthentication = true;
        other.profile().protocolConfiguration = ikev2;
        other.profile().isEnabled = true;
        other.profile().isOnDemandEnabled = true;
        bool saved = false;
        other.saveToPreferences([&](auto) { saved = true; });
        ASSERT_TRUE(waitFor([&] { return saved; }));
        ASSERT_FALSE(other.startVpnTunnel());
        ASSERT_TRUE(waitFor([&] { return other.isBlockingTraffic(); }));
    }

    models->tunnel.performConnect(theServer(), ConnectionInitiator::user);
    const auto named = [&] {
        return mainScreen() && mainScreen()->protectionStatusDetail()->isVisible() &&
               mainScreen()->protectionStatusDetail()->text().startsWith(
                   "Another user of this computer has the kill switch on");
    };
    ASSERT_TRUE(waitFor(named, 20000)) << (shown() ? screenName(*shown()).toStdString() : "none");
    picture("main_another_users_block");

    // Their next start finds the block without a tunnel of theirs and takes it out.
    StrongSwanVpnManager other(theirs);
    load(other);
    EXPECT_TRUE(
        waitFor([&] { return !app->vpnConnection().vpnConnection().killSwitchFault(); }, 40000));
}

}  // namespace
