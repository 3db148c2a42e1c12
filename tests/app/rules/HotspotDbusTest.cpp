// The Wi-Fi monitor and the hot-spot questions against NetworkManager and the notification
// service as python-dbusmock plays them, both on one private bus.
#include "DesktopBusMocks.h"
#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotRules.h"
#include "app/core/rules/HotspotStatusHelper.h"
#include "app/core/rules/NotificationDelegate.h"
#include "app/core/settings/Settings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/notify/DesktopNotifications.h"
#include "platform/wifi/WifiClient.h"
#include "support/LogCapture.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <mutex>

namespace {

// Each test follows one chain: associate() changes the mock, the monitor hears of it over the bus
// and schedules the rule, scheduler.advance() makes it due, and the controller's signals end up in
// the counters or in a question. Bus traffic takes real time while the rule's delay runs on the
// manual clock, so tests wait for the first and advance the second.
class HotspotBus : public ::testing::Test, protected DesktopBusMocks {
protected:
    static void SetUpTestSuite() { s_skip = startBus(); }
    static void TearDownTestSuite() { stopBus(); }

    void SetUp() override {
        // The skip returns from SetUp and keeps the test body from running, so nothing below needs
        // the bus when the tools are missing.
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(bus().isConnected());
        ASSERT_TRUE(startMocks()) << "the stand-ins did not start";
        // Settings is built on a reference to the defaults, so these come first, both here and in
        // the member order that decides destruction. start() is left to the tests, since several
        // store rules or prepare the network before it.
        defaults = std::make_unique<UserDefaults>(home.configDir() + "/Quorlin/settings.plist");
        settings = std::make_unique<Settings>(*defaults);
    }
    void TearDown() override {
        // The bus clients go while the mocks still run, so they don't see the services vanish
        // during shutdown.
        monitor.reset();
        questions.reset();
        stopMocks();
    }

    // The monitor and the question asker over the private bus, acting through recorders.
    void start() {
        HotspotActionController::Peers peers;
        peers.settings = settings.get();
        // The lambda reads the monitor when it is called, not now. The monitor is created further
        // down, so nothing may ask this before start() has finished.
        peers.isConnected = [this](const Hotspot &hotspot) {
            return monitor->isConnected(hotspot);
        };
        peers.vpnConnected = [] { return false; };
        actions.setPeers(std::move(peers));
        // These lambdas have no context object and stay connected as long as `actions` lives,
        // which is as long as the fixture. A second start() in one test would count each signal
        // twice.
        QObject::connect(&actions, &HotspotActionController::connectRequested,
                         [this] { ++connects; });
        QObject::connect(&actions, &HotspotActionController::disconnectRequested,
                         [this] { ++disconnects; });
        QObject::connect(&actions, &HotspotActionController::askRequested,
                         [this](const Hotspot &hotspot) { questions->askForHotspot(hotspot); });
        // The manual scheduler goes in here, so a rule falls due through advance() and not through
        // the passing of real time.
        monitor = std::make_unique<HotspotStatusHelper>(std::make_unique<WifiClient>(bus()),
                                                        *settings, actions, &scheduler);
        questions = std::make_unique<NotificationDelegate>(
            std::make_unique<DesktopNotifications>(bus()), actions);
    }

    // The condition is never true, so the wait runs its full length. This is for changes that
    // should have no visible effect, where there is no condition to wait for.
    void settle() {
        waitUntil([] { return false; }, 200);
    }

