// Log-in and sign-up as a user does them on the popover's screens, through the real facade
// against the fake service over HTTPS, with the token going into the real keyring.

#include "app/controller/AppSeams.h"
#include "app/links/DefaultBrowser.h"
#include "app/tracking/InstallAttribution.h"
#include "app/tracking/UsageAnalytics.h"
#include "app/ui/controls/LoginUserInputField.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/signin/DeviceLimitScreens.h"
#include "app/ui/popover/signin/LoginViewController.h"
#include "app/ui/popover/signin/PrivacyViewController.h"
#include "app/ui/popover/signin/UpgradeViewController.h"
#include "platform/secretstore/LibsecretSecretStore.h"
#include "support/DelegateBench.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextBrowser>

using namespace std::chrono_literals;

namespace {

// SetUp(), TearDown() and storedToken() address the keyring entry by this name without an account.
// It has to equal the name the program stores its token under, or the removals would leave the
// entry behind and storedToken() would find nothing.
const QString kTokenService = "com.quorlin.osx.token";
const QString kLoginPath = "/mv/oauth/access_token";
const QString kUsersPath = "/mv/users";

// What the screens hand to analytics, attribution and the browser, in order.
using Events = std::vector<std::string>;

// The three recorders write to one shared list, so a test can compare the order of calls across
// analytics, attribution and browser. They hold a reference, so the list has to outlive them.
struct RecordingAnalytics final : UsageAnalytics {
    RecordingAnalytics(UserDefaults &defaults, Events &events)
        : UsageAnalytics(defaults), events(events) {}
    void sendSignup() override { events.push_back("signup"); }
    void sendInitialTrackingConsent(bool consent) override {
        // Both answers leave an entry. An empty list after the consent screen therefore proves
        // that the call was not made at all, rather than made with false.
        events.push_back(consent ? "consent true" : "consent false");
    }
    Events &events;
};

struct RecordingAttribution final : InstallAttribution {
    RecordingAttribution(UserDefaults &defaults, Events &events)
        : InstallAttribution(defaults), events(events) {}
    // Runs the continuation before returning, so whatever waits for attribution goes on at once,
    // without a timer or a network request. It leaves no entry in the list.
    void request(double, Continuation continuation) override { continuation(); }
    void reportConversion(const QString &point) override {
        events.push_back("conversion " + point.toStdString());
    }
    Events &events;
};

// Opens nothing on the desktop. The prefix of an entry tells which way a page was asked for:
// "page", "signed-in page" or "address". The optional map of values is dropped, so tests can't
// check it here.
struct RecordingBrowser final : DefaultBrowser {
    explicit RecordingBrowser(Events &events) : events(events) {}
    void openPage(ApiPage page, const std::optional<QVariantMap> &) override {
        events.push_back("page " + linkIdentifier(page).toStdString());
    }
    void openPageAuthenticated(ApiPage page, const std::optional<QVariantMap> &) override {
        events.push_back("signed-in page " + linkIdentifier(page).toStdString());
    }
    bool openUrl(const QUrl &url) override {
        events.push_back("address " + url.toString().toStdString());
        return true;
    }
    Events &events;
};

// A request's parameters, whichever way they were encoded.
QString parameter(const FakeRequest &request, const QString &key) {
    // The JSON body is tried first, then the form items, then the query, and the first place that
    // holds the key wins.
    const nlohmann::json body = request.json();
    if (body.is_object() && body.contains(key.toStdString())) {
        // On a const JSON object, operator[] with a missing key is undefined behaviour, so
        // contains() has to come first. A value that isn't a string makes get() throw.
        return QString::fromStdString(body[key.toStdString()].get<std::string>());
    }
    for (const auto &[name, value] : request.formItems()) {
        if (name == key) return value;
    }
    // A parameter that was not sent reads as an empty string, just like one sent empty. Checks
    // such as reset being "" therefore mean absent or empty.
    return request.queryValue(key).value_or(QString());
}

// Each test calls launch() first, then works the widgets of the screen that waitForScreen()
// returns, and afterwards looks at four places: the requests the fake service received, the
// recorded events, the form memory in settings and the real keyring. Steps finish asynchronously,
// so a test waits for a screen before it checks what led there.
class SignInService : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        // Without a reachable keyring the test is skipped rather than failed. GoogleTest still
        // calls TearDown() after a skip in SetUp(), when the bench has not been set up and the
        // container is null.
        if (!keyring.keyringStatus().succeeded()) GTEST_SKIP() << "no Secret Service";
        // launch() uses these same standard settings, so a consent step finished in an earlier
        // test would otherwise hide the privacy screen from the next one.
        UserDefaults::standard().removePersistentDomain();
        ASSERT_TRUE(setUpBench(
            {.defaults = Defaults::standard, .secretStore = &keyring, .storedSession = false}));
        // A run cut short before its TearDown() can leave a token in the real keyring. It has to
        // go before launch(), or the program might not start at the login form.
        keyring.remove({kTokenService, std::nullopt});
        // The mode is set on the class, not on a screen, so it outlasts the test that changed it.
        // Left on, it would put the next test's signIn() in front of a sign-up form.
        LoginViewController::setSignupModeActive(false);
        // Another device of the account is signed in already.
        FakeApiV1::Token other;
        // The map is keyed by the token itself, so key and field must stay equal. The device limit
        // test depends on this entry: it takes up the one allowed device, and the reset has to
        // remove it.
        other.token = "tok-other";
        other.secret = "sec-other";
        other.username = FakeApiV1::kUsername;
        service.v1().tokens["tok-other"] = other;
        // This build is recent enough for the service: the main screen follows a login.
        service.v1().status["required_client_versions"]["mac_7"] = "0.0.1";
    }

    void TearDown() override {
        // The container was built last, on top of the launched program, so it goes before the
        // bench is torn down.
        container.reset();
        tearDownBench();
        keyring.remove({kTokenService, std::nullopt});
        LoginViewController::setSignupModeActive(false);
    }

    // Launches with empty settings and keyring and shows the popover's container.
    void launch(bool consentGiven = true) {
        // The flag is written before the program starts, because it decides whether the privacy
        // screen comes before the login form.
        if (consentGiven) {
            UserDefaults::standard().set(true, QStringLiteral("trackingConsentStepFinished"));
        }
        seams = makeProgramSeams(UserDefaults::standard());
        // The recorders replace the program's own parts before AppDelegate exists, so nothing done
        // during start-up reaches the real ones.
        seams->setAnalytics(std::make_unique<RecordingAnalytics>(UserDefaults::standard(), events));
        seams->setAttribution(
            std::make_unique<RecordingAttribution>(UserDefaults::standard(), events));
        seams->setBrowser(std::make_unique<RecordingBrowser>(events));
        AppDelegate::Services services = quietServices();
        // No update checks.
        services.updater = nullptr;
        // A bare pointer is handed over, so the fixture keeps ownership and the seams must stay
        // alive as long as the program does.
        services.seams = seams.get();
        services.makeStatusbar = [](AppDelegate &) -> std::unique_ptr<StatusbarControl> {
            return std::make_unique<QuietStatusbar>(true);
        };
        app = std::make_unique<AppDelegate>(std::move(services));
        // Connected before launching, so the list also picks up what start-up reports. launch()
        // empties it at the end.
        QObject::connect(app.get(), &AppDelegate::inActivityChanged,
                         [this](bool busy) { busyChanges.push_back(busy); });
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(waitFor([&] { return launched(); }));
        container = std::make_unique<MainContainerViewController>(screenModels());
        container->show();
        settle();
        // From here on the list holds what the test itself causes. A single login attempt can then
        // be checked as exactly true, false.
        busyChanges.clear();
    }

    // The screen of that class once the container shows it.
    template <class Screen>
    Screen *waitForScreen(QWidget *other = nullptr) {
        // Pass the earlier screen as other when waiting for a new one of the same class. Without
        // it, the old login form would satisfy the wait at once, before the login was even
        // answered.
        Screen *screen = nullptr;
        waitFor([&] {
            screen = qobject_cast<Screen *>(container->shownScreen());
            return screen && screen != other;
        });
        // The result of the wait is not used. After a timeout, screen holds the last cast: null
        // for another class, or other itself, which is turned into null here. Callers need to
        // check for null alone.
        return screen != other ? screen : nullptr;
    }

    ::testing::AssertionResult onMainScreen() {
        // Returns an AssertionResult instead of a bool, so that a failed login names the screen
        // that was up instead of saying just "false".
        if (waitFor([&] { return container->shownScreenKind() == ContainerScreen::main; })) {
            return ::testing::AssertionSuccess();
        }
        // A shown screen may have no kind and there may be no screen, so both are tested before
        // use. The class name still identifies a screen without a kind.
        const auto kind = container->shownScreenKind();
        return ::testing::AssertionFailure()
               << "shown: " << (kind ? screenName(*kind).toStdString() : "unnamed") << " "
               << (container->shownScreen() ? container->shownScreen()->metaObject()->className()
                                            : "none");
    }

    static void type(LoginUserInputField *field, const QString &text) {
        field->normalTextField()->clear();
        QTest::keyClicks(field->normalTextField(), text);
    }

    // Types the credentials into the login form, ticks the terms and presses the main button.
    LoginViewController *signIn(const QString &username, const QString &password) {
        // Returns as soon as the button is pressed, without waiting for the login. The result is
        // the form that was used, to be passed to waitForScreen() as the one to wait past, or null
        // if no login form appeared.
        auto *screen = waitForScreen<LoginViewController>();
        if (!screen) return nullptr;
        type(screen->userNameField(), username);
        type(screen->passwordBottomField(), password);
        // click() toggles the box, so clicking one that is already ticked would take the agreement
        // back.
        if (!screen->agreementCheckbox()->isChecked()) screen->agreementCheckbox()->click();
        screen->actionButton()->click();
        return screen;
    }

    std::optional<GenericPasswordItem> storedToken() {
        // A new store object does the reading, so the answer comes from the keyring itself and not
        // from anything the fixture's object may have kept.
        LibsecretSecretStore fresh(10s);
        return fresh.find({kTokenService, std::nullopt}, true).item;
    }

    LibsecretSecretStore keyring{10s};
    // Members are destroyed in reverse order. The list is declared before seams because the
    // recorders owned there refer to it.
    Events events;
    std::vector<bool> busyChanges;
    std::unique_ptr<AppSeams> seams;
    std::unique_ptr<MainContainerViewController> container;
};

