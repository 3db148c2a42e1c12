// The Wi-Fi rules put to work in the real delegate: NetworkManager and the notification
// service played by python-dbusmock, the service by the fake one over HTTPS, and the tunnel
// by the simulated system VPN. A rule acts by connecting or disconnecting that tunnel.
#include "DesktopBusMocks.h"
#include "app/connection/SimulatedUdpNetwork.h"
#include "app/controller/AppSeams.h"
#include "app/core/connection/Ikev2Ping.h"
#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotRules.h"
#include "app/core/rules/HotspotStatusHelper.h"
#include "app/core/rules/NotificationDelegate.h"
#include "app/delegate/HotspotProtection.h"
#include "app/tracking/UsageAnalytics.h"
#include "support/DelegateBench.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using Status = VpnConnectionStatus;

// The analytics seam, hearing the connection attempts.
struct RecordingAnalytics final : UsageAnalytics {
    using UsageAnalytics::UsageAnalytics;
    // Notes the attempt and does not call the base class. The pair is stored as source first, then
    // type, the reverse of the parameters, and the comparison further down follows that order.
    void sendConnectionAttempt(ConnectionType type, ConnectionSource source) override {
        attempts.emplace_back(source, type);
    }
    std::vector<std::pair<ConnectionSource, ConnectionType>> attempts;
};

// An association on the mocked NetworkManager reaches the monitor over the bus, and the monitor
// schedules the network's rule on the manual scheduler. Advancing that runs the rule, and the
// delegate starts or stops the simulated tunnel, whose counts the tests read. Bus replies take
// real time and rules take scheduler time, so a test has to allow for both.
class HotspotTunnel : public ::testing::Test, protected DelegateBench, protected DesktopBusMocks {
protected:
    static void SetUpTestSuite() { s_skip = startBus(); }
    static void TearDownTestSuite() { stopBus(); }

    void SetUp() override {
        // A skip or a fatal failure here keeps the test body from running, but TearDown still
        // runs, which is why it checks s_skip itself before touching a bench that was not set up.
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(startMocks()) << "the stand-ins did not start";
        // The standard defaults live as long as the process: no rule of an earlier test stays.
        for (const char *key : {"connectOnStartUp", "autoAppLaunch", "startUpDefaultNetwork",
                                "savedStartupApplication", "wifiKnownHotspots",
                                "wifiJoinSecureAction", "wifiJoinOpenAction", "selectedLocation"}) {
            UserDefaults::standard().removeObject(QString::fromLatin1(key));
        }
        ASSERT_TRUE(setUpBench({.defaults = Defaults::standard}));
        StoredSession::storeInKeychain();
        seams = makeProgramSeams(UserDefaults::standard());
        // The seams take ownership; the raw pointer kept before the move stays valid until
        // TearDown resets the seams.
        auto recording = std::make_unique<RecordingAnalytics>(UserDefaults::standard());
        analytics = recording.get();
        seams->setAnalytics(std::move(recording));
    }
    void TearDown() override {
        if (!s_skip.empty()) return;
        // The delegate was given the seams as a raw pointer, so the bench is taken down before
        // them. The mocked services stop last, since the program's side talks to them.
        tearDownBench();
        seams.reset();
        stopMocks();
    }

    // The program's launch: the rules watch the mocked buses, then the user is signed in.
    void launch() {
        AppDelegate::Services services = quietServices();
        services.seams = seams.get();
        services.makeStatusbar = nullptr;
        // Every server of the fake service answers the probes at once.
        for (int host = 1; host < 255; ++host)
            network.answer(QStringLiteral("198.51.100.%1").arg(host), 0);
        services.connection.makePing = [this] {
            return Ikev2Ping::make(network.maker(), scheduler);
        };
        app = std::make_unique<AppDelegate>(std::move(services));
        // The protection goes in before the launch so that it is in place when the log-in comes,
        // which is when the current network's rule is applied. The one mocked bus serves for both
        // bus arguments.
        HotspotProtection::install(*app, *settings, bus(), bus(), &scheduler);
        ASSERT_TRUE(installProfile());
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(waitFor([&] { return signedIn(); }));
        settle();
    }
    HotspotStatusHelper &monitor() { return seams->wlanStatus(); }
    NotificationDelegate &questions() { return seams->notificationDelegate(); }