    static inline std::string s_skip;
    TestHome home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    ManualScheduler scheduler;
    HotspotActionController actions;
    std::unique_ptr<HotspotStatusHelper> monitor;
    std::unique_ptr<NotificationDelegate> questions;
    // Count the controller's requests; no real connection is opened or closed.
    int connects = 0;
    int disconnects = 0;
};

TEST_F(HotspotBus, JoiningANetworkAppliesItsRuleTenSecondsLater) {
    struct Case {
        const char *name;
        uint security;
        std::optional<WifiJoinAction> stored;  // a known network's rule
        int connects, disconnects, questions;
    } cases[] = {
        // Defaults below: open networks ask, encrypted ones connect.
        {"open", kOpen, std::nullopt, 0, 0, 1},
        {"WPA2", kWpa2, std::nullopt, 1, 0, 0},
        {"WPA3", kWpa3, std::nullopt, 1, 0, 0},
        {"known", kWpa2, WifiJoinAction::disconnect, 0, 1, 0},
    };
    // Both defaults are written before start(), and in the enum's raw integer form.
    defaults->set(QVariant(qint64(rawValue(WifiJoinAction::connect))), "wifiJoinSecureAction");
    defaults->set(QVariant(qint64(rawValue(WifiJoinAction::ask))), "wifiJoinOpenAction");
    start();
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own per case, "Net 0" to "Net 3", so a rule remembered from an earlier
        // case can't match.
        const QString ssid = QStringLiteral("Net %1").arg(index);
        const HotspotSecurity security =
            c.security == kOpen ? HotspotSecurity::none : HotspotSecurity::encrypted;
        if (c.stored) settings->setWifiKnownHotspots({{ssid, security, *c.stored}});
        const QString device = addWifiDevice(QStringLiteral("wlan%1").arg(index));
        const QString ap = addAccessPoint(device, QStringLiteral("ap%1").arg(index), ssid,
                                          "00:11:22:33:44:0" + QString::number(index), c.security);
        connects = disconnects = 0;
        // Makes the Notify count further down cover this case alone.
        mock(kNotifications, kNotificationsPath, "ClearCalls", {});
        associate(device, ap);
        // The delay has to be running before the clock moves; time advanced earlier would not
        // count towards it.
        ASSERT_TRUE(waitUntil([&] { return monitor->hasPendingAction(); }));
        // Brackets the ten seconds: at 9.9 nothing has happened yet, and the last 0.1 makes the
        // rule due.
        scheduler.advance(9.9);
        EXPECT_EQ(connects + disconnects, 0);
        scheduler.advance(0.1);
        EXPECT_FALSE(monitor->hasPendingAction());
        EXPECT_EQ(connects, c.connects);
        EXPECT_EQ(disconnects, c.disconnects);
        if (c.questions > 0) {
            // Delivery needs a round trip to the service, so the count is awaited. Only the first
            // case asks, so no earlier question can be mistaken for this one.
            EXPECT_TRUE(waitUntil([&] { return questions->deliveredCount() == 1; }));
        }
        // This query uses the same connection as the notifications, and D-Bus keeps the order of
        // messages, so a Notify that was already sent is recorded before it is answered.
        EXPECT_EQ(static_cast<int>(notificationCalls("Notify").size()), c.questions);
        // The network is remembered with the rule it had.
        const auto known = settings->wifiKnownHotspots();
        // No case expects ignore, so passing it for the last two arguments keeps a fallback from
        // looking like a remembered rule.
        const auto found = HotspotRules::hotspotFor(ssid, security, known, WifiJoinAction::ignore,
                                                    WifiJoinAction::ignore);
        EXPECT_EQ(found->action, c.stored                                 ? *c.stored
                                 : security == HotspotSecurity::encrypted ? WifiJoinAction::connect
                                                                          : WifiJoinAction::ask);
        // Back to no network, so the next case starts with a fresh join rather than a switch.
        associate(device, "/");
        settle();
        ++index;
    }
}

TEST_F(HotspotBus, OnlyTheNetworkSettledOnGetsItsRule) {
    // Opposite rules let the two counters tell which network's rule ran.
    settings->setWifiKnownHotspots({{"First", HotspotSecurity::none, WifiJoinAction::disconnect},
                                    {"Second", HotspotSecurity::none, WifiJoinAction::connect}});
    start();
    const QString device = addWifiDevice("wlan0");
    const QString first = addAccessPoint(device, "first", "First", "00:00:00:00:00:01", kOpen);
    const QString second = addAccessPoint(device, "second", "Second", "00:00:00:00:00:02", kOpen);
    associate(device, first);
    ASSERT_TRUE(waitUntil([&] { return monitor->hasPendingAction(); }));
    scheduler.advance(5);
    associate(device, second);
    // An action is already pending from the first network, so waiting for hasPendingAction() would
    // return at once and prove nothing about the switch.
    settle();
    // Ten seconds after the first join but five after the second: the first rule would run now if
    // the switch had not cancelled it. At fifteen the second one is due.
    scheduler.advance(5);
    EXPECT_EQ(connects + disconnects, 0);
    scheduler.advance(5);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 0);
    // Shows that the first network's timer is gone, not merely waiting.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(HotspotBus, TheLatestOfQuickChangesWins) {
    settings->setWifiKnownHotspots({{"First", HotspotSecurity::none, WifiJoinAction::disconnect},
                                    {"Second", HotspotSecurity::none, WifiJoinAction::connect}});
    start();
    const QString device = addWifiDevice("wlan0");
    const QString first = addAccessPoint(device, "first", "First", "00:00:00:00:00:01", kOpen);
    const QString second = addAccessPoint(device, "second", "Second", "00:00:00:00:00:02", kOpen);
    // Lets the client learn of the device and both access points first, so the burst below
    // consists of association changes alone.
    settle();
    // Both changes are queued before the client reads either: the answers to the first are
    // stale by the time they arrive.
    associate(device, first);
    associate(device, second);
    associate(device, "/");
    associate(device, second);
    ASSERT_TRUE(waitUntil([&] { return monitor->hasPendingAction(); }));
    settle();
    ASSERT_TRUE(monitor->getCurrentHotspot().has_value());
    EXPECT_EQ(monitor->getCurrentHotspot()->ssid, "Second");
    // Four changes leave a single timer, so superseded ones don't pile up.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.advance(10);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 0);
}

