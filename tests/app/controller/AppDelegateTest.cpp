/*
 * Runs a whole AppDelegate on the DelegateBench, against a fake service, a simulated tunnel, an
 * in-memory secret store and a scheduler moved by hand. A test first prepares the keychain,
 * service and tunnel, then calls launch(), then acts on the delegate and looks at its messages,
 * the tray log and the quit count. Two kinds of time are in play: waitFor() and settle() let real
 * events such as replies arrive, while timers of the delegate run out only through
 * scheduler.advance(). Preparation after launch() would come too late for whatever start-up reads.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include "app/controller/AppDelegateRules.h"
#include "platform/analytics/AnalyticsClient.h"
#include "support/DelegateBench.h"

namespace {

// The delegate looks its token up under this service name, so items the tests store must use the
// same one.
const QString kService = StoredSession::keychainService();

// The tray item as the delegate drives it: every call in order.
struct RecordingStatusbar final : StatusbarControl {
    // The log belongs to the fixture and is held by reference, so its entries outlive this object
    // and a later launch adds to them.
    explicit RecordingStatusbar(std::vector<std::string> &log) : log(log) {}
    bool canShowPopover() const override { return canShow; }
    void setCanShowPopover(bool value) override {
        canShow = value;
        log.push_back(value ? "canShowPopover" : "cannotShowPopover");
    }
    void setStatusButtonEnabled(bool enabled) override {
        log.push_back(enabled ? "buttonEnabled" : "buttonDisabled");
    }
    // Logs the request even when the popover is not allowed, but counts it only when it is. A
    // request made too early thus shows in the log without raising popoversShown.
    void showPopover() override {
        log.push_back("showPopover");
        if (canShow) ++popoversShown;
    }
    bool isDetachedWindowOpen() const override { return false; }
    void showSettings(int tab) override { log.push_back("settings " + std::to_string(tab)); }
    void bringToFront() override {}
    // Kept as a last value and left out of the log, so icon changes don't disturb the tests that
    // compare the log's order.
    void setStatusIconState(StatusIconState state) override { icon = state; }

    std::vector<std::string> &log;
    bool canShow = false;
    int popoversShown = 0;
    StatusIconState icon = StatusIconState::normal;
};

// The fixture inherits the bench, so its parts (service, vpn, secrets, scheduler, settings,
// defaults, updater and app) are used here as plain members. They exist from SetUp on, and a test
// may replace some of them before it launches.
class AppDelegateTest : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override { ASSERT_TRUE(setUpBench()); }
    void TearDown() override { tearDownBench(); }

    // Builds the delegate without launching it. The quit service only counts, so a test can go on
    // after a quit and see whether a second one follows.
    void makeApp() {
        AppDelegate::Services services = quietServices();
        services.quit = [this] { ++quits; };
        // The delegate takes ownership of the tray item, while the fixture keeps a bare pointer to
        // read its state. The activities are noted inside the factory because by the time launch()
        // returns they are over.
        services.makeStatusbar = [this](AppDelegate &app) -> std::unique_ptr<StatusbarControl> {
            auto statusbar = std::make_unique<RecordingStatusbar>(log);
            this->statusbar = statusbar.get();
            log.push_back("statusbar");
            activitiesAtStatusbar = appActivitiesDescription(app.currentActivities()).toStdString();
            return statusbar;
        };
        app = std::make_unique<AppDelegate>(std::move(services));
    }

    // Returns once start-up has finished and the events it left behind are handled. It can be
    // called again after resetApp() to play a second program start on the same settings and
    // keychain.
    void launch() {
        makeApp();
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(waitFor([&] { return launched(); }));
        settle();
    }

    // Wraps the bench's function of the same name so that a failed installation is reported as
    // such, and not later as a connect that went wrong.
    void installProfile() { ASSERT_TRUE(DelegateBench::installProfile()); }

    int requestCount(const QString &path) const { return int(service.requests(path).size()); }

    std::vector<std::string> log;
    // What start-up still waited for when the status-bar item was made.
    std::string activitiesAtStatusbar;
    // Belongs to the delegate and goes with it: after resetApp() it must not be used until the
    // next launch() has set it anew.
    RecordingStatusbar *statusbar = nullptr;
    int quits = 0;
};

TEST_F(AppDelegateTest, LaunchSignsInWithTheStoredTokenAndOpensThePopoverOnceEverythingIsReady) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();

    ASSERT_NE(app->api(), nullptr);
    ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
    EXPECT_EQ(app->api()->currentUser()->username, "alex@example.com");
    EXPECT_EQ(defaults->integerForKey("appLaunches"), 1);
    EXPECT_EQ(updater.backgroundChecks, 1);
    EXPECT_TRUE(updater.automatic);
    EXPECT_FALSE(app->inActivity());
    // Waits for a count of exactly two, as the requests go out and are recorded while events run.
    ASSERT_TRUE(waitFor([&] { return requestCount("/mv/status") == 2; }));
    EXPECT_EQ(app->statusTimerInterval(), 1200);
    EXPECT_TRUE(app->didFinishLaunching());

    // The status bar comes before the sign-in; the popover opens once, after both the first
    // status reply and the tunnel's initialisation, whichever came last.
    const std::vector<std::string> expectedTail{"canShowPopover", "buttonEnabled", "showPopover"};
    // The next line steps three entries back from the end, so the size has to be checked first:
    // the three of the tail and at least "statusbar" before them.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()), expectedTail);
    ASSERT_NE(std::find(log.begin(), log.end(), "statusbar"), log.end());
    // "[]" would mean that nothing was pending when the tray item was made, and then the popover
    // could have opened before the sign-in.
    EXPECT_NE(activitiesAtStatusbar, "[]");
    EXPECT_EQ(statusbar->popoversShown, 1);

    // Neither an activity that had already ended nor a new one that comes and goes may bring the
    // popover back: the gate opens again, but the start-up popover is shown once per run.
    app->removeActivity(AppActivity::initializingVpnManager);
    app->insertActivity(AppActivity::onboarding);
    app->removeActivity(AppActivity::onboarding);
    EXPECT_EQ(statusbar->popoversShown, 1);

    // A second run counts up.
    resetApp();
    // The defaults outlive the delegate, so the counter carries on from 1.
    launch();
    EXPECT_EQ(defaults->integerForKey("appLaunches"), 2);
}

// The disconnect and the analytics flush share the quit's five seconds: a proxy that never
// answers adds nothing to a slow disconnect.
TEST_F(AppDelegateTest, QuitWaitsForTheTunnelAndTheAnalyticsWithinOneDeadline) {
    // Accepts connections at the socket level and sends nothing, so the flush can't end by an
    // answer or by a refused connection, only by the deadline.
    QTcpServer silentProxy;
    ASSERT_TRUE(silentProxy.listen(QHostAddress::LocalHost));
    DeploymentSettings deployment = DeploymentSettings::shared();
    // Set before launch(), so that the analytics client made during start-up sends to the silent
    // proxy.
    deployment.analyticsProxyUrl =
        QString("https://127.0.0.1:%1/track").arg(silentProxy.serverPort());
    DeploymentSettings::setShared(deployment);
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    installProfile();
    vpn.emitStatus(SystemVpnStatus::connected, QDateTime::currentDateTimeUtc());
    settle();
    ASSERT_NE(AnalyticsClient::shared(), nullptr);
    AnalyticsClient::shared()->track("Waiting at quit", {});
    // With the five-second limit this is 4.5 seconds, which leaves the flush half a second. Were
    // the flush to start a limit of its own, quits would still be 0 at the five-second mark below.
    const double slowDisconnect = AppDelegate::terminationTimeout - 0.5;
    vpn.setStopScript(
        {{SystemVpnStatus::disconnecting, 0}, {SystemVpnStatus::disconnected, slowDisconnect}});

    app->quitAction();
    // Proves that the flush is under way before the clock moves; otherwise the test could pass
    // without any flush to wait for.
    ASSERT_TRUE(waitFor([&] { return silentProxy.hasPendingConnections(); }));
    scheduler.advance(slowDisconnect);
    settle();
    EXPECT_EQ(vpn.status(), SystemVpnStatus::disconnected);
    // The flush still waits for its answer.
    EXPECT_EQ(quits, 0);
    scheduler.advance(AppDelegate::terminationTimeout - slowDisconnect);
    settle();
    EXPECT_EQ(quits, 1);
    // Goes well past the deadline to show that no leftover timer quits a second time.
    scheduler.advance(10);
    settle();
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, PlaceholderTokenIsNoSessionAndConnectsNothing) {
    Keychain::setPassword(kService, "quux", "secret");
    launch();
    EXPECT_FALSE(app->api()->currentUser().has_value());
    EXPECT_FALSE(app->checkLoginData());
    // Counts requests on every path, so the comparison below shows that the connect attempt sent
    // nothing at all, not merely no request for servers.
    const int featureCalls = int(service.requests().size());
    app->performConnect(
        UILocation{.kind = LocationType::smart, .category = LocationCategory::smart},
        ConnectionInitiator::user);
    settle();
    EXPECT_EQ(int(service.requests().size()), featureCalls);
    EXPECT_FALSE(app->lastConnectionErrorMessage().has_value());
}

// The fake service refuses the token "revoked". The delegate then removes the stored item and
// keeps the reason for the login view; the program must stay open so that the user can read it.
TEST_F(AppDelegateTest, RefusedTokenSignsOutWithTheReasonAndKeepsRunning) {
    Keychain::setPassword(kService, "revoked", "secret");
    launch();
    ASSERT_TRUE(waitFor([&] { return app->pendingLoginErrorMessage().has_value(); }));
    EXPECT_EQ(*app->pendingLoginErrorMessage(),
              "You have been automatically logged out, as you've removed this device from your "
              "account.");
    EXPECT_FALSE(Keychain::getLoginData(kService).has_value());
    EXPECT_FALSE(app->api()->currentUser().has_value());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(statusbar->popoversShown >= 1, true);
}

TEST_F(AppDelegateTest, StatusPollFollowsTheServiceButNeverBelowAMinute) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    // Ten seconds is under the minimum of 60, so the default of 1200 applies and not 60.
    service.v1().status["status_update_interval"] = "10";
    launch();
    EXPECT_EQ(app->statusTimerInterval(), AppDelegateRules::defaultStatusPollInterval);

    service.v1().status["status_update_interval"] = "3600";
    bool answered = false;
    app->updateStatus([&](auto, auto) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(app->statusTimerInterval(), 3600);

    const int before = requestCount("/mv/status");
    // Moves by the new interval exactly. A timer still running on the old 1200 seconds would have
    // to be replaced by the status reply for one request, and not several, to be due.
    scheduler.advance(3600);
    ASSERT_TRUE(waitFor([&] { return requestCount("/mv/status") == before + 1; }));
}

TEST_F(AppDelegateTest, EmptyOrUndecodableCandidateListSaysNoServersFound) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
    const UILocation best{.kind = LocationType::smart, .category = LocationCategory::smart};

    service.v1().servers = nlohmann::json::array();
    app->performConnect(best, ConnectionInitiator::user);
    ASSERT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }));
    EXPECT_EQ(*app->lastConnectionErrorMessage(), "VPN connection failed: no servers found.");

    // Only paths containing "servers" get the broken body, so the account stays signed in and the
    // candidate list is the one thing that fails.
    service.addHandler([](const FakeRequest &request) -> std::optional<FakeReply> {
        if (request.path.contains("servers")) return FakeReply::text(200, "not json at all");
        return std::nullopt;
    });
    app->performConnect(best, ConnectionInitiator::user);
    // A new attempt clears the old message at once. Without this check the wait below could end on
    // the message of the first attempt, which has the same text.
    EXPECT_FALSE(app->lastConnectionErrorMessage().has_value());
    ASSERT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }));
    EXPECT_EQ(*app->lastConnectionErrorMessage(), "VPN connection failed: no servers found.");
}

// Only a list the service could not hand out says so; the user can't act on the difference
// between a list without servers and one that did not decode.
TEST_F(AppDelegateTest, AFailedCandidateRequestSaysTheListCouldNotBeHad) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
    service.addHandler([](const FakeRequest &request) -> std::optional<FakeReply> {
        if (request.path.contains("servers")) return FakeReply::empty(503);
        return std::nullopt;
    });
    app->performConnect(UILocation{.kind = LocationType::country,
                                   .countryCode = "DE",
                                   .category = LocationCategory::general},
                        ConnectionInitiator::user);
    ASSERT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }));
    EXPECT_EQ(*app->lastConnectionErrorMessage(),
              "VPN connection failed: could not get server list.");
    // A 503 for the server list is the service's trouble and not the account's, so the user stays
    // signed in.
    EXPECT_TRUE(app->api()->currentUser().has_value());
}

TEST_F(AppDelegateTest, ConnectsToAServerThenQuitsAfterTheDisconnect) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
    installProfile();
    // Collects the published changes next to the polled status, to show that the last change
    // listeners heard was connected as well.
    std::vector<VpnConnectionStatus> statuses;
    QObject::connect(&app->vpnConnection(), &ConnectionManager::vpnStatusChanged,
                     [&](VpnConnectionStatus status) { statuses.push_back(status); });

    app->performConnect(frankfurtServer(), ConnectionInitiator::user);
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
    EXPECT_FALSE(app->lastConnectionErrorMessage().has_value());
    EXPECT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), VpnConnectionStatus::connected);
    EXPECT_TRUE(app->connectedDate().has_value());
    EXPECT_EQ(settings->selectedLocation()->ip, "10.9.0.7");

    // Both calls get the same answer while the disconnect runs, and the second must not start
    // another termination: the count below stays at one.
    EXPECT_EQ(app->applicationShouldTerminate(), AppDelegate::TerminateReply::terminateLater);
    EXPECT_EQ(app->applicationShouldTerminate(), AppDelegate::TerminateReply::terminateLater);
    ASSERT_TRUE(waitFor([&] { return quits == 1; }));
    EXPECT_EQ(vpn.status(), SystemVpnStatus::disconnected);
    // Lets the termination limit run out after the quit, as a timer left armed would quit again
    // here.
    scheduler.advance(AppDelegate::terminationTimeout);
    settle();
    EXPECT_EQ(quits, 1);
}

// A profile that can't be written (read-only folder, full disk) doesn't keep the tunnel up:
// switching off ends it and says why the profile wasn't saved; Quit ends it before quitting.
TEST_F(AppDelegateTest, SwitchingOffOrQuittingWithAnUnwritableProfileEndsTheTunnel) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
    installProfile();
    // Switching off comes first because it leaves the delegate running for the second pass, which
    // connects again and then quits.
    for (const bool quit : {false, true}) {
        const char *what = quit ? "quit" : "switch off";
        app->performConnect(frankfurtServer(), ConnectionInitiator::user);
        ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }))
            << what;
        // Armed only once the tunnel is up, so that the save made while disconnecting fails and
        // not the one made for the connect.
        vpn.failNextSave({SystemVpnErrorCode::configurationReadWriteFailed,
                          QStringLiteral("vpn-profile.json: No space left on device")});
        if (quit) {
            app->quitAction();
            ASSERT_TRUE(waitFor([&] { return quits == 1; })) << what;
        } else {
            app->performDisconnect();
            ASSERT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }))
                << what;
            // The system's own reason goes into the message, so the user learns which file
            // couldn't be written and why.
            EXPECT_EQ(
                *app->lastConnectionErrorMessage(),
                AppDelegate::profileUnwritableMessage("vpn-profile.json: No space left on device"));
        }
        EXPECT_TRUE(waitFor([&] { return vpn.status() == SystemVpnStatus::disconnected; })) << what;
        EXPECT_EQ(app->vpnStatus(), VpnConnectionStatus::disconnected) << what;
    }
}

TEST_F(AppDelegateTest, QuitGivesUpWaitingForTheTunnelAfterFiveSeconds) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    installProfile();
    vpn.emitStatus(SystemVpnStatus::connected, QDateTime::currentDateTimeUtc());
    settle();
    // The tunnel never reports its end.
    vpn.setStopScript({{SystemVpnStatus::disconnecting, 0}});
    app->quitAction();
    settle();
    EXPECT_EQ(quits, 0);
    // Stops a tenth of a second short of the limit: the delegate must use its full time, then quit
    // although the tunnel still says disconnecting.
    scheduler.advance(AppDelegate::terminationTimeout - 0.1);
    settle();
    EXPECT_EQ(quits, 0);
    scheduler.advance(0.1);
    settle();
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, UnreachableCharonIsSaidPlainly) {
    vpn.setServiceAvailable(false);
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    // The availability alone says nothing to the delegate; it is this status that makes it ask the
    // tunnel layer and set the message.
    vpn.emitStatus(SystemVpnStatus::invalid);
    ASSERT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }));
    EXPECT_EQ(*app->lastConnectionErrorMessage(), AppDelegate::charonUnreachableMessage());

    vpn.setServiceAvailable(true);
    // Any message about charon is out of date once the tunnel reports a usable status, so it goes
    // without the user doing anything.
    vpn.emitStatus(SystemVpnStatus::disconnected);
    ASSERT_TRUE(waitFor([&] { return !app->lastConnectionErrorMessage().has_value(); }));
}

// A charon that hangs (stopped, say) still takes connections into its socket's backlog but
// never answers, and one with a full backlog takes none: a connect of the delegate's own would
// hold the main thread, and take the hung charon for a working one. The tunnel layer, which
// found charon unreachable on its own time, is the one to ask.
TEST_F(AppDelegateTest, CharonsReachabilityComesFromTheTunnelLayerWithoutAConnectOfItsOwn) {
    QTemporaryDir folder;
    QLocalServer hungCharon;
    // Listens but never answers. A connect made by the delegate would wait here as a pending
    // connection, which the last line of the test looks for.
    ASSERT_TRUE(hungCharon.listen(folder.filePath("charon.vici")));
    DeploymentSettings deployment = DeploymentSettings::shared();
    deployment.strongSwanViciSocket = hungCharon.fullServerName();
    DeploymentSettings::setShared(deployment);

    vpn.setServiceAvailable(false);
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    vpn.emitStatus(SystemVpnStatus::invalid);
    ASSERT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }));
    EXPECT_EQ(*app->lastConnectionErrorMessage(), AppDelegate::charonUnreachableMessage());
    // Lets the server handle its events first, so that a connect already made would be seen.
    settle();
    EXPECT_FALSE(hungCharon.hasPendingConnections());
}

TEST_F(AppDelegateTest, LockedKeyringShowsTheKeyringNoticeAndSignsInOnceUnlocked) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    const auto locked = SecretOutcome::failure(SecretStatus::locked);
    secrets.setKeyringStatus(locked);
    // Both are needed: the status says that the keyring as a whole is locked, and the failure
    // makes looking up the token fail while the item still exists.
    secrets.setFailure(InMemorySecretStore::Operation::find, locked);
    launch();

    // Not taken for "no account": the notice, the item kept, no sign-in and no log-out.
    EXPECT_TRUE(app->isWaitingForKeyring());
    EXPECT_TRUE(app->showKeychainAccessView());
    EXPECT_EQ(statusbar->icon, StatusIconState::error);
    // The popover opens although nobody is signed in, because the keyring notice is shown in it.
    EXPECT_EQ(statusbar->popoversShown, 1);
    EXPECT_FALSE(app->api()->currentUser().has_value());
    EXPECT_FALSE(app->pendingLoginErrorMessage().has_value());
    EXPECT_FALSE(app->checkLoginData());
    ASSERT_EQ(secrets.items().size(), 1u);
    EXPECT_EQ(secrets.items()[0].account, "tok-1");

    // Still locked at the next look: nothing changes.
    scheduler.advance(AppDelegate::keyringRetryInterval);
    settle();
    EXPECT_TRUE(app->isWaitingForKeyring());
    EXPECT_FALSE(app->api()->currentUser().has_value());

    // The unlock is not announced to the delegate. It finds out at its next retry, so the clock
    // has to move by one more interval.
    secrets.setFailure(InMemorySecretStore::Operation::find, std::nullopt);
    secrets.setKeyringStatus({});
    scheduler.advance(AppDelegate::keyringRetryInterval);
    ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
    EXPECT_FALSE(app->isWaitingForKeyring());
    EXPECT_FALSE(app->showKeychainAccessView());
    EXPECT_EQ(statusbar->icon, StatusIconState::normal);
    EXPECT_TRUE(waitFor([&] { return !app->inActivity(); }));
    EXPECT_TRUE(app->checkLoginData());
    EXPECT_EQ(quits, 0);
}

// The counterpart of the test above: the keyring is locked here too, but there is no item, so
// waiting for an unlock would keep a new user from the login for nothing.
TEST_F(AppDelegateTest, LockedKeyringWithoutOurItemIsNoAccount) {
    // Items show while locked; with none of ours there is no account to wait for.
    secrets.setKeyringStatus(SecretOutcome::failure(SecretStatus::locked));
    Keychain::setPassword(kService, "tok-1", "sec-1");
    Keychain::deleteItem(kService);
    launch();
    EXPECT_FALSE(app->isWaitingForKeyring());
    EXPECT_FALSE(app->showKeychainAccessView());
}

TEST_F(AppDelegateTest, UnreadableAnswersAtLaunchAreAConnectionIssueAndKeepTheAccount) {
    struct Case {
        const char *name;
        FakeReply reply;
    };
    const Case cases[] = {
        {"a network's sign-in page",
         FakeReply::text(200, "<html><body>Sign in to the network</body></html>",
                         "text/html; charset=utf-8")},
        {"bytes labelled as JSON",
         FakeReply::text(200, QByteArray("\0\xff{\"status", 10), "application/json")},
    };
    // Stored once for both cases, so the second can sign in only if the first left the account
    // alone.
    Keychain::setPassword(kService, "tok-1", "sec-1");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Answers every path alike, as a network does that puts its own page in front of all
        // traffic.
        service.addHandler([reply = c.reply](const FakeRequest &) { return reply; });
        launch();
        ASSERT_TRUE(waitFor([&] { return app->hasConnectionIssue(); }));
        EXPECT_EQ(app->lastConnectionErrorMessage(), AppDelegate::serviceUnreadableMessage());
        EXPECT_FALSE(app->pendingLoginErrorMessage().has_value());
        EXPECT_GE(statusbar->popoversShown, 1);
        ASSERT_TRUE(Keychain::getLoginData(kService).has_value());
        EXPECT_EQ(Keychain::getLoginData(kService)->username, "tok-1");

        // Trying again once the service answers properly signs in with the kept account.
        service.clearReplies();
        // Clearing the flag is what starts the new attempt; no second launch is needed.
        app->setHasConnectionIssue(false);
        ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
        EXPECT_TRUE(waitFor([&] { return !app->inActivity(); }));
        EXPECT_FALSE(app->hasConnectionIssue());
        EXPECT_EQ(quits, 0);
        resetApp();
    }
}

TEST_F(AppDelegateTest, UnreadableSettingsAreSetAsideAndTheUserIsToldOnce) {
    const QString file = folder.filePath("broken.plist");
    static const char bytes[] = "\0not a property list\xff";
    // Built with its length, since the bytes start with a zero; the subtraction leaves out the
    // terminator that sizeof counts.
    const QByteArray garbage(bytes, sizeof bytes - 1);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(garbage);
    }
    // Settings refers to the defaults, so it goes first: the shared pointer is cleared, then
    // Settings is destroyed, and only then are the defaults replaced.
    Settings::setShared(nullptr);
    settings.reset();
    defaults = std::make_unique<UserDefaults>(file);
    settings = std::make_unique<Settings>(*defaults);
    Settings::setShared(settings.get());
    ASSERT_FALSE(defaults->setAsideFilePath().isEmpty());
    Keychain::setPassword(kService, "tok-1", "sec-1");

    launch();
    // The launch goes on as a first start, signed in with the token the keyring kept.
    ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
    EXPECT_EQ(app->lastConnectionErrorMessage(), AppDelegate::settingsSetAsideMessage());
    EXPECT_TRUE(app->didFinishLaunching());
    QFile aside(defaults->setAsideFilePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The file is moved aside unchanged, so nothing the user had is lost.
    EXPECT_EQ(aside.readAll(), garbage);

    // The next start reads the settings this one wrote and says nothing.
    resetApp();
    Settings::setShared(nullptr);
    settings.reset();
    // The same file is opened again next, so writes still under way must reach it first, or the
    // launch count would be read as an older value.
    defaults->waitForPendingWrites();
    defaults = std::make_unique<UserDefaults>(file);
    settings = std::make_unique<Settings>(*defaults);
    Settings::setShared(settings.get());
    launch();
    EXPECT_EQ(defaults->integerForKey("appLaunches"), 2);
    EXPECT_FALSE(app->lastConnectionErrorMessage().has_value());
}

// The profile is deliberately not installed here. The connect ends in the installation view, not
// in the keychain view, which shares the same error icon.
TEST_F(AppDelegateTest, AConnectWithoutTheProfileAsksForItAndTheTrayIconShowsTheError) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));

    app->performConnect(frankfurtServer(), ConnectionInitiator::user);
    ASSERT_TRUE(waitFor([&] { return app->showVpnProfileInstallView(); }));
    EXPECT_EQ(statusbar->icon, StatusIconState::error);
    EXPECT_FALSE(app->showKeychainAccessView());
}

TEST_F(AppDelegateTest, MenuActionsReachTheirTargets) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    app->showPreferencesAction();
    app->showAccountAction();
    app->checkForUpdateAction();
    EXPECT_EQ(updater.userChecks, 1);
    // Searched for in the whole log, since start-up has written its own entries; the number is the
    // tab asked for.
    EXPECT_NE(std::find(log.begin(), log.end(), "settings 0"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "settings 1"), log.end());

    EXPECT_FALSE(app->feedUrlString().has_value());
    defaults->set(true, "getBetaUpdates");
    ASSERT_TRUE(app->feedUrlString().has_value());
    EXPECT_TRUE(app->feedUrlString()->endsWith("/quorlin.xml"));
    ASSERT_TRUE(updater.feedUrlProvider);
    // The updater holds a function and not a fixed address, so the beta choice made after launch
    // reaches its next check.
    EXPECT_EQ(updater.feedUrlProvider(), app->feedUrlString());

    // The change takes effect in the running program through the defaults, without a call to the
    // delegate.
    defaults->set(false, "checkForUpdates");
    EXPECT_FALSE(updater.automatic);
}

}  // namespace
