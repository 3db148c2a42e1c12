// The settings window and its tabs on a launched delegate, against the fake service.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>

#include "api/client/ApiNotification.h"
#include "app/banner/BannerPage.h"
#include "app/controller/AppSeams.h"
#include "app/core/settings/LoginItem.h"
#include "app/core/support/AppEnvironment.h"
#include "app/core/support/MVConstants.h"
#include "app/links/DefaultBrowser.h"
#include "app/links/LinkResolver.h"
#include "app/ui/settings/CheckConnectionViewController.h"
#include "app/ui/settings/DebugSettingsViewController.h"
#include "app/ui/settings/GeneralSettingsViewController.h"
#include "app/ui/settings/SettingsTabViewController.h"
#include "app/ui/settings/SettingsWindowController.h"
#include "platform/crash/SignalCrashReporter.h"
#include "platform/runtime/NotificationCenter.h"
#include "support/DelegateBench.h"

namespace {

// The tests write and read the keyring under the service name from MVConstants, so that they meet
// the item the program itself uses.
const QString kService = MVConstants::keychainTokenService();
const QByteArray kProbeAnswer =
    "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>";

// The pages the program asked to open.
struct RecordingBrowser final : DefaultBrowser {
    // Plain URLs are refused and not recorded; the support buttons are expected to go through
    // openPage with an ApiPage.
    bool openUrl(const QUrl &) override { return false; }
    void openPage(ApiPage page, const std::optional<QVariantMap> &) override {
        pages.push_back(page);
    }
    std::vector<ApiPage> pages;
};

// The verdict a step shows, or "hidden".
std::string verdict(CheckConnectionViewController &tab, ConnectionCheckerStep step) {
    // isVisibleTo asks whether the label would show if the tab did. A plain isVisible would report
    // every step as hidden whenever the tab is not the current one or the window is closed.
    QLabel *label = tab.resultLabelOf(step);
    return label->isVisibleTo(&tab) ? label->text().toStdString() : "hidden";
}

}  // namespace