TEST_F(SignInService, FirstStartAsksForConsentThenSignsInByTyping) {
    launch(false);
    auto *privacy = waitForScreen<PrivacyViewController>();
    ASSERT_NE(privacy, nullptr);
    privacy->secondaryActionButton()->click();
    // Declining sends nothing, not even the answer.
    EXPECT_EQ(events, Events{});
    // Declining still counts as finishing the step, although no answer was sent.
    EXPECT_TRUE(UserDefaults::standard().boolForKey("trackingConsentStepFinished"));

    // Blanks around the e-mail go; the password is sent as typed.
    ASSERT_NE(signIn("  alex@example.com ", "Correct-Horse-7"), nullptr);
    ASSERT_TRUE(onMainScreen());
    const auto logins = service.requests(kLoginPath);
    // A fatal check, since the lines below index the list.
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(parameter(logins[0], "x_auth_username"), "alex@example.com");
    EXPECT_EQ(parameter(logins[0], "x_auth_password"), "Correct-Horse-7");
    // An ordinary login asks neither to reset the devices nor to import the account. The later
    // tests expect "1" in one of these after the matching button.
    EXPECT_EQ(parameter(logins[0], "reset"), "");
    EXPECT_EQ(parameter(logins[0], "import"), "");
    EXPECT_EQ(app->api()->currentUser()->username, "alex@example.com");
    EXPECT_FALSE(app->inActivity());

    const auto token = storedToken();
    ASSERT_TRUE(token.has_value());
    ASSERT_TRUE(token->account.has_value());
    // The account field of the keyring item is the token's identifier, so the service must know
    // it. This ties the stored entry to the login just made.
    EXPECT_TRUE(service.v1().tokens.count(*token->account));
    // The form memory is gone, and no password reached the log.
    EXPECT_FALSE(settings->username.has_value());
    EXPECT_FALSE(app->memoryLog().text().contains("Correct-Horse-7"));
    EXPECT_FALSE(app->memoryLog().text().contains(QString::fromUtf8(*token->password)));
}

