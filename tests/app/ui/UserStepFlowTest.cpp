// The screens that stop a connect until the user acts, against the application's delegate,
// the fake service, a keyring in memory and the simulated tunnel: the main screen's switch
// asks, the container shows the screen that the connection manager raised, and the screen's
// button replays the kept request and brings back the main screen.

#include "app/controller/AppSeams.h"
#include "app/tracking/UsageAnalytics.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/popover/AllowKeychainAccessViewController.h"
#include "app/ui/popover/ConnectionIssueViewController.h"
#include "app/ui/popover/InstallVpnProfileViewController.h"
#include "app/ui/popover/KillswitchViewController.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "app/ui/settings/SettingsWindowController.h"
#include "support/DelegateBench.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTextDocumentFragment>

namespace {

// The tests store the session's token under this name, and markTokenItem() finds the same item by
// it.
const QString kService = StoredSession::keychainService();

// The container reads the consent step from the program's standard defaults: they live in a
// home of this run's own, made before anything opens them.
const auto *privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

// The tray item: the container is the popover's content, so a new choice reaches it.
struct ForwardingStatusbar final : QuietStatusbar {
    bool canShowPopover() const override { return true; }
    // Records the requested tab instead of opening a window, so a test can check which one a
    // screen asked for.
    void showSettings(int tab) override { settingsTabs.push_back(tab); }
    void setStatusIconState(StatusIconState state) override { icon = state; }