// Brings together the bench, which supplies the app, the fake service, the VPN and the updater,
// and one settings window. A test normally calls launch first and then open, since the window is
// built from the models of the launched app. Tests of a single controller can leave out both.
class SettingsWindowTest : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        Options options{.defaults = Defaults::standardEmptied, .reachability = true};
        // The captive portal probe is pointed at the fake service, so that its requests can be
        // answered and observed there. The path is the one that the tunnel test watches for.
        options.adjustDeployment = [this](DeploymentSettings &deployment) {
            deployment.captivePortalProbeUrl =
                "https://" + service.apiHost() + "/hotspot-detect.html";
        };
        ASSERT_TRUE(setUpBench(std::move(options)));
        // Has to come after setUpBench, because the probe URL is read from the shared deployment
        // settings that the callback above adjusts.
        ConnectionCheckEndpoint::setDefaultEndpoint(std::make_shared<ConnectionCheckEndpoint>(
            DeploymentSettings::shared().captivePortalProbeUrl, kProbeAnswer));
        service.setReply("GET", "/mv/status", FakeReply::json(200, service.v1().status));
    }

    void TearDown() override {
        // The window goes first: it was built from the models of the app, which tearDownBench
        // takes down.
        window.reset();
        tearDownBench();
        // The default endpoint is process-wide, so it is cleared to keep this service's address
        // from reaching later tests.
        ConnectionCheckEndpoint::setDefaultEndpoint(nullptr);
    }

    // The delegate launched as the program does it; signed in when the keyring has a token.
    void launch(bool signedIn) {
        // The token must be in the keyring before startApp, since the launch looks for a stored
        // session there.
        if (signedIn) StoredSession::storeInKeychain();
        AppDelegate::Services services = quietServices();
        // Counts instead of ending the process, which lets the reset test see both that the
        // program quits and when.
        services.quit = [this] { ++quits; };
        services.makeStatusbar = [](AppDelegate &) -> std::unique_ptr<StatusbarControl> {
            return std::make_unique<QuietStatusbar>(true);
        };
        startApp(std::move(services));
        ASSERT_TRUE(waitFor([&] { return launched(); }));
        // A finished launch does not yet mean a finished sign-in: the user arrives separately, and
        // the Account tab depends on it.
        if (signedIn) {
            ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
        }
        settle();
    }

    // Shows the window on the given tab and lets pending work finish. The window is created on the
    // first call and reused afterwards, so references to its tabs taken earlier in a test stay
    // valid when it is closed and opened again.
    SettingsTabViewController &open(SettingsTab tab) {
        if (!window) window = std::make_unique<SettingsWindowController>(screenModels());
        window->show();
        window->setActiveTab(tab);
        settle();
        return window->tabViewController();
    }

    int quits = 0;
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(SettingsWindowTest, TabsFollowTheSignInAndTheDebugSwitch) {
    launch(false);
    SettingsTabViewController &tabs = open(SettingsTab::general);
    EXPECT_EQ(window->windowTitle(), "Quorlin VPN Settings");
    EXPECT_EQ(tabs.tabs(),
              (std::vector<SettingsTab>{SettingsTab::general, SettingsTab::connection}));
    // Position 1 holds Connection while signed out; further down the same position must hold
    // Account, which shows that the new tab is inserted and not appended.
    EXPECT_EQ(tabs.tabView()->tabText(1), "Connection");
    // Tabs that are not there leave the selection as it was.
    tabs.setActiveTab(SettingsTab::account);
    tabs.setActiveTab(SettingsTab::debug);
    EXPECT_EQ(tabs.selectedTab(), SettingsTab::general);

    // The hidden switch: once is enough, twice still gives one Debug tab, last.
    tabs.generalTab()->appVersionDataLabel->click();
    tabs.generalTab()->appVersionDataLabel->click();
    EXPECT_EQ(tabs.tabs(), (std::vector<SettingsTab>{SettingsTab::general, SettingsTab::connection,
                                                     SettingsTab::debug}));
    tabs.setActiveTab(SettingsTab::debug);
    EXPECT_EQ(tabs.selectedTab(), SettingsTab::debug);

    // Signed in while the window is closed: Account comes directly behind General.
    window->close();
    // Signs in the way a launch would, from the keyring, but with the app already running. The
    // wait is needed because the user is set only once the service has answered.
    Keychain::setPassword(kService, "tok-1", "sec-1");
    app->loginWithKeychainData();
    ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
    open(SettingsTab::account);
    EXPECT_EQ(tabs.tabs(), (std::vector<SettingsTab>{SettingsTab::general, SettingsTab::account,
                                                     SettingsTab::connection, SettingsTab::debug}));
    EXPECT_EQ(tabs.selectedTab(), SettingsTab::account);
    EXPECT_EQ(tabs.tabView()->tabText(1), "Account");

    // Signing out closes the window and leaves no observation behind.
    const std::size_t observers = NotificationCenter::defaultCenter().observerCount();
    // Posting the notification directly shows that the window reacts to the logout itself, whoever
    // caused it.
    NotificationCenter::defaultCenter().post(rawValue(ApiNotification::DidLogout));
    settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), observers - 1);
}