TEST_F(HotspotBus, AHugeNetworkNameIsCutShortInTheLog) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    const int recorder =
        Log::addRecorder(LogLevel::verbose, [&](LogLevel, const std::string &line) {
            // The recorder may be called from another thread, hence the lock around the shared
            // vector.
            std::lock_guard lock(linesMutex);
            lines.push_back(line);
        });
    // Far beyond what a radio carries, as long as the mock network manager takes at once.
    const QString huge = "Cafe " + QString(4000, QLatin1Char('x'));
    // Stored under the full name, so the connect below also shows that rules are matched on the
    // whole name and that shortening is limited to the log.
    settings->setWifiKnownHotspots({{huge, HotspotSecurity::none, WifiJoinAction::connect}});
    start();
    const QString device = addWifiDevice("wlan0");
    associate(device, addAccessPoint(device, "cafe", huge, "00:00:00:00:00:01", kOpen));
    ASSERT_TRUE(waitUntil([&] { return monitor->hasPendingAction(); }));
    scheduler.advance(10);
    EXPECT_EQ(connects, 1) << "the rule still applies";
    // Flushing before removal brings lines still queued into the vector. With the recorder gone,
    // the loop below can read it without the lock, and no callback refers to these locals any
    // more.
    Log::flush();
    Log::removeRecorder(recorder);
    std::size_t longest = 0;
    int named = 0;
    for (const std::string &line : lines) {
        longest = std::max(longest, line.size());
        if (line.find("Cafe xxx") != std::string::npos) ++named;
    }
    // The name has 4005 characters, so a single line carrying it whole would exceed this limit.
    EXPECT_LT(longest, 1024u) << "the name is never logged whole";
    EXPECT_GE(named, 2) << "its start still says which network";
}

TEST_F(HotspotBus, AHungNetworkManagerHoldsNothingUp) {
    const QString device = addWifiDevice("wlan0");
    // The association is made before the process is frozen, because a call to a stopped mock would
    // block until it timed out.
    associate(device, addAccessPoint(device, "home", "Home", "00:00:00:00:00:01", kWpa2));
    // A stopped process keeps its bus name, so calls to it stay unanswered instead of failing at
    // once as they would with the service gone.
    ASSERT_EQ(::kill(static_cast<pid_t>(networkManager.processId()), SIGSTOP), 0);
    // Asked while it cannot answer: the client returns at once and knows nothing yet.
    start();
    EXPECT_FALSE(monitor->getCurrentHotspot().has_value());
    // A second client, since the monitor's own is out of reach; it shows directly what is known
    // before the first reply.
    WifiClient client(bus());
    EXPECT_FALSE(client.isLoaded());
    EXPECT_TRUE(client.interfaces().empty());
    // The checks since the stop are EXPECTs, so a failure there still gets here and wakes the
    // process. TearDown needs that too: a stopped process doesn't act on a terminate request until
    // it continues.
    ASSERT_EQ(::kill(static_cast<pid_t>(networkManager.processId()), SIGCONT), 0);
    ASSERT_TRUE(waitUntil([&] { return client.isLoaded(); }));
    ASSERT_EQ(client.interfaces().size(), 1u);
    EXPECT_EQ(client.interfaces()[0].ssid, "Home");
    EXPECT_TRUE(waitUntil([&] { return monitor->getCurrentHotspot().has_value(); }));
    // Already on the network when the client started: no change, so no rule.
    settle();
    EXPECT_FALSE(monitor->hasPendingAction());
}

