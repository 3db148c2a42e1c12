// Renders what a launched program shows against the fake service, with the program's own
// tray item, popover and settings window, each state reached the way the user or the service
// reaches it: the gear menu as the user opens it, the tray icon at each step of a connect and
// of a reconnect, the update check's answers from the feed, the Debug tab with the run's own
// log, the login screen after a refused token and a wrong password, and the Connection tab's
// check at each outcome the network and the service lead to, with the fallback alert. Written to
// PNG under the build folder (screenshots/, and screenshots@2x/ at 200 %). For eyes, not compared
// pixel by pixel.

#include "app/delegate/UpdateDialog.h"
#include "app/links/DefaultBrowser.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/LoginUserInputField.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/popover/InstallVpnProfileViewController.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "app/ui/popover/signin/LoginViewController.h"
#include "app/ui/settings/CheckConnectionViewController.h"
#include "app/ui/settings/DebugSettingsViewController.h"
#include "app/ui/settings/GeneralSettingsViewController.h"
#include "app/ui/settings/SettingsTabViewController.h"
#include "app/ui/settings/SettingsWindowController.h"
#include "app/ui/statusbar/Popover.h"
#include "app/ui/statusbar/PopoverWindow.h"
#include "app/ui/statusbar/StatusItem.h"
#include "app/ui/statusbar/Statusbar.h"
#include "platform/bundle/Bundle.h"
#include "support/DelegateBench.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVersionNumber>

namespace {

// The container reads the consent step from the program's standard defaults: they live in a
// home of this run's own, made before anything opens them.
const auto *privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

const UILocation frankfurt = frankfurtServer();

QByteArray feedOffering(const QString &version) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Quorlin</title><item>"
           "<title>Quorlin " +
           version.toUtf8() + "</title><version>" + version.toUtf8() +
           "</version><link>https://example.com/download/" + version.toUtf8() +
           "</link></item></channel></rss>";
}

// The tray icon as a tray host draws it: the image the tray item was given, at the panel's
// size, on a dark and on a light panel.
QPixmap trayPicture(const QIcon &icon) {
    const QSize iconSize(22, 22);
    const int cell = 34;
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap picture(QSize(cell * 2, cell) * ratio);
    picture.setDevicePixelRatio(ratio);
    QPainter painter(&picture);
    painter.fillRect(0, 0, cell, cell, QColor(0x2b, 0x2b, 0x2b));
    painter.fillRect(cell, 0, cell, cell, QColor(0xec, 0xec, 0xec));
    const QPixmap image = icon.pixmap(iconSize, ratio);
    const int inset = (cell - iconSize.width()) / 2;
    painter.drawPixmap(inset, inset, image);
    painter.drawPixmap(cell + inset, inset, image);
    return picture;
}

class RunningProgramScreenshots : public ::testing::Test, protected DelegateBench {
protected:
    static void SetUpTestSuite() { AppFonts::load(); }

    virtual Options benchOptions() { return {}; }

    void SetUp() override {
        ASSERT_TRUE(setUpBench(benchOptions()));
        UserDefaults::standard().set(true, "trackingConsentStepFinished");
        service.v1().status["required_client_versions"]["mac_7"] = "0.0.1";
        Settings::shared().addFavorite(frankfurt);
        Settings::shared().setSelectedLocation(frankfurt);
    }

    void TearDown() override { tearDownBench(); }

    // The launch with the program's tray item, popover and settings window, the delegate's
    // updater the given one (else the bench's).
    void launch(Updater *updater = nullptr, ContainerScreen first = ContainerScreen::main) {
        AppDelegate::Services services = quietServices();
        if (updater) services.updater = updater;
        services.makeStatusbar = [this](AppDelegate &) -> std::unique_ptr<StatusbarControl> {
            auto made =
                std::make_unique<Statusbar>(new MainContainerViewController(screenModels()));
            made->setSettingsWindowFactory(
                [this] { return new SettingsWindowController(screenModels()); });
            statusbar = made.get();
            return made;
        };
        startApp(std::move(services));
        ASSERT_TRUE(waitFor([&] { return launched() && statusbar; }));
        if (!statusbar->mainPopover().isShown()) clickTrayIcon();
        ASSERT_TRUE(waitFor([&] { return statusbar->mainPopover().isShown(); }));
        ASSERT_TRUE(waitFor([&] { return container()->shownScreenKind() == first; }));
        // The location chooser fills once the lists have come.
        settle();
        QTest::qWait(700);
    }