TEST_F(SettingsWindowTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    const QDir autostart(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/autostart");
    // Starts from no entry, otherwise one left by an earlier run would have the box checked and
    // the first click would remove it.
    LoginItem::remove();
    // Built with empty models and without launching the app: the autostart box has to work from
    // LoginItem alone.
    GeneralSettingsViewController general(ScreenModels{}, nullptr);
    general.show();
    EXPECT_FALSE(general.runAtStartupCheckmark->isChecked());

    general.runAtStartupCheckmark->click();
    EXPECT_TRUE(LoginItem::isEnabled());
    const QStringList entries = autostart.entryList({"*.desktop"}, QDir::Files);
    // Exactly one file may appear. The folder is read directly, so that LoginItem is not the only
    // witness of its own work.
    ASSERT_EQ(entries.size(), 1);
    QFile entry(autostart.filePath(entries.first()));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The entry must start the running executable, which in this process is the test program.
    EXPECT_TRUE(entry.readAll().contains(QCoreApplication::applicationFilePath().toUtf8()));

    general.runAtStartupCheckmark->click();
    EXPECT_FALSE(LoginItem::isEnabled());
    // Switching off deletes the file; an entry that stayed behind but was marked as disabled would
    // fail here.
    EXPECT_TRUE(autostart.entryList({"*.desktop"}, QDir::Files).isEmpty());
}

TEST_F(SettingsWindowTest, UpdateChoicesAreSharedWithTheDebugTabAndTheCheckRunsAtOnce) {
    launch(false);
    SettingsTabViewController &tabs = open(SettingsTab::general);
    GeneralSettingsViewController &general = *tabs.generalTab();
    // The bench starts with emptied defaults, so a checked box shows that automatic updates are on
    // when nothing is stored.
    EXPECT_TRUE(general.autoUpdateCheckmark->isChecked());
    general.autoUpdateCheckmark->click();
    EXPECT_FALSE(UserDefaults::standard().boolForKey("checkForUpdates"));
    general.checkForUpdatesButton->click();
    // There is no settle before this line: the check has to be requested within the click itself.
    EXPECT_EQ(updater.userChecks, 1);

    general.appVersionDataLabel->click();
    tabs.setActiveTab(SettingsTab::debug);
    settle();
    DebugSettingsViewController &debug = *tabs.debugTab();
    EXPECT_FALSE(debug.installBetaUpdatesButton->isChecked());
    debug.installBetaUpdatesButton->click();
    // General is shown again before its box is read, since the choice was made on the Debug tab
    // while General was in the background. The two boxes share the stored "getBetaUpdates" value.
    tabs.setActiveTab(SettingsTab::general);
    settle();
    EXPECT_TRUE(general.installBetaCheckmark->isChecked());
    EXPECT_TRUE(UserDefaults::standard().boolForKey("getBetaUpdates"));
}

TEST_F(SettingsWindowTest, SupportButtonsOpenTheirPagesAndResetForgetsTheWindowFrame) {
    launch(false);
    auto browser = std::make_unique<RecordingBrowser>();
    // The seams take ownership of the browser, so a plain pointer is kept to read its record; it
    // is valid as long as the seams hold that browser.
    RecordingBrowser *pages = browser.get();
    app->seams().setBrowser(std::move(browser));
    GeneralSettingsViewController &general = *open(SettingsTab::general).generalTab();
    const std::pair<QPushButton *, ApiPage> buttons[] = {
        {general.knowledgeBaseButton, ApiPage::help},
        {general.termsOfServiceButton, ApiPage::terms},
        {general.privacyPolicyButton, ApiPage::privacyPolicy},
        {general.imprintButton, ApiPage::imprint},
    };
    for (const auto &[button, page] : buttons) {
        // Cleared for each button, so that the comparison below catches a click that opens
        // nothing, the wrong page or two pages.
        pages->pages.clear();
        button->click();
        EXPECT_EQ(pages->pages, std::vector<ApiPage>{page}) << button->text().toStdString();
    }

    UserDefaults &defaults = UserDefaults::standard();
    defaults.set(QVariantList{10.0, 20.0}, "DetachedWindowOrigin");
    defaults.set(QVariantList{965.0, 540.0}, "DetachedWindowSize");
    // A setting that has nothing to do with the window, stored to show that resetting the GUI
    // removes only the frame and leaves other choices alone.
    defaults.set(true, "getBetaUpdates");
    general.resetGuiButton->click();
    EXPECT_FALSE(defaults.objectForKey("DetachedWindowOrigin").isValid());
    EXPECT_FALSE(defaults.objectForKey("DetachedWindowSize").isValid());
    EXPECT_TRUE(defaults.boolForKey("getBetaUpdates"));
}

TEST_F(SettingsWindowTest, DebugTabShowsTheNewestLogLineFirstAndSwitchesTheEnvironment) {
    launch(false);
    SettingsTabViewController &tabs = open(SettingsTab::general);
    // The controller exists before the hidden switch has been used; the click further down only
    // adds its tab to the window.
    DebugSettingsViewController &debug = *tabs.debugTab();
    EXPECT_EQ(debug.apiButton->currentText(), "LIVE");
    // Recorded while the tab is not showing, so the text must be filled in when the tab appears.
    app->memoryLog().record("A");
    app->memoryLog().record("B");
    app->memoryLog().record("C");
    tabs.generalTab()->appVersionDataLabel->click();
    tabs.setActiveTab(SettingsTab::debug);
    settle();
    // Lines recorded during the launch follow after these three, which is why only the start is
    // compared.
    EXPECT_TRUE(debug.debugLogTextView->toPlainText().startsWith("C\nB\nA\n"))
        << debug.debugLogTextView->toPlainText().toStdString();
    tabs.setActiveTab(SettingsTab::general);
    settle();
    // Leaving the tab empties the view, so the log text is not kept in a widget nobody sees.
    EXPECT_TRUE(debug.debugLogTextView->toPlainText().isEmpty());

    debug.apiButton->setCurrentText("DEV");
    // Selecting by code does not emit the combo box's activated signal, as a user's choice would,
    // so the action is called by hand.
    debug.apiEnvironmentChangedAction();
    // DEV is the second menu entry but is stored as 0, and STAGING, the first entry, is stored as
    // 3 below. Storing the menu index would give 1 and 0.
    EXPECT_EQ(UserDefaults::standard().integerForKey("environment"), 0);
    // The running API follows at once, without a new launch.
    EXPECT_EQ(app->api()->environment(), ApiEnvironment::dev);
    debug.apiButton->setCurrentText("STAGING");
    debug.apiEnvironmentChangedAction();
    EXPECT_EQ(UserDefaults::standard().integerForKey("environment"), 3);
}

TEST_F(SettingsWindowTest, ConnectionCheckAgainstTheServiceShowsEachStepAndOffersTheFallback) {
    launch(false);
    SettingsTabViewController &tabs = open(SettingsTab::general);
    CheckConnectionViewController &check = *tabs.connectionTab();
    // Switching by hand runs nothing.
    tabs.tabView()->setCurrentWidget(&check);
    settle();
    EXPECT_TRUE(check.runTestButton->isVisible());
    EXPECT_EQ(verdict(check, ConnectionCheckerStep::reachability), "hidden");

    // The service's API but no servers whose port could be probed.
    check.runTestButton->click();
    // The button disappears within the click, before any event is processed. Its return is
    // therefore a reliable sign that the whole check has ended, and the tests wait for it.
    EXPECT_FALSE(check.runTestButton->isVisible());
    ASSERT_TRUE(waitFor([&] { return check.runTestButton->isVisible(); }, 30000));
    EXPECT_EQ(verdict(check, ConnectionCheckerStep::reachability), "PASSED");
    EXPECT_EQ(verdict(check, ConnectionCheckerStep::internet), "PASSED");
    EXPECT_EQ(verdict(check, ConnectionCheckerStep::api), "PASSED");
    // The DNS and fallback steps stay hidden because the API answered; they have nothing to
    // explain when that step passes.
    EXPECT_EQ(verdict(check, ConnectionCheckerStep::dns), "hidden");
    EXPECT_EQ(verdict(check, ConnectionCheckerStep::fallback), "hidden");
    EXPECT_EQ(verdict(check, ConnectionCheckerStep::port), "FAILED");
    EXPECT_EQ(check.apiResultLabel->palette().color(QPalette::WindowText),
              QColor::fromRgbF(0.53f, 0.71f, 0.22f));
    // The colours are read from the label palettes, so this covers the way from the computed look
    // to the widget.
    EXPECT_EQ(check.portResultLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(check.resultLabel->text(),
              "The VPN ports seem to be blocked by your ISP or network administrator.");

    // Only the fallback address got through: the offer, then the fallback mode.
    check.resetView();
    check.onCheckComplete(ConnectionCheckerStep::fallback,
                          ConnectionCheckerResult::successWithFallback);
    ASSERT_TRUE(check.fallbackButton->isVisible());
    // Set beforehand so that the check further down proves that accepting the fallback clears it.
    app->setHasConnectionIssue(true);
    check.fallbackButton->click();
    settle();
    EXPECT_TRUE(UserDefaults::standard().boolForKey("useFallbackApi"));
    EXPECT_TRUE(app->api()->useFallbackIp());
    EXPECT_FALSE(app->hasConnectionIssue());
    EXPECT_FALSE(check.runTestButton->isEnabled());
    EXPECT_TRUE(check.resetButton->isVisible());
    // Found by object name as a child of the window; renaming the alert or giving it another
    // parent breaks this lookup.
    auto *alert = window->findChild<QMessageBox *>("fallbackAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Fallback mode is enabled.");
    // Confirming the alert closes the settings window as well, which sets up the reopening below.
    alert->buttons().first()->click();
    settle();
    EXPECT_FALSE(window->isVisible());

    // Opened on this tab, the window switches the fallback mode off and checks at once.
    open(SettingsTab::connection);
    // Opening on the Connection tab leaves fallback mode, so the check that follows tests the
    // normal address.
    EXPECT_FALSE(UserDefaults::standard().boolForKey("useFallbackApi"));
    // The request to check on show is used up once the check starts; if it stayed set, merely
    // switching back to the tab would run another one.
    EXPECT_FALSE(tabs.runConnectionCheckOnShow());
    // No click was made, so a verdict here shows that opening the tab started the run. The later
    // steps are still awaited below.
    EXPECT_EQ(verdict(check, ConnectionCheckerStep::reachability), "PASSED");
    ASSERT_TRUE(waitFor([&] { return check.runTestButton->isVisible(); }, 30000));
    EXPECT_EQ(verdict(check, ConnectionCheckerStep::api), "PASSED");
}

TEST_F(SettingsWindowTest, CheckStartsOnlyOnceTheTunnelIsDown) {
    launch(true);
    bool profileCreated = false;
    // A profile has to exist before connecting, and it is created asynchronously, hence the wait
    // before performConnect.
    app->vpnConnection().vpnConnection().createProfile([&](auto) { profileCreated = true; });
    ASSERT_TRUE(waitFor([&] { return profileCreated; }));
    app->performConnect(frankfurtServer(), ConnectionInitiator::user);
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
    // No servers for the port probe, whose time-outs would wait for the test's clock.
    service.v1().servers = nlohmann::json::array();
    // The tunnel's state when the first probe reaches the service.
    std::optional<SystemVpnStatus> atFirstProbe;
    service.setObserver([&](const FakeRequest &request) {
        // Only the first probe is recorded. Later ones would say nothing about whether the check
        // waited for the tunnel to go down.
        if (request.path == "/hotspot-detect.html" && !atFirstProbe) atFirstProbe = vpn.status();
    });

    // Opening directly on this tab starts the check while the VPN is still connected, so the check
    // has to disconnect first.
    SettingsTabViewController &tabs = open(SettingsTab::connection);
    CheckConnectionViewController &check = *tabs.connectionTab();
    ASSERT_TRUE(waitFor([&] { return check.runTestButton->isVisible(); }, 30000));
    // The observer refers to local variables, so it is removed before they go out of scope.
    service.setObserver(nullptr);
    // Without this, a check that never probed the service would lead to reading an empty optional.
    ASSERT_TRUE(atFirstProbe);
    EXPECT_EQ(*atFirstProbe, SystemVpnStatus::disconnected);
    EXPECT_EQ(verdict(check, ConnectionCheckerStep::internet), "PASSED");
}

TEST_F(SettingsWindowTest, ResetAllForgetsTheSessionProfileAndSettingsInOrderThenQuits) {
    launch(true);
    bool profileCreated = false;
    app->vpnConnection().vpnConnection().createProfile([&](auto) { profileCreated = true; });
    ASSERT_TRUE(waitFor([&] { return profileCreated; }));
    // Confirms there is a profile to lose; otherwise the later check that it is gone would prove
    // nothing.
    ASSERT_TRUE(vpn.storedProfile());
    UserDefaults::standard().set(true, "getBetaUpdates");
    // What was gone already when the settings went.
    std::optional<std::pair<bool, bool>> goneBeforeSettings;
    // Removing the settings changes this key, and the observer uses that moment to look at the
    // keyring and the VPN profile. The guard keeps the first notification, so later changes cannot
    // hide a wrong order. The observer is added after the value is set, as setting it would
    // otherwise count as that first change.
    UserDefaults::standard().addObserver("getBetaUpdates", [&](const QString &, const QVariant &) {
        if (!goneBeforeSettings) {
            goneBeforeSettings = {!Keychain::getLoginData(kService).has_value(),
                                  !vpn.storedProfile().has_value()};
        }
    });

    SettingsTabViewController &tabs = open(SettingsTab::general);
    tabs.generalTab()->appVersionDataLabel->click();
    tabs.setActiveTab(SettingsTab::debug);
    settle();
    tabs.debugTab()->resetAllButton->click();
    EXPECT_FALSE(window->isVisible());
    // Fails when the key was never touched, which would mean the reset had left the settings in
    // place.
    ASSERT_TRUE(goneBeforeSettings);
    EXPECT_TRUE(goneBeforeSettings->first) << "the keyring item outlived the settings";
    EXPECT_TRUE(goneBeforeSettings->second) << "the VPN profile outlived the settings";
    EXPECT_TRUE(UserDefaults::standard().persistentDomain().isEmpty() ||
                !UserDefaults::standard().persistentDomain().contains("getBetaUpdates"));
    // The reset returns before the program quits. Zero here and one after the wait show that
    // quitting is deferred and happens once the clearing is done.
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(waitFor([&] { return quits == 1; }, 10000));
    EXPECT_FALSE(Keychain::getLoginData(kService) &&
                 Keychain::getLoginData(kService)->username == "tok-1");
}

// One stored "environment" and what each of its readers makes of it: the API chooses at launch,
// the links and the banners when they build an address, the Debug tab and the connection check
// when they show it. A value that is no integer 0 to 3 means live to all of them alike.
struct StoredEnvironmentCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits.
    const char *what;
    // An invalid QVariant stands for no stored value at all.
    QVariant stored;
    AppEnvironment meant;
};

// Lets the test framework print a case by its short name; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const StoredEnvironmentCase &c, std::ostream *out) {
    *out << c.what;
}