TEST_F(SignInService, WrongPasswordShowsTheMessageOnTheNextScreenWithTheUserName) {
    // The service refuses unknown credentials with 404.
    service.addHandler([](const FakeRequest &request) -> std::optional<FakeReply> {
        // Any other request gets no reply here and goes on to the fake service's normal handling.
        // That includes the login with the right password, so the second try below succeeds with
        // this handler still in place.
        if (request.path == kLoginPath &&
            parameter(request, "x_auth_password") != FakeApiV1::kPassword) {
            return FakeReply::empty(404);
        }
        return std::nullopt;
    });
    launch();
    LoginViewController *first = signIn("alex@example.com", "wrong-horse");
    ASSERT_NE(first, nullptr);
    // The form shown after the refusal is a new object, so the wait has to look past the first
    // one.
    auto *again = waitForScreen<LoginViewController>(first);
    ASSERT_NE(again, nullptr);
    const QString incorrect = "Incorrect login data. Please check your username/password.";
    EXPECT_TRUE(waitFor([&] { return again->errorLabel()->text() == incorrect; }));
    // isVisibleTo() asks whether the label would show if the form did, so the check does not
    // depend on the window being mapped.
    EXPECT_TRUE(again->errorLabel()->isVisibleTo(again));
    EXPECT_EQ(again->userNameField()->stringValue(), "alex@example.com");
    // One attempt makes one busy phase, begun and ended. A second pair would mean that the login
    // was tried again.
    EXPECT_EQ(busyChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(storedToken().has_value());

    // The links of the form: password recovery, and the terms at the links service.
    again->forgotPasswordButton()->click();
    const QString terms = seams->browser().directLinkUrl(ApiPage::terms);
    EXPECT_TRUE(terms.contains("/mv/links/go_terms_of_service")) << terms.toStdString();
    // The signal is emitted directly, which spares the test from finding where the link is drawn
    // in the text. The address goes through openUrl(), hence the "address" prefix below, while
    // password recovery goes through openPage().
    emit again->agreementLabel()->anchorClicked(QUrl(terms));
    EXPECT_EQ(events, (Events{"page go_account_recover_email", "address " + terms.toStdString()}));

    // The second try, right this time, clears the message.
    ASSERT_NE(signIn("alex@example.com", FakeApiV1::kPassword), nullptr);
    ASSERT_TRUE(onMainScreen());
    EXPECT_FALSE(app->pendingLoginErrorMessage().has_value());
}

TEST_F(SignInService, DeviceLimitThenResetAllDevicesSignsIn) {
    // The token put in by SetUp() already fills the single place, so the login below is refused
    // for the number of devices.
    service.v1().account().maxDevices = 1;
    launch();
    ASSERT_NE(signIn("alex@example.com", FakeApiV1::kPassword), nullptr);
    auto *limit = waitForScreen<MaximumDevicesViewController>();
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->username(), "alex@example.com");
    EXPECT_FALSE(app->inActivity());
    limit->openAccountButton()->click();
    EXPECT_EQ(events, Events{"signed-in page go_account_add_devices_macos"});

    // The service answers slowly: meanwhile the busy screen shows, not the login form.
    service.addHandler([this](const FakeRequest &request) -> std::optional<FakeReply> {
        if (request.path != kLoginPath) return std::nullopt;
        // The fake's own answer is kept and just held back by half a second. With an immediate
        // reply, the busy phase could be over before the test looked for it.
        std::optional<FakeReply> reply = service.v1().handle(request);
        if (reply) reply->delay = 0.5;
        return reply;
    });
    limit->actionButton()->click();
    EXPECT_TRUE(waitFor([&] { return app->inActivity(); }));
    settle();
    EXPECT_EQ(container->shownScreenKind(), ContainerScreen::activity);
    ASSERT_TRUE(onMainScreen());
    const auto logins = service.requests(kLoginPath);
    // The first request is the refused login and the second the reset. The credentials are not
    // typed again, so the second must carry those kept from the first.
    ASSERT_EQ(logins.size(), 2);
    EXPECT_EQ(parameter(logins[1], "x_auth_username"), "alex@example.com");
    EXPECT_EQ(parameter(logins[1], "x_auth_password"), FakeApiV1::kPassword);
    EXPECT_EQ(parameter(logins[1], "reset"), "1");
    EXPECT_EQ(parameter(logins[1], "import"), "");
    // The other device's token being gone shows that the service carried out the reset, beyond
    // merely receiving the parameter.
    EXPECT_FALSE(service.v1().tokens.count("tok-other"));

    // Signing out leaves no sign-up password in memory.
    settings->password1 = "typed before";
    settings->password2 = "typed before";
    app->logoutUserAction();
    ASSERT_NE(waitForScreen<LoginViewController>(), nullptr);
    // Tests whether a value is held at all, so even an empty password left behind would fail.
    EXPECT_FALSE(settings->password1 || settings->password2);
}