    QSystemTrayIcon &trayIcon() {
        auto *icon = statusbar->statusItem().findChild<QSystemTrayIcon *>();
        EXPECT_NE(icon, nullptr);
        return *icon;
    }
    // As the desktop reports a primary click on the icon.
    void clickTrayIcon() { emit trayIcon().activated(QSystemTrayIcon::Trigger); }

    MainContainerViewController *container() const {
        return qobject_cast<MainContainerViewController *>(statusbar->mainPopover().content());
    }
    QWidget &popoverWindow() const {
        return *static_cast<PopoverWindow &>(statusbar->mainPopover()).window();
    }
    template <typename Screen>
    Screen *shown() const {
        return qobject_cast<Screen *>(container()->shownScreen());
    }

    // The gear at the top of the popover, found as a screen reader finds it.
    QToolButton *gearButton() const {
        for (auto *button : container()->findChildren<QToolButton *>()) {
            if (button->accessibleName() == QStringLiteral("Settings")) return button;
        }
        return nullptr;
    }

    // The preferences window, opened from the gear menu's first item.
    SettingsWindowController &openPreferences() {
        QTest::mouseClick(gearButton(), Qt::LeftButton);
        QMenu *menu = container()->settingsMenu();
        EXPECT_TRUE(waitFor([&] { return menu->isVisible(); }));
        QAction *preferences = menu->actions().value(0);
        EXPECT_TRUE(preferences && preferences->text().startsWith(QStringLiteral("Preferences")));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(preferences).center());
        EXPECT_TRUE(waitFor([&] {
            return statusbar->preferencesWindowController() &&
                   statusbar->preferencesWindowController()->isVisible();
        }));
        return *statusbar->preferencesWindowController();
    }

    Statusbar *statusbar = nullptr;
};

// Types as the user does: the field's text field takes the keys.
void type(LoginUserInputField *field, const QString &text) {
    field->normalTextField()->clear();
    QTest::keyClicks(field->normalTextField(), text);
}

TEST_F(RunningProgramScreenshots, GearMenuAsTheUserOpensIt) {
    StoredSession::storeInKeychain();
    launch();
    QToolButton *gear = gearButton();
    ASSERT_NE(gear, nullptr);
    QTest::mouseClick(gear, Qt::LeftButton);
    QMenu *menu = container()->settingsMenu();
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    QTest::qWait(100);
    // Signed in, every item is there to choose.
    for (QAction *item : menu->actions()) {
        EXPECT_TRUE(item->isSeparator() || item->isEnabled()) << item->text().toStdString();
    }
    saveScreenshot(screenOf({&popoverWindow(), menu}), QStringLiteral("gear_menu"));
    menu->hide();
}