    // NetworkManager's answers come from another process: each round leaves it time.
    void settle() { pumpRounds(scheduler, 40, 5); }
    // The tunnel in the state a case starts from; a connect while connected would reconnect.
    void connectTunnel() {
        if (app->vpnStatus() == Status::connected) return;
        app->performConnect(
            UILocation{.kind = LocationType::smart, .category = LocationCategory::general},
            ConnectionInitiator::user);
        ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == Status::connected; }));
    }
    void disconnectTunnel() {
        if (app->vpnStatus() == Status::disconnected) return;
        app->performDisconnect();
        ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == Status::disconnected; }));
    }
    // Joins the network and lets the 10 seconds pass; false when no rule was scheduled.
    bool join(const QString &device, const QString &accessPoint) {
        // The monitor learns of the new network over the bus, hence the wait. The 10 seconds are
        // split into 9.9 and 0.1: after the first part the action must still be pending with no
        // start or stop, and the second part makes it due. True means the action is no longer
        // pending; the tunnel may still be changing, so callers wait for its state themselves.
        associate(device, accessPoint);
        if (!waitUntil([&] { return monitor().hasPendingAction(); })) return false;
        const int starts = vpn.startCount();
        const int stops = vpn.stopCount();
        scheduler.advance(9.9);
        settle();
        EXPECT_TRUE(monitor().hasPendingAction()) << "a rule acted before its time";
        EXPECT_EQ(vpn.startCount(), starts);
        EXPECT_EQ(vpn.stopCount(), stops);
        scheduler.advance(0.1);
        return !monitor().hasPendingAction();
    }

    // On an open network whose rule connects when the program starts; with `slow`,
    // NetworkManager answers only after the log-in.
    void currentRuleAfterLogIn(bool slow) {
        // The rule is stored and the device associated before the launch, so the program finds
        // itself on the network already instead of seeing it joined.
        settings->setWifiKnownHotspots({{"Cafe", HotspotSecurity::none, WifiJoinAction::connect}});
        const QString device = addWifiDevice("wlan0");
        associate(device, addAccessPoint(device, "cafe", "Cafe", "00:00:00:00:00:01", kOpen));
        const auto pid = static_cast<pid_t>(networkManager.processId());
        if (slow) {
            // SIGSTOP freezes the mock's process without ending it: it stays on the bus, and calls
            // to it go unanswered until SIGCONT. The launch in between must therefore complete its
            // log-in without NetworkManager.
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        }
        launch();
        if (slow) {
            // The rule waits for the network, not the other way round.
            EXPECT_EQ(vpn.startCount(), 0);
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
        }
        ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == Status::connected; }));
        // Being on the network already is no change: no second application ten seconds later.
        EXPECT_FALSE(monitor().hasPendingAction());
        scheduler.advance(10);
        settle();
        EXPECT_EQ(vpn.startCount(), 1);
        EXPECT_EQ(app->vpnStatus(), Status::connected);
    }

    static inline std::string s_skip;

    TestHome home;
    SimulatedUdpNetwork network{scheduler};
    std::unique_ptr<AppSeams> seams;
    RecordingAnalytics *analytics = nullptr;
};