    MainContainerViewController *container = nullptr;
    StatusIconState icon = StatusIconState::normal;
    std::vector<int> settingsTabs;
};

// The analytics seam, hearing what the screens report.
struct RecordingAnalytics final : UsageAnalytics {
    using UsageAnalytics::UsageAnalytics;
    void sendObjectClicked(ObjectClickedSource source) override { clicks.push_back(source); }
    void sendConnectionAttempt(ConnectionType type, ConnectionSource source) override {
        // Stored with the source first, the reverse of the parameter order; expected values must
        // be written the same way round.
        attempts.emplace_back(source, type);
    }
    std::vector<ObjectClickedSource> clicks;
    std::vector<std::pair<ConnectionSource, ConnectionType>> attempts;
};

// One location serves as favourite, as selection and as the value that pressConnect() expects to
// find chosen.
const UILocation frankfurt = frankfurtServer();

// Runs the application and a container side by side. A test stores a token, calls launch(), adds
// its obstacle, presses the switch and waits for the screen that results. The work finishes in the
// event loop, so results are awaited with waitFor(), and settle() comes before checks that
// something did not happen.
class UserStepFlow : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        ASSERT_TRUE(setUpBench());
        // Without this the container could stop at the consent step, and launch() would wait in
        // vain for the main screen.
        UserDefaults::standard().set(true, "trackingConsentStepFinished");
        // Any version of the program is new enough.
        service.v1().status["required_client_versions"]["mac_7"] = "0.0.1";
        // The favourite is the chosen location: the switch connects to its one server.
        settings->addFavorite(frankfurt);
        // Done before launch(), so the main screen finds the location already chosen when it is
        // built.
        settings->setSelectedLocation(frankfurt);
    }

    void TearDown() override {
        // The container goes before the bench, since its screens work on the application that the
        // bench holds.
        container.reset();
        tearDownBench();
    }

    // `signedIn`: wait until the stored token signed in (else only until the launch ended).
    void launch(bool signedIn = true) {
        AppDelegate::Services services = quietServices();
        // The application makes and owns its status item; the factory keeps a raw pointer on the
        // way so that tests can read what it recorded.
        services.makeStatusbar = [this](AppDelegate &) -> std::unique_ptr<StatusbarControl> {
            auto made = std::make_unique<ForwardingStatusbar>();
            statusbar = made.get();
            return made;
        };
        seams = makeProgramSeams(*defaults);
        // The recorder replaces the program's analytics before startApp(), so no report is missed.
        // The seams own it from the move on, and `analytics` only looks at it.
        auto recording = std::make_unique<RecordingAnalytics>(*defaults);
        analytics = recording.get();
        seams->setAnalytics(std::move(recording));
        // The services take a plain pointer, so the fixture keeps the seams alive while the
        // application runs.
        services.seams = seams.get();
        startApp(std::move(services));
        // The end of the launch alone is not enough for a signed-in test: the stored token must
        // also have produced a user, or the main screen would not be the one to expect.
        ASSERT_TRUE(waitFor(
            [&] { return launched() && (!signedIn || app->api()->currentUser().has_value()); }));
        ASSERT_NE(statusbar, nullptr);
        container = std::make_unique<MainContainerViewController>(screenModels());
        statusbar->container = container.get();
        container->show();
        // Without a sign-in there is no main screen to wait for; the test waits for the screen it
        // expects.
        if (!signedIn) return;
        ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::main; }))
            << (shown() ? screenName(*shown()).toStdString() : "none");
    }

    std::optional<ContainerScreen> shown() const { return container->shownScreenKind(); }

    // Null when another screen is shown, so callers check the result before using it.
    MainViewController *mainScreen() const {
        return qobject_cast<MainViewController *>(container->shownScreen());
    }

    // The switch as the user presses it.
    void pressConnect() {
        // A failed ASSERT leaves only this helper, not the test that called it; the test then
        // fails at its next wait.
        MainViewController *screen = mainScreen();
        ASSERT_NE(screen, nullptr);
        // Checks the choice first, so that a wrong location is reported here and not as an odd
        // connect later on.
        const auto chosen = screen->locationSelectionPopupButton()->currentData();
        ASSERT_TRUE(chosen.canConvert<UILocation>());
        ASSERT_EQ(chosen.value<UILocation>(), frankfurt);
        screen->connectionSwitch()->click();
    }

    // Makes the stored token need the user's consent, which stops the next connect at the keyring
    // screen. The tests call it after launch(), when the sign-in with that token is already over.
    void markTokenItem() {
        ASSERT_TRUE(
            secrets
                .update({kService, std::nullopt},
                        {std::nullopt, std::nullopt, Keychain::requiresUserInteractionValue()})
                .succeeded());
        ASSERT_TRUE(Keychain::requiresUserInteraction(kService));
    }

    bool connected() const { return app->vpnStatus() == VpnConnectionStatus::connected; }

    // The keyring screen names one thing, the keyring, in its text and on its button, and
    // the text tells the user to press the button by its own title.
    static void expectOneWordForTheKeyring(AllowKeychainAccessViewController &screen) {
        const QString button = screen.allowAccessButton()->text();
        EXPECT_EQ(button, "Allow keyring access");
        EXPECT_EQ(screen.allowAccessButton()->accessibleName(), button);
        // The label holds rich text. Markup or an escaped quote inside the sentence would hide the
        // match, so the plain text is searched for: select "Allow keyring access".
        const QString message =
            QTextDocumentFragment::fromHtml(screen.messageTextView()->text()).toPlainText();
        EXPECT_TRUE(message.contains("select \"" + button + "\"")) << message.toStdString();
        // The same word must be used in the message, on the button and in the link to the help,
        // whatever the letter case.
        for (const QString &text : {message, button, screen.openFaqLabel()->text()}) {
            EXPECT_FALSE(text.contains("keychain", Qt::CaseInsensitive)) << text.toStdString();
            EXPECT_FALSE(text.contains("be bother ")) << text.toStdString();
        }
    }

    // Both pointers are null until launch() fills them, and neither owns its object.
    ForwardingStatusbar *statusbar = nullptr;
    RecordingAnalytics *analytics = nullptr;
    std::unique_ptr<AppSeams> seams;
    std::unique_ptr<MainContainerViewController> container;
};