TEST_F(HotspotBus, LeavingWifiForAWiredNetworkDoesNothing) {
    settings->setWifiKnownHotspots({{"Cafe", HotspotSecurity::none, WifiJoinAction::connect}});
    start();
    const auto [device, cafe] = addCafe();
    associate(device, cafe);
    ASSERT_TRUE(waitUntil([&] { return monitor->hasPendingAction(); }));
    // Uses up the rule of the join, so whatever is pending afterwards could come only from leaving
    // Wi-Fi.
    scheduler.advance(10);
    ASSERT_EQ(connects, 1);

    mock(kNetworkManager, kNmPath, "AddEthernetDevice", {"eth0", "eth0", kActivated});
    associate(device, "/");
    settle();
    EXPECT_FALSE(monitor->hasPendingAction());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_FALSE(monitor->getCurrentHotspot().has_value());
}

TEST_F(HotspotBus, RoamingWithinOneNetworkIsNoChange) {
    settings->setWifiKnownHotspots(
        {{"Campus", HotspotSecurity::encrypted, WifiJoinAction::connect}});
    start();
    const QString device = addWifiDevice("wlan0");
    // Same name and security, different hardware address: the two count as one network.
    const QString a = addAccessPoint(device, "a", "Campus", "00:00:00:00:00:0a", kWpa2);
    const QString b = addAccessPoint(device, "b", "Campus", "00:00:00:00:00:0b", kWpa2);
    associate(device, a);
    ASSERT_TRUE(waitUntil([&] { return monitor->hasPendingAction(); }));
    scheduler.advance(10);
    associate(device, b);
    settle();
    // The clock stands still after the roam, so an unchanged counter alone would prove little; the
    // absence of a pending action is the real check.
    EXPECT_FALSE(monitor->hasPendingAction());
    EXPECT_EQ(connects, 1);
}