// Rows without a stored rule fall to the default for their security; before and after say whether
// the tunnel should move. In the WPA2 row it goes from disconnected to connected, so one start and
// one attempt are expected; in the ignore row it is connected throughout, so none are.
TEST_F(HotspotTunnel, JoiningANetworkConnectsOrDisconnectsTheTunnelAfterTenSeconds) {
    struct Case {
        const char *name;
        uint security;
        std::optional<WifiJoinAction> stored;  // a known network's rule
        Status before, after;
        int questions;
    } cases[] = {
        // Defaults below: open networks ask, encrypted ones connect.
        {"open", kOpen, std::nullopt, Status::disconnected, Status::disconnected, 1},
        {"WPA2", kWpa2, std::nullopt, Status::disconnected, Status::connected, 0},
        {"WPA3", kWpa3, std::nullopt, Status::disconnected, Status::connected, 0},
        {"known, always disconnect", kWpa2, WifiJoinAction::disconnect, Status::connected,
         Status::disconnected, 0},
        {"known, ignore", kOpen, WifiJoinAction::ignore, Status::connected, Status::connected, 0},
    };
    UserDefaults &defaults = UserDefaults::standard();
    defaults.set(QVariant(qint64(rawValue(WifiJoinAction::connect))), "wifiJoinSecureAction");
    defaults.set(QVariant(qint64(rawValue(WifiJoinAction::ask))), "wifiJoinOpenAction");
    launch();
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new name, device and access point per case keep a rule remembered from an earlier row
        // from matching. The index runs from 0 to 4, a single digit, and so completes the last
        // byte of the address: the fourth row ends in 44:03.
        const QString ssid = QStringLiteral("Net %1").arg(index);
        const HotspotSecurity security =
            c.security == kOpen ? HotspotSecurity::none : HotspotSecurity::encrypted;
        if (c.stored) settings->setWifiKnownHotspots({{ssid, security, *c.stored}});
        if (c.before == Status::connected) connectTunnel();
        if (c.before == Status::disconnected) disconnectTunnel();
        const QString device = addWifiDevice(QStringLiteral("wlan%1").arg(index));
        const QString ap = addAccessPoint(device, QStringLiteral("ap%1").arg(index), ssid,
                                          "00:11:22:33:44:0" + QString::number(index), c.security);
        clearNotificationCalls();
        // Taken after the tunnel was brought to its starting state, because connectTunnel may
        // start it, and that start must not count for the rule. The attempts are cleared here for
        // the same reason.
        const int starts = vpn.startCount();
        analytics->attempts.clear();
        ASSERT_TRUE(join(device, ap));
        EXPECT_TRUE(waitFor([&] { return app->vpnStatus() == c.after; }));
        settle();
        // Checked again after settling: where the tunnel should not move, the wait above returns
        // at once and would miss a late change.
        EXPECT_EQ(app->vpnStatus(), c.after);
        const bool ruleConnects = c.after == Status::connected && c.before != c.after;
        EXPECT_EQ(vpn.startCount() - starts, ruleConnects);
        // A rule's connect counts as an automatic attempt of the Wi-Fi protection.
        const std::vector<std::pair<ConnectionSource, ConnectionType>> attempt{
            {ConnectionSource::hotspotProtection, ConnectionType::automatic}};
        EXPECT_EQ(analytics->attempts, ruleConnects ? attempt : decltype(attempt){});
        if (c.questions > 0) {
            EXPECT_TRUE(waitUntil([&] { return questions().deliveredCount() == 1; }));
        }
        EXPECT_EQ(static_cast<int>(notificationCalls("Notify").size()), c.questions);
        // The path / is NetworkManager's way of saying no access point, so the device leaves this
        // network before the next row begins.
        associate(device, "/");
        settle();
        questions().removeAllDeliveredNotifications();
        ++index;
    }
}

TEST_F(HotspotTunnel, LeavingWifiForAWiredNetworkDoesNothing) {
    settings->setWifiKnownHotspots({{"Cafe", HotspotSecurity::none, WifiJoinAction::connect}});
    launch();
    const QString device = addWifiDevice("wlan0");
    ASSERT_TRUE(join(device, addAccessPoint(device, "cafe", "Cafe", "00:00:00:00:00:01", kOpen)));
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == Status::connected; }));
    const int starts = vpn.startCount();

    addEthernetDevice("eth0");
    associate(device, "/");
    settle();
    EXPECT_FALSE(monitor().hasPendingAction());
    // Ten more seconds pass to show that leaving scheduled nothing. The stop count below is
    // compared with 0 and not with an earlier value, so it also covers the time before the wired
    // device appeared.
    scheduler.advance(10);
    settle();
    EXPECT_EQ(app->vpnStatus(), Status::connected);
    EXPECT_EQ(vpn.startCount(), starts);
    EXPECT_EQ(vpn.stopCount(), 0);
}