class StoredEnvironmentTest : public SettingsWindowTest,
                              public ::testing::WithParamInterface<StoredEnvironmentCase> {
protected:
    void SetUp() override {
        // The bench has to be up first, because the host names below are derived from the live
        // host it put into the shared settings.
        SettingsWindowTest::SetUp();
        // A host name of its own for each environment, so that an address tells which one was
        // read; names differ only in case, so that each still reaches the service and the launch
        // finishes.
        DeploymentSettings deployment = DeploymentSettings::shared();
        // Takes what follows the last colon: "localhost:8443" would give "8443". The live host
        // keeps its own spelling.
        const QString port = deployment.apiHostLive.section(':', -1);
        deployment.apiHostDev = "LOCALHOST:" + port;
        deployment.apiHostBeta = "Localhost:" + port;
        deployment.apiHostStaging = "localHost:" + port;
        DeploymentSettings::setShared(deployment);
    }

    static void store(const QVariant &value) {
        // An invalid value removes the key instead of storing an empty one, so the "absent" case
        // really reads a missing setting.
        if (value.isValid()) {
            UserDefaults::standard().set(value, "environment");
        } else {
            UserDefaults::standard().removeObject("environment");
        }
    }
};

TEST_P(StoredEnvironmentTest, TheApiLinksBannersDebugTabAndCheckReadItAlike) {
    const StoredEnvironmentCase &c = GetParam();
    // Must come before launch, since the API picks its environment there and does not read the
    // value again for this check.
    store(c.stored);
    launch(false);
    // The expected host is derived from the meant environment, not from the stored value, so a
    // reader that interprets the value differently gets another spelling and fails.
    const QString host = MVConstants::apiUrls().hostname(apiEnvironment(c.meant));
    EXPECT_EQ(app->api()->environment(), apiEnvironment(c.meant));

    // The launch may tidy the stored values; the readers below see the same one again.
    store(c.stored);
    EXPECT_EQ(LinkResolver().linksBaseUrl().toStdString(),
              ("https://" + host + "/mv/links/").toStdString());
    // Every reader must agree for all four zones, as each has its own identifier per environment.
    for (const BannerZone zone : {BannerZone::startup, BannerZone::beforeConnect,
                                  BannerZone::afterConnect, BannerZone::afterDisconnect}) {
        EXPECT_EQ(bannerZoneIdentifier(zone), MVConstants::BannerID::identifier(zone, c.meant))
            << static_cast<int>(zone);
    }

    SettingsTabViewController &tabs = open(SettingsTab::general);
    ASSERT_NE(tabs.debugTab(), nullptr);
    EXPECT_EQ(tabs.debugTab()->apiButton->currentText().toStdString(),
              environmentTitle(c.meant).toStdString());

    CheckConnectionViewController &check = *tabs.connectionTab();
    // The result is handed in directly because the fake service's name does resolve. The
    // comparison is case-sensitive, which is what tells "LOCALHOST" from "Localhost".
    check.onCheckComplete(ConnectionCheckerStep::dns, ConnectionCheckerResult::dnsFailed);
    EXPECT_TRUE(check.resultLabel->text().contains(host))
        << check.resultLabel->text().toStdString();
}