TEST_F(HotspotBus, CurrentNetworkAndWhetherTheComputerIsOnIt) {
    settings->setWifiKnownHotspots({{"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore}});
    start();
    EXPECT_FALSE(monitor->getCurrentHotspot().has_value());
    // This device stays without a network and is added first, so the current network has to be
    // found on the second one.
    const QString idle = addWifiDevice("wlan0");
    const QString device = addWifiDevice("wlan1");
    const QString home = addAccessPoint(device, "home", "Home", "00:00:00:00:00:01", kWpa3);
    associate(device, home);
    settle();
    const auto current = monitor->getCurrentHotspot();
    ASSERT_TRUE(current.has_value());
    // The stored rule comes back with the network, and WPA3 counts as encrypted.
    EXPECT_EQ(*current, (Hotspot{"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore}));
    // The action plays no part in the comparison: ask matches although ignore is stored. Name and
    // security must both agree, as the next two checks show.
    EXPECT_TRUE(monitor->isConnected({"Home", HotspotSecurity::encrypted, WifiJoinAction::ask}));
    EXPECT_FALSE(monitor->isConnected({"Home", HotspotSecurity::none, WifiJoinAction::ignore}));
    EXPECT_FALSE(monitor->isConnected({"Other", HotspotSecurity::encrypted, WifiJoinAction::ask}));
    (void)idle;
}

TEST_F(HotspotBus, AskPostsOneNotificationWithTheFourChoices) {
    start();
    const auto [device, cafe] = addCafe();
    associate(device, cafe);
    ASSERT_TRUE(waitUntil([&] { return monitor->hasPendingAction(); }));
    // No rule or default is set in this test, so an open network that was never seen before leads
    // to a question.
    scheduler.advance(10);
    ASSERT_TRUE(waitUntil([&] { return questions->deliveredCount() == 1; }));
    // Asking again for the same network replaces the question rather than adding one.
    actions.performAction({"Cafe", HotspotSecurity::none, WifiJoinAction::ask});
    settle();
    EXPECT_EQ(questions->deliveredCount(), 1u);

    const auto calls = notificationCalls("Notify");
    // Two Notify calls but one delivered question: the second call took the place of the first.
    ASSERT_EQ(calls.size(), 2u);
    // Argument 5 of Notify is a flat list of keys and labels in turn, so every second entry, from
    // the first on, is a key.
    const QStringList flat = calls[0].value(5).toStringList();
    QStringList keys;
    for (int i = 0; i < flat.size(); i += 2) keys << flat[i];
    EXPECT_EQ(keys, (QStringList{"default", "marrowvane.hotspot.action.alwaysConnect",
                                 "marrowvane.hotspot.action.connectOnce",
                                 "marrowvane.hotspot.action.ignore",
                                 "marrowvane.hotspot.action.alwaysDisconnect"}));
    EXPECT_TRUE(calls[0].value(4).toString().contains("Cafe"));
    // Argument 1 is the id of the notification to replace. Zero asks for a new one, and the second
    // call names the question already showing.
    EXPECT_EQ(calls[0].value(1).toUInt(), 0u);
    EXPECT_EQ(calls[1].value(1).toUInt(), questions->deliveredIds().front());
}

TEST_F(HotspotBus, EachAnswerStoresOrAppliesTheRuleAndSaysWhichItWas) {
    struct Case {
        const char *key;
        // What the known list holds afterwards. Each case starts from ask, so ask here means the
        // answer was not stored: "connectOnce" connects once and leaves the rule alone.
        WifiJoinAction stored;
        int connects, disconnects;
        QStringList logged;  // after "User clicked the notification: ..."
    } cases[] = {
        {"marrowvane.hotspot.action.alwaysConnect",
         WifiJoinAction::connect,
         1,
         0,
         {"hotspot notification: always connect button clicked", "Always connect"}},
        {"marrowvane.hotspot.action.connectOnce",
         WifiJoinAction::ask,
         1,
         0,
         {"hotspot notification: connect once button clicked", "Connect once"}},
        {"default",
         WifiJoinAction::ask,
         1,
         0,
         {"hotspot notification: user clicked notification content"}},
        {"marrowvane.hotspot.action.ignore",
         WifiJoinAction::ignore,
         0,
         0,
         {"hotspot notification: ignore button clicked", "Ignore"}},
        {"marrowvane.hotspot.action.alwaysDisconnect",
         WifiJoinAction::disconnect,
         0,
         1,
         {"hotspot notification: always disconnect button clicked", "Always disconnect"}},
        {"marrowvane.hotspot.action", WifiJoinAction::ask, 0, 0, {"connect once clicked"}},
        {"marrowvane.hotspot.action.later",
         WifiJoinAction::ask,
         0,
         0,
         {"hotspot notification: user clicked in notification (unhandled area)"}},
    };
    start();
    const auto [device, cafe] = addCafe();
    associate(device, cafe);
    // The join's own action stays pending, as this test never advances the clock. The counters
    // therefore show just the answers.
    settle();
    const Hotspot asking{"Cafe", HotspotSecurity::none, WifiJoinAction::ask};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        settings->setWifiKnownHotspots({asking});
        connects = disconnects = 0;
        mock(kNotifications, kNotificationsPath, "ClearCalls", {});
        // askAndAnswer() waits for exactly one question, so the one from the previous case has to
        // go first.
        questions->removeAllDeliveredNotifications();
        // Created anew in each round, so the messages read below belong to this case.
        LogCapture log(LogLevel::debug);
        ASSERT_TRUE(askAndAnswer(actions, *questions, asking, c.key));
        // The click comes back as a bus signal, and its effects can be checked only after events
        // have run.
        settle();
        EXPECT_EQ(connects, c.connects);
        EXPECT_EQ(disconnects, c.disconnects);
        EXPECT_EQ(settings->wifiKnownHotspots(),
                  (std::vector<Hotspot>{{"Cafe", HotspotSecurity::none, c.stored}}));
        const QStringList messages = log.messages("NotificationDelegate");
        // Clicking the notification's body, key "default", is logged as area 1, and the other keys
        // in the table as area 4.
        const QString area = QString(c.key) == "default" ? "1" : "4";
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.front(),
                  "User clicked the notification: Unprotected Wi-Fi network area: " + area);
        // Comparing the whole remainder also catches a message too many, not just a missing one.
        const QStringList said = messages.mid(1);
        EXPECT_EQ(said, c.logged);
    }
}

TEST_F(HotspotBus, QuittingWithdrawsTheQuestions) {
    start();
    const auto [device, cafe] = addCafe();
    const QString home = addAccessPoint(device, "home", "Home", "00:00:00:00:00:02", kWpa2);
    associate(device, cafe);
    settle();
    // Asked directly, without waiting for the scheduled rule. The second question is for a
    // different network, so it stands beside this one instead of replacing it.
    actions.performAction({"Cafe", HotspotSecurity::none, WifiJoinAction::ask});
    associate(device, home);
    settle();
    actions.performAction({"Home", HotspotSecurity::encrypted, WifiJoinAction::ask});
    ASSERT_TRUE(waitUntil([&] { return questions->deliveredCount() == 2; }));
    questions->removeAllDeliveredNotifications();
    // The count drops at once, while the CloseNotification calls still have to reach the service;
    // that is why the next check waits.
    EXPECT_EQ(questions->deliveredCount(), 0u);
    EXPECT_TRUE(waitUntil([&] { return notificationCalls("CloseNotification").size() == 2; }));
}

}  // namespace