TEST_F(RunningProgramScreenshots, TrayIconAtEachStepOfAConnect) {
    StoredSession::storeInKeychain();
    // The tunnel stays "connecting" until the test lets it through.
    vpn.setStartScript({{SystemVpnStatus::connecting, 0}, {SystemVpnStatus::connected, 60}});
    launch();
    saveScreenshot(trayPicture(trayIcon().icon()), QStringLiteral("tray_icon_disconnected"));

    // The first connect needs the VPN profile: the icon says the user must act.
    shown<MainViewController>()->connectionSwitch()->click();
    ASSERT_TRUE(waitFor(
        [&] { return container()->shownScreenKind() == ContainerScreen::installVpnProfile; }));
    ASSERT_EQ(statusbar->statusIconState(), StatusIconState::error);
    saveScreenshot(trayPicture(trayIcon().icon()), QStringLiteral("tray_icon_error"));

    // While the user's own connect is on its way, the icon stays as it was.
    shown<InstallVpnProfileViewController>()->installProfileButton()->click();
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connecting; }));
    settle();
    ASSERT_EQ(statusbar->statusIconState(), StatusIconState::normal);
    saveScreenshot(trayPicture(trayIcon().icon()), QStringLiteral("tray_icon_connecting"));

    scheduler.advance(60);
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
    settle();
    ASSERT_EQ(statusbar->statusIconState(), StatusIconState::connected);
    saveScreenshot(trayPicture(trayIcon().icon()), QStringLiteral("tray_icon_connected"));

    // The system reconnects on its own: the icon warns until the tunnel is back.
    vpn.emitStatus(SystemVpnStatus::connecting);
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connecting; }));
    settle();
    ASSERT_EQ(statusbar->statusIconState(), StatusIconState::connectedError);
    saveScreenshot(trayPicture(trayIcon().icon()), QStringLiteral("tray_icon_reconnecting"));
}

TEST_F(RunningProgramScreenshots, UpdateCheckAnswersFromTheFeed) {
    StoredSession::storeInKeychain();
    DefaultBrowser browser;
    UpdateDialog dialog(browser);
    const QString running = Bundle::version();
    const QVersionNumber current = QVersionNumber::fromString(running);
    const QString newer =
        QVersionNumber(current.majorVersion(), current.minorVersion() + 1, 0).toString();
    FeedUpdater updater(QUrl("https://" + service.apiHost() + "/appcast.xml"), running, dialog);
    launch(&updater);
    SettingsWindowController &window = openPreferences();
    QPushButton *check = window.tabViewController().generalTab()->checkForUpdatesButton;
    ASSERT_NE(check, nullptr);

    struct Case {
        const char *name;
        FakeReply reply;
        QString expected;
    };
    const Case cases[] = {
        {"update_available", FakeReply::text(200, feedOffering(newer)), newer + " is available"},
        {"update_up_to_date", FakeReply::text(200, feedOffering(running)), "newest version"},
        {"update_check_failed", FakeReply::empty(404),
         "The update server could not be reached. Please try again later."},
    };
    for (const Case &c : cases) {
        service.setReply("GET", "/appcast.xml", c.reply);
        // The answer comes in a modal box: it is drawn and dismissed from inside its own loop.
        QString shownText;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            watch.stop();
            QTest::qWait(150);
            shownText = box->text();
            saveScreenshot(*box, QString::fromLatin1(c.name));
            box->reject();
        });
        watch.start();
        QTest::mouseClick(check, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !shownText.isEmpty(); })) << c.name;
        EXPECT_TRUE(shownText.contains(c.expected)) << shownText.toStdString();
        // The status code is for the log, not for the user.
        EXPECT_FALSE(shownText.contains("404")) << shownText.toStdString();
        EXPECT_FALSE(shownText.contains("HTTP")) << shownText.toStdString();
    }
}

TEST_F(RunningProgramScreenshots, DebugTabWithTheProgramsOwnLog) {
    StoredSession::storeInKeychain();
    launch();
    SettingsWindowController &window = openPreferences();
    SettingsTabViewController &tabs = window.tabViewController();
    // The hidden switch: a click on the version number adds the Debug tab.
    QTest::mouseClick(tabs.generalTab()->appVersionDataLabel, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return tabs.tabs().back() == SettingsTab::debug; }));
    QTabBar *bar = tabs.tabView()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(bar->count() - 1).center());
    ASSERT_TRUE(waitFor([&] { return tabs.selectedTab() == SettingsTab::debug; }));
    // What this run's launch and sign-in wrote.
    EXPECT_FALSE(tabs.debugTab()->debugLogTextView->toPlainText().isEmpty());
    QTest::qWait(50);
    saveScreenshot(window, QStringLiteral("settings_debug"));
}