TEST_F(UserStepFlow, AddingTheProfileReplaysTheKeptConnectAndReturnsToTheMainScreen) {
    // The token has to be stored before launch(), which signs in with it.
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();

    pressConnect();
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::installVpnProfile; }));
    EXPECT_EQ(statusbar->icon, StatusIconState::error);
    using Analytics = UsageAnalytics;
    // The attempt counts from the press of the switch: it is already reported here, although no
    // tunnel has been started.
    const std::vector<std::pair<Analytics::ConnectionSource, Analytics::ConnectionType>> attempt{
        {Analytics::ConnectionSource::mainConnectButton,
         Analytics::ConnectionType::specificServer}};
    EXPECT_EQ(analytics->attempts, attempt);
    // The request is kept while the screen waits. The replay after the button depends on it, as
    // the switch is not pressed again.
    EXPECT_TRUE(app->vpnConnection().connectionInfo().has_value());
    EXPECT_EQ(vpn.startCount(), 0);
    auto *screen = qobject_cast<InstallVpnProfileViewController *>(container->shownScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->installProfileButton()->isDefault());

    screen->installProfileButton()->click();
    // One click on the button must store the profile and then carry out the kept request.
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    EXPECT_EQ(shown(), ContainerScreen::main);
    EXPECT_TRUE(vpn.storedProfile().has_value());
    // Exactly one start: the replay must neither be lost nor run twice.
    EXPECT_EQ(vpn.startCount(), 1);
    EXPECT_FALSE(app->showVpnProfileInstallView());
    EXPECT_EQ(statusbar->icon, StatusIconState::connected);
}

TEST_F(UserStepFlow, TurningTheSwitchOffKeepsTheScreenTheUserIsOn) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    pressConnect();
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::installVpnProfile; }));
    qobject_cast<InstallVpnProfileViewController *>(container->shownScreen())
        ->installProfileButton()
        ->click();
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    // Lets late updates finish, so that the screen remembered below is the one that stays.
    settle();

    // The status, the focus and a screen reader's place belong to the screen the user is on:
    // a new status is shown on it, not on a new one built in its place.
    QPointer<MainViewController> screen = mainScreen();
    ASSERT_NE(screen, nullptr);
    // A QPointer becomes null when its object is deleted, so a label that was rebuilt with its
    // screen is caught below.
    QPointer<QLabel> status = screen->protectionStatusLabel();
    // The switch is on by now, so this click disconnects.
    screen->connectionSwitch()->click();
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::disconnected; }));
    settle();
    EXPECT_EQ(mainScreen(), screen.data());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "VPN not connected!");

    // Closing and opening the popover shows the same screen, read again.
    container->hide();
    container->show();
    settle();
    EXPECT_EQ(mainScreen(), screen.data());
    EXPECT_EQ(status->text(), "VPN not connected!");
}

TEST_F(UserStepFlow, AllowingTheKeyringItemReplaysTheKeptConnectAndReturnsToTheMainScreen) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    bool installed = false;
    // Installs the profile directly, so the keyring is the one obstacle left. The flag tells only
    // that the callback ran, not how it ended.
    app->vpnConnection().vpnConnection().createProfile([&](auto) { installed = true; });
    ASSERT_TRUE(waitFor([&] { return installed; }));
    markTokenItem();

    pressConnect();
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::allowKeychainAccess; }));
    auto *screen = qobject_cast<AllowKeychainAccessViewController *>(container->shownScreen());
    ASSERT_NE(screen, nullptr);
    // The same screen serves two cases; here the keyring is open and the item just needs consent.
    EXPECT_FALSE(screen->showsLockedKeyring());
    expectOneWordForTheKeyring(*screen);
    EXPECT_TRUE(screen->messageTextView()->text().contains("won't be bothered with this request"));
    EXPECT_EQ(vpn.startCount(), 0);

    screen->allowAccessButton()->click();
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    EXPECT_EQ(shown(), ContainerScreen::main);
    // The button must clear the mark itself, or the next connect would stop at this screen again.
    EXPECT_FALSE(Keychain::requiresUserInteraction(kService));
    EXPECT_FALSE(app->showKeychainAccessView());
    EXPECT_EQ(vpn.startCount(), 1);
}