TEST_F(SignInService, AccountMigrationShowsTheImportScreenNotTheBusyOne) {
    service.v1().account().migrationRequired = true;
    launch();
    ASSERT_NE(signIn("alex@example.com", FakeApiV1::kPassword), nullptr);
    auto *import = waitForScreen<UserImportViewController>();
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->username(), "alex@example.com");
    EXPECT_FALSE(app->inActivity());
    // Nothing makes the container choose the busy screen again.
    settle();
    EXPECT_EQ(container->shownScreen(), import);

    // Switched off before the button is pressed. Otherwise the service would ask for the migration
    // again and the main screen would not come.
    service.v1().account().migrationRequired = false;
    import->actionButton()->click();
    ASSERT_TRUE(onMainScreen());
    const auto logins = service.requests(kLoginPath);
    ASSERT_EQ(logins.size(), 2);
    EXPECT_EQ(parameter(logins[1], "import"), "1");
    EXPECT_EQ(parameter(logins[1], "reset"), "");
}

TEST_F(SignInService, PaymentRequiredOpensTheUpgradeScreenWhosePageOpensFirst) {
    service.enqueue("POST", kLoginPath, FakeReply::empty(402));
    launch();
    ASSERT_NE(signIn("alex@example.com", FakeApiV1::kPassword), nullptr);
    auto *upgrade = waitForScreen<UpgradeViewController>();
    ASSERT_NE(upgrade, nullptr);
    // Here the login itself is refused with 402. The expired plan in the next test signs in first,
    // and that is why the two cases have separate modes, titles and conversion names.
    EXPECT_EQ(upgrade->mode(), UpgradeMode::paymentRequired);
    EXPECT_EQ(upgrade->titleLabel()->text(), "Subscription required");

    upgrade->actionButton()->click();
    // The order matters as well as the content: the purchase page is asked for before the
    // conversion is reported.
    EXPECT_EQ(events,
              (Events{"signed-in page go_purchase", "conversion subscription needed screen"}));
    EXPECT_TRUE(app->reloadUser());
    // The screen stays until the user returns to login.
    EXPECT_EQ(container->shownScreen(), upgrade);
    upgrade->returnToLoginButton()->click();
    EXPECT_NE(waitForScreen<LoginViewController>(), nullptr);
}