TEST_F(RunningProgramScreenshots, LoginScreenAfterTheServiceRefusedTheTokenAndAWrongPassword) {
    // The keyring holds a token the service no longer knows: the device was removed.
    Keychain::setPassword(StoredSession::keychainService(), "removed-token", "removed-secret");
    launch(nullptr, ContainerScreen::login);
    auto *login = shown<LoginViewController>();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(waitFor([&] { return login->errorLabel()->isVisible(); }));
    QTest::qWait(100);
    saveScreenshot(*container(), QStringLiteral("login_error"));

    type(login->userNameField(), QString::fromLatin1(FakeApiV1::kUsername));
    type(login->passwordBottomField(), QStringLiteral("not-the-password"));
    QCheckBox *agreement = login->agreementCheckbox();
    QTest::mouseClick(agreement, Qt::LeftButton, {}, QPoint(8, agreement->height() / 2));
    ASSERT_TRUE(agreement->isChecked());
    const QString before = login->errorLabel()->text();
    QTest::mouseClick(login->actionButton(), Qt::LeftButton);
    // The sign-in goes through the activity screen and comes back with the service's refusal.
    ASSERT_TRUE(waitFor([&] {
        auto *shownLogin = shown<LoginViewController>();
        return shownLogin && shownLogin->errorLabel()->isVisible() &&
               shownLogin->errorLabel()->text() != before;
    }));
    QTest::qWait(100);
    saveScreenshot(*container(), QStringLiteral("login_filled_error"));
}

// The Connection tab's check run for real: reachability as the bench's stand-in says, the
// captive-portal probe, the API and the fallback address on two fake services, the name of
// the API host against the expected addresses, the servers' IKE port on the test's clock.
class ConnectionCheckScreenshots : public RunningProgramScreenshots {
protected:
    Options benchOptions() override {
        EXPECT_TRUE(fallbackService.start());
        // The tab reads the fallback mode from the program's standard defaults.
        Options options{.defaults = Defaults::standardEmptied, .reachability = true};
        options.adjustDeployment = [this](DeploymentSettings &deployment) {
            const QString fallback =
                QStringLiteral("127.0.0.1:") + fallbackService.apiHost().section(':', -1);
            deployment.fallbackAddressLiveBeta = fallback;
            deployment.fallbackAddressDevStaging = fallback;
            deployment.expectedApiAddresses = expectedApiAddresses;
            deployment.captivePortalProbeUrl =
                "https://" + service.apiHost() + "/hotspot-detect.html";
        };
        return options;
    }
    void SetUp() override {
        RunningProgramScreenshots::SetUp();
        ConnectionCheckEndpoint::setDefaultEndpoint(std::make_shared<ConnectionCheckEndpoint>(
            DeploymentSettings::shared().captivePortalProbeUrl, kProbeAnswer));
        service.setReply("GET", "/mv/status", FakeReply::json(200, service.v1().status));
        fallbackService.setReply("GET", "/mv/status", FakeReply::json(200, service.v1().status));
    }
    void TearDown() override {
        RunningProgramScreenshots::TearDown();
        ConnectionCheckEndpoint::setDefaultEndpoint(nullptr);
    }

    // The preferences window on the Connection tab, chosen in its tab bar.
    CheckConnectionViewController &openConnectionTab() {
        StoredSession::storeInKeychain();
        launch();
        window = &openPreferences();
        CheckConnectionViewController &check = chooseConnectionTab();
        EXPECT_TRUE(waitFor([&] { return check.runTestButton->isVisible(); }));
        return check;
    }
    CheckConnectionViewController &chooseConnectionTab() {
        SettingsTabViewController &tabs = window->tabViewController();
        QTabBar *bar = tabs.tabView()->tabBar();
        const int connection = tabs.tabView()->indexOf(tabs.connectionTab());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(connection).center());
        EXPECT_TRUE(waitFor([&] { return tabs.connectionTab()->isVisible(); }));
        return *tabs.connectionTab();
    }

    // Runs the check from its button until the button comes back; the port probes' time-outs
    // pass on the test's clock.
    void runCheck(CheckConnectionViewController &check, const QString &picture) {
        QTest::mouseClick(check.runTestButton, Qt::LeftButton);
        ASSERT_TRUE(waitFor(
            [&] {
                if (scheduler.pendingCount() > 0) scheduler.advance(1);
                return check.runTestButton->isVisible();
            },
            30000));
        QTest::qWait(50);
        saveScreenshot(*window, QStringLiteral("settings_connection_") + picture);
    }

    static constexpr const char *kProbeAnswer =
        "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>";
    QString expectedApiAddresses = QStringLiteral("127.0.0.1,::1");
    FakeService fallbackService;
    SettingsWindowController *window = nullptr;
};