TEST_F(HotspotTunnel, TheCurrentNetworksRuleIsAppliedOnceAfterTheLogIn) {
    currentRuleAfterLogIn(false);
}

TEST_F(HotspotTunnel, TheCurrentNetworksRuleWaitsForASlowNetworkManager) {
    currentRuleAfterLogIn(true);
}

// The answer decides the tunnel and the stored rule separately: connecting once brings the tunnel
// up but leaves the rule at ask, while the other three answers replace it. Ignore starts from a
// connected tunnel, so an unwanted disconnect would show.
TEST_F(HotspotTunnel, EachAnswerToTheQuestionActsThroughTheTunnel) {
    struct Case {
        const char *key;
        Status before, after;
        WifiJoinAction stored;
    } cases[] = {
        {HotspotRules::kAlwaysConnect, Status::disconnected, Status::connected,
         WifiJoinAction::connect},
        {HotspotRules::kConnectOnce, Status::disconnected, Status::connected, WifiJoinAction::ask},
        {HotspotRules::kIgnore, Status::connected, Status::connected, WifiJoinAction::ignore},
        {HotspotRules::kAlwaysDisconnect, Status::connected, Status::disconnected,
         WifiJoinAction::disconnect},
    };
    launch();
    const auto [device, cafe] = addCafe();
    associate(device, cafe);
    ASSERT_TRUE(waitUntil([&] { return monitor().getCurrentHotspot().has_value(); }));
    const Hotspot asking{"Cafe", HotspotSecurity::none, WifiJoinAction::ask};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // The previous answer may have rewritten the rule, so it is put back to ask for this row.
        settings->setWifiKnownHotspots({asking});
        if (c.before == Status::connected) connectTunnel();
        if (c.before == Status::disconnected) disconnectTunnel();
        ASSERT_TRUE(
            askAndAnswer(seams->hotspotActions(), questions(), asking, QString::fromLatin1(c.key)));
        EXPECT_TRUE(waitFor([&] { return questions().deliveredCount() == 0; }));
        EXPECT_TRUE(waitFor([&] { return app->vpnStatus() == c.after; }));
        settle();
        EXPECT_EQ(app->vpnStatus(), c.after);
        EXPECT_EQ(settings->wifiKnownHotspots(),
                  (std::vector<Hotspot>{{"Cafe", HotspotSecurity::none, c.stored}}));
    }
}

// No default is set here and SetUp cleared the stored ones, so both open networks get the built-in
// default, which the two questions show to be ask. The question about Cafe stays up after the move
// to Airport.
TEST_F(HotspotTunnel, QuittingWithdrawsTheQuestions) {
    launch();
    const auto [device, cafe] = addCafe();
    const QString airport =
        addAccessPoint(device, "airport", "Airport", "00:00:00:00:00:02", kOpen);
    ASSERT_TRUE(join(device, cafe));
    ASSERT_TRUE(join(device, airport));
    ASSERT_TRUE(waitUntil([&] { return questions().deliveredCount() == 2; }));
    clearNotificationCalls();
    app->applicationShouldTerminate();
    // The delegate's own count must be zero as soon as the call returns, but the two
    // CloseNotification calls reach the mocked service over the bus and have to be waited for.
    EXPECT_EQ(questions().deliveredCount(), 0u);
    EXPECT_TRUE(waitUntil([&] { return notificationCalls("CloseNotification").size() == 2; }));
}

}  // namespace