TEST_F(SignInService, ExpiredPlanSignsInToTheUpgradeScreen) {
    service.v1().account().planFeatureIds.push_back(23);  // the plan locks the client
    launch();
    ASSERT_NE(signIn("alex@example.com", FakeApiV1::kPassword), nullptr);
    auto *upgrade = waitForScreen<UpgradeViewController>();
    ASSERT_NE(upgrade, nullptr);
    // The login succeeds, yet the container goes to this screen instead of the main one, so the
    // wait is for the upgrade screen and not onMainScreen().
    EXPECT_EQ(container->shownScreenKind(), ContainerScreen::upgradeExpired);
    EXPECT_EQ(upgrade->mode(), UpgradeMode::subscriptionExpired);
    EXPECT_EQ(upgrade->titleLabel()->text(), "Subscription expired");
    upgrade->actionButton()->click();
    EXPECT_EQ(events,
              (Events{"signed-in page go_purchase", "conversion subscription expired screen"}));
}

TEST_F(SignInService, UnreachableServiceShowsTheConnectionIssueThenTheReason) {
    launch();
    auto *screen = waitForScreen<LoginViewController>();
    ASSERT_NE(screen, nullptr);
    // Stopped after the login form is up, so start-up still reaches the service and the login is
    // what fails.
    service.stop();
    signIn("alex@example.com", FakeApiV1::kPassword);
    // The client retries a few times, a second or so apart on its clock, then gives up.
    ASSERT_TRUE(waitFor([&] {
        // The test moves the clock to the next due timer instead of waiting in real time. A retry
        // due in 1 second advances it by 1, while a timer due in 60 is left alone, so unrelated
        // long timers don't fire.
        const double next = scheduler.nextDueIn();
        if (next > 0 && next < 10) scheduler.advance(next);
        return container->shownScreenKind() == ContainerScreen::connectionIssue;
    }));
    EXPECT_FALSE(app->inActivity());
    // The message is already kept while the connection screen is up. The login form takes it over
    // once that screen is gone.
    EXPECT_EQ(app->pendingLoginErrorMessage(), "Error during login. Please try again later.");
    // Once the issue is dismissed, the login form says what went wrong and keeps the name.
    app->setHasConnectionIssue(false);
    auto *again = waitForScreen<LoginViewController>(screen);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->errorLabel()->text(), "Error during login. Please try again later.");
    EXPECT_EQ(again->userNameField()->stringValue(), "alex@example.com");
}