TEST_F(ConnectionCheckScreenshots, EachOutcomeAsTheNetworkAndTheServiceAnswer) {
    CheckConnectionViewController &check = openConnectionTab();
    saveScreenshot(*window, QStringLiteral("settings_connection_idle"));

    // The API and the servers answer, but no server's IKE port does: while the probes wait
    // for their time-out on the test's clock, the run is on its last step.
    QTest::mouseClick(check.runTestButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor(
        [&] { return check.portTitleLabel->isVisible() && !check.portResultLabel->isVisible(); }));
    QTest::qWait(50);
    saveScreenshot(*window, QStringLiteral("settings_connection_running"));
    ASSERT_TRUE(waitFor([&] {
        if (scheduler.pendingCount() > 0) scheduler.advance(1);
        return check.runTestButton->isVisible();
    }));
    saveScreenshot(*window, QStringLiteral("settings_connection_ports_blocked_end"));
    EXPECT_EQ(check.portResultLabel->text(), QStringLiteral("FAILED"));

    reachability.setReachable(false);
    runCheck(check, QStringLiteral("no_network_end"));
    EXPECT_EQ(check.reachabilityResultLabel->text(), QStringLiteral("FAILED"));
    reachability.setReachable(true);

    service.setReply("GET", "/hotspot-detect.html",
                     FakeReply::text(200, "<html>Sign in to the café's Wi-Fi</html>", "text/html"));
    runCheck(check, QStringLiteral("captive_portal_end"));
    EXPECT_EQ(check.internetResultLabel->text(), QStringLiteral("FAILED"));
    service.setReply("GET", "/hotspot-detect.html",
                     FakeReply::text(200, kProbeAnswer, "text/html"));

    // The API's own address answers with an error; the fallback address gets through.
    service.setReply("GET", "/mv/status", FakeReply::empty(500));
    runCheck(check, QStringLiteral("fallback_offered"));
    ASSERT_TRUE(check.fallbackButton->isVisible());

    QTest::mouseClick(check.fallbackButton, Qt::LeftButton);
    auto *alert = window->findChild<QMessageBox *>(QStringLiteral("fallbackAlert"));
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(waitFor([&] { return alert->isVisible(); }));
    QTest::qWait(100);
    saveScreenshot(screenOf({window, alert}), QStringLiteral("settings_fallback_alert"));
    alert->buttons().first()->click();
    settle();

    // Opened again, the tab shows the fallback mode with its reset.
    ASSERT_FALSE(window->isVisible());
    window = &openPreferences();
    chooseConnectionTab();
    ASSERT_TRUE(waitFor([&] { return check.resetButton->isVisible(); }));
    QTest::qWait(50);
    saveScreenshot(*window, QStringLiteral("settings_connection_fallback_mode"));
}

// The API host's name resolves to addresses the service never uses.
class DnsCheckScreenshots : public ConnectionCheckScreenshots {
protected:
    DnsCheckScreenshots() { expectedApiAddresses = QStringLiteral("192.0.2.1"); }
};

TEST_F(DnsCheckScreenshots, TheApiFailsAndItsNameLeadsElsewhere) {
    CheckConnectionViewController &check = openConnectionTab();
    service.setReply("GET", "/mv/status", FakeReply::empty(500));
    runCheck(check, QStringLiteral("dns_failed_end"));
    EXPECT_EQ(check.dnsResultLabel->text(), QStringLiteral("FAILED"));
}

}  // namespace