TEST_F(UserStepFlow, ProfileThenKeyringThenTheConnectOnlyAfterBoth) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    // No profile is installed here either, so the connect has two obstacles to pass.
    markTokenItem();

    pressConnect();
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::installVpnProfile; }));
    qobject_cast<InstallVpnProfileViewController *>(container->shownScreen())
        ->installProfileButton()
        ->click();
    // The replay after the first step runs into the second obstacle and must raise its screen
    // instead of connecting.
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::allowKeychainAccess; }));
    settle();
    // Zero after settling shows that the tunnel did not start behind the keyring screen.
    EXPECT_EQ(vpn.startCount(), 0);
    // The request has to survive the first replay, since the second button relies on it too.
    EXPECT_TRUE(app->vpnConnection().connectionInfo().has_value());

    qobject_cast<AllowKeychainAccessViewController *>(container->shownScreen())
        ->allowAccessButton()
        ->click();
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    EXPECT_EQ(shown(), ContainerScreen::main);
    EXPECT_EQ(vpn.startCount(), 1);
}

TEST_F(UserStepFlow, AFailedProfileInstallationKeepsTheScreenForAnotherTry) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    pressConnect();
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::installVpnProfile; }));
    auto *screen = qobject_cast<InstallVpnProfileViewController *>(container->shownScreen());
    // Only the next save fails, so the second click on the same button can succeed.
    vpn.failNextSave(SystemVpnError{});

    screen->installProfileButton()->click();
    // The button must be usable again after the failure, or the user could not retry.
    ASSERT_TRUE(waitFor([&] { return screen->installProfileButton()->isEnabled(); }));
    settle();
    // Comparing pointers shows that it is the same screen, not a new one of the same kind.
    EXPECT_EQ(container->shownScreen(), screen);
    EXPECT_TRUE(app->showVpnProfileInstallView());
    EXPECT_EQ(vpn.startCount(), 0);

    screen->installProfileButton()->click();
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    EXPECT_EQ(shown(), ContainerScreen::main);
}

TEST_F(UserStepFlow, ALockedKeyringIsExplainedAndTheRequestWaitsForTheUnlock) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    bool installed = false;
    app->vpnConnection().vpnConnection().createProfile([&](auto) { installed = true; });
    ASSERT_TRUE(waitFor([&] { return installed; }));
    markTokenItem();
    // Locked after launch(), so the sign-in could still read the token.
    secrets.setKeyringStatus(SecretOutcome::failure(SecretStatus::locked));

    pressConnect();
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::allowKeychainAccess; }));
    auto *screen = qobject_cast<AllowKeychainAccessViewController *>(container->shownScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->showsLockedKeyring());
    EXPECT_TRUE(screen->messageTextView()->text().contains("keyring is locked"));
    expectOneWordForTheKeyring(*screen);

    screen->allowAccessButton()->click();
    settle();
    // A click cannot get past a locked keyring: the screen stays, the item keeps its mark and no
    // tunnel starts.
    EXPECT_EQ(container->shownScreen(), screen);
    EXPECT_TRUE(Keychain::requiresUserInteraction(kService));
    EXPECT_EQ(vpn.startCount(), 0);

    // Unlocked in the desktop's prompt: the screen follows, and the button goes on.
    secrets.setKeyringStatus(SecretOutcome{});
    // No click is made here; the screen has to notice the unlocking by itself.
    ASSERT_TRUE(waitFor([&] { return !screen->showsLockedKeyring(); }));
    EXPECT_FALSE(screen->messageTextView()->text().contains("keyring is locked"));
    // Unlocking alone does not connect in this flow: the user's second click grants the access and
    // replays the request.
    screen->allowAccessButton()->click();
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    EXPECT_EQ(shown(), ContainerScreen::main);
}

TEST_F(UserStepFlow, ASwitchWithoutALocationGoesBackToTheTunnelsState) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    MainViewController *screen = mainScreen();
    ASSERT_NE(screen, nullptr);
    // With no entries the list has no current location, so the switch has nothing to connect to.
    screen->locationSelectionPopupButton()->clear();
    screen->connectionSwitch()->click();
    settle();
    // The click has already moved the switch; with no connect to follow, it must return to the
    // tunnel's real state.
    EXPECT_EQ(screen->connectionSwitch()->state(), ConnectionButtonState::off);
    EXPECT_EQ(screen->protectionStatusLabel()->text(), "VPN not connected!");
    EXPECT_EQ(vpn.startCount(), 0);
}