// The text, flag and real cases guard against loose conversion: "1", true and 1.0 would all
// convert to 1 and be taken for beta, and "0" for dev. Only a stored integer may select an
// environment, and 7 and -1 lie outside the range.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, StoredEnvironmentTest,
    ::testing::Values(StoredEnvironmentCase{"absent", QVariant(), AppEnvironment::live},
                      StoredEnvironmentCase{"dev", qint64(0), AppEnvironment::dev},
                      StoredEnvironmentCase{"beta", qint64(1), AppEnvironment::beta},
                      StoredEnvironmentCase{"live", qint64(2), AppEnvironment::live},
                      StoredEnvironmentCase{"staging", qint64(3), AppEnvironment::staging},
                      StoredEnvironmentCase{"beyond", qint64(7), AppEnvironment::live},
                      StoredEnvironmentCase{"negative", qint64(-1), AppEnvironment::live},
                      StoredEnvironmentCase{"oneAsText", QString("1"), AppEnvironment::live},
                      StoredEnvironmentCase{"zeroAsText", QString("0"), AppEnvironment::live},
                      StoredEnvironmentCase{"garbage", QString("beta"), AppEnvironment::live},
                      StoredEnvironmentCase{"flag", true, AppEnvironment::live},
                      StoredEnvironmentCase{"real", 1.0, AppEnvironment::live}),
    [](const ::testing::TestParamInfo<StoredEnvironmentCase> &info) { return info.param.what; });