TEST_F(SignInService, SignUpCreatesTheAccountAndSignsIn) {
    launch();
    auto *screen = waitForScreen<LoginViewController>();
    ASSERT_NE(screen, nullptr);
    screen->modeToggleAction();
    // The leading blank is there to be removed from the name, while the blanks around both
    // passwords have to reach the service unchanged.
    type(screen->userNameField(), " new@example.com");
    type(screen->passwordMiddleField(), " Str0ng-pass ");
    type(screen->passwordBottomField(), " Str0ng-pass ");
    // This is the first form after the launch, so the box is unticked and one click agrees.
    // signIn() checks first because it also serves later forms.
    screen->agreementCheckbox()->click();
    screen->actionButton()->click();

    ASSERT_TRUE(onMainScreen());
    const auto created = service.requests(kUsersPath);
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(parameter(created[0], "username"), "new@example.com");
    EXPECT_EQ(parameter(created[0], "password"), " Str0ng-pass ");
    const auto logins = service.requests(kLoginPath);
    // Creating the account does not sign in by itself: one login request follows, with the same
    // password, blanks included.
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(parameter(logins[0], "x_auth_password"), " Str0ng-pass ");
    EXPECT_EQ(app->api()->currentUser()->username, "new@example.com");
    EXPECT_EQ(events, Events{"signup"});
    EXPECT_FALSE(settings->password1 || settings->password2);
}

TEST_F(SignInService, RefusedSignUpStaysOnTheFormAndPasswordsLeaveMemory) {
    service.enqueue("POST", kUsersPath, FakeReply::empty(403));
    launch();
    auto *screen = waitForScreen<LoginViewController>();
    ASSERT_NE(screen, nullptr);
    screen->modeToggleAction();
    type(screen->userNameField(), "alex@example.com");
    type(screen->passwordMiddleField(), "Str0ng-pass");
    type(screen->passwordBottomField(), "Str0ng-pass");
    screen->agreementCheckbox()->click();
    screen->actionButton()->click();
    EXPECT_TRUE(
        waitFor([&] { return screen->errorLabel()->text() == "The username already exists."; }));
    // The same form object stays up, unlike after a wrong password, where a new one takes its
    // place.
    EXPECT_EQ(container->shownScreen(), screen);
    // A refused account must not lead to a login attempt, nor count as a sign-up in the events.
    EXPECT_TRUE(service.requests(kLoginPath).isEmpty());
    EXPECT_TRUE(events.empty());

    // Typed passwords stay while the popover is open, and go when it closes.
    EXPECT_EQ(settings->password2, "Str0ng-pass");
    container->hide();
    EXPECT_FALSE(settings->password1 || settings->password2);
    // Closing the popover clears the passwords but keeps the name for the next opening.
    EXPECT_EQ(settings->username, "alex@example.com");
}

}  // namespace