TEST_F(UserStepFlow, UnblockDisconnectsAndForgetsTheErrorBeforeTheNextChoice) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    // Set before the screen is built, so that its description can include the message.
    app->setLastConnectionErrorMessage(QStringLiteral("The VPN server did not answer."));
    settle();
    // As the container shows it while the system reconnects on demand.
    container->showKillswitchView();
    QPointer<KillswitchViewController> screen =
        qobject_cast<KillswitchViewController *>(container->shownScreen());
    ASSERT_NE(screen, nullptr);
    // The error follows the screen's own text after an empty line, with no space after the colon.
    EXPECT_TRUE(
        screen->descriptionLabel()->text().endsWith("\n\nError:The VPN server did not answer."));

    // Notes for each change whether a message was present at that moment. A single "error gone"
    // means it was cleared once and not set again on the way.
    std::vector<std::string> order;
    QObject::connect(app.get(), &AppDelegate::lastConnectionErrorMessageChanged, [&] {
        order.push_back(app->lastConnectionErrorMessage() ? "error set" : "error gone");
    });
    screen->unblockButton()->click();
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::main; }));
    EXPECT_EQ(order, std::vector<std::string>{"error gone"});
    EXPECT_FALSE(app->lastConnectionErrorMessage().has_value());
}

TEST_F(UserStepFlow, NoNetworkOffersTheConnectionCheckOfTheSettingsWindow) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    // Raises the issue directly, with no network failure to wait for.
    app->setHasConnectionIssue(true);
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::connectionIssue; }));
    auto *screen = qobject_cast<ConnectionIssueViewController *>(container->shownScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->titleLabel()->text(), "No network!");
    screen->actionButton()->click();
    // One entry: the button asks for the connection tab once and opens no other.
    EXPECT_EQ(statusbar->settingsTabs, std::vector<int>{int(SettingsTab::connection)});
    // Only the check clears the issue: the screen stays meanwhile.
    settle();
    EXPECT_EQ(container->shownScreen(), screen);
}

TEST_F(UserStepFlow, AnUnreadableAnswerIsNamedAsSuchNotAsNoNetwork) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    // A network's sign-in page answers in the service's place.
    service.addHandler([](const FakeRequest &) {
        // Status 200 matters: the transport succeeds and only the content is unusable, which must
        // not be called a missing network.
        return FakeReply::text(200, "<html><body>Sign in to the network</body></html>",
                               "text/html; charset=utf-8");
    });
    // No user can come from such answers, so waiting for a sign-in would fail.
    launch(false);
    ASSERT_TRUE(waitFor([&] { return shown() == ContainerScreen::connectionIssue; }));
    auto *screen = qobject_cast<ConnectionIssueViewController *>(container->shownScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->titleLabel()->text(), "Unreadable answer!");
    EXPECT_EQ(screen->descriptionLabel()->text(), AppDelegate::serviceUnreadableMessage());
    saveScreenshot(*container, "connection_issue_unreadable");
}

TEST_F(UserStepFlow, ResetToTheBestLocationIsReportedAndStored) {
    Keychain::setPassword(kService, "tok-1", "sec-1");
    launch();
    MainViewController *screen = mainScreen();
    ASSERT_NE(screen, nullptr);
    // The button is on offer because a specific server is selected.
    ASSERT_TRUE(screen->bestLocationButton()->isVisible());
    screen->bestLocationButton()->click();
    EXPECT_EQ(analytics->clicks, std::vector<UsageAnalytics::ObjectClickedSource>{
                                     UsageAnalytics::ObjectClickedSource::chooseBestServerButton});
    ASSERT_TRUE(settings->selectedLocation().has_value());
    EXPECT_EQ(settings->selectedLocation()->kind, LocationType::smart);
    // The first entry of the list stands for the best location.
    EXPECT_EQ(screen->locationSelectionPopupButton()->currentIndex(), 0);
    // Choosing a location is not a connect: the click is reported, but no attempt is.
    EXPECT_TRUE(analytics->attempts.empty());
}

}  // namespace