TEST(SettingsTestCrash, LeavesACrashReportThatTheNextLaunchFinds) {
    // This style starts the test program afresh for the crash instead of only forking, which is
    // the sounder choice when threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a new process: the folder must be the same one.
    const QString folder = SignalCrashReporter::defaultFolder();
    // Old reports are removed so that the count of one below belongs to this crash. The new
    // process passes this line too, but before it crashes, so its report survives.
    QDir(folder).removeRecursively();
    // The crash takes place in the child process. It must still die from SIGABRT after the
    // reporter has done its work, and the message is matched against its error output.
    EXPECT_EXIT(
        {
            SignalCrashReporter(folder).start();
            DebugSettingsViewController::crashAppAction();
        },
        ::testing::KilledBySignal(SIGABRT), "This is a test crash");
    // A second reporter on the same folder, never started, plays the next launch: it can know of
    // the crash only through the file.
    const QStringList reports = SignalCrashReporter(folder).pendingReports();
    ASSERT_EQ(reports.size(), 1);
    QFile report(reports.first());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    // Signal 6 is SIGABRT on Linux, the same one the death test expects.
    EXPECT_TRUE(text.contains("crashed with signal 6")) << text.left(200).toStdString();
    // The stack trace reaches the caller of the test crash.
    EXPECT_TRUE(text.contains("LeavesACrashReportThatTheNextLaunchFinds")) << "no stack trace";
}
