// The program where its HTTP library can't be loaded: ctest runs this test with a library of
// libcurl's name, holding none of its functions, first on the library path. The user is told
// at once that the program is incomplete and what to install, never that the network is down,
// and nothing waits for retries that could never get further.

#include "api/client/v1/ApiVersion1.h"
#include "app/core/support/HttpLibraryText.h"
#include "app/ui/controls/LoginUserInputField.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/signin/LoginViewController.h"
#include "platform/http/HttpClient.h"
#include "support/DelegateBench.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

class MissingHttpLibrary : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        UserDefaults::standard().removePersistentDomain();
        ASSERT_TRUE(setUpBench({.defaults = Defaults::standard, .reachability = true}));
        UserDefaults::standard().set(true, QStringLiteral("trackingConsentStepFinished"));
    }
    void TearDown() override {
        container.reset();
        tearDownBench();
        UserDefaults::standard().removePersistentDomain();
    }

    // Launches and shows the popover's container.
    void launch() {
        AppDelegate::Services services = quietServices();
        services.updater = nullptr;
        startApp(std::move(services));
        ASSERT_TRUE(waitFor([&] { return launched(); }));
        container = std::make_unique<MainContainerViewController>(screenModels());
        container->show();
        settle();
    }

    // The login screen once it shows the error, or null.
    LoginViewController *loginScreenSaying(const QString &message) {
        LoginViewController *screen = nullptr;
        waitFor([&] {
            screen = qobject_cast<LoginViewController *>(container->shownScreen());
            return screen && screen->errorLabel()->text() == message;
        });
        return screen && screen->errorLabel()->text() == message ? screen : nullptr;
    }

    // What tells the user: the program is incomplete, not the network down.
    void expectToldIncomplete() {
        const QString message = httpLibraryMissingMessage();
        LoginViewController *screen = loginScreenSaying(message);
        ASSERT_NE(screen, nullptr) << "shown: "
                                   << (container->shownScreenKind()
                                           ? screenName(*container->shownScreenKind()).toStdString()
                                           : "none");
        EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
        EXPECT_FALSE(app->hasConnectionIssue());
        EXPECT_EQ(app->lastConnectionErrorMessage(), message);
        // No request could leave. (The bench's clock never moves: a retry would keep the user
        // waiting forever here.)
        EXPECT_TRUE(service.requests().isEmpty());
    }

    std::unique_ptr<MainContainerViewController> container;
};

TEST_F(MissingHttpLibrary, EveryRequestFailsAtOnceSayingWhichLibrary) {
    std::optional<HttpResponse> response;
    HttpRequest request;
    request.url = QUrl("https://" + service.apiHost() + "/mv/status");
    HttpClient client;
    client.send(request, [&](const HttpResponse &answer) { response = answer; });
    ASSERT_TRUE(waitFor([&] { return response.has_value(); }));
    EXPECT_EQ(response->failure, HttpFailure::unavailable);
    EXPECT_TRUE(response->errorText.contains("libcurl")) << response->errorText.toStdString();

    // The API reports it in the same turn of the event loop, without a retry.
    auto api = std::make_shared<ApiVersion1>(
        service.v1().consumerKey, service.v1().consumerSecret, 2, QUuid::createUuid(), "bench",
        ApiEnvironment::live,
        ApiUrl(service.apiHost(), service.apiHost(), service.apiHost(), service.apiHost()));
    std::optional<ApiError> error;
    bool done = false;
    api->getStatus([&](auto, std::optional<ApiError> failure) {
        error = failure;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->responseError(), ResponseError(ResponseError::httpLibraryMissing));
    EXPECT_LT(scheduler.nextDueIn(), 0.0) << "a retry waits";
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(MissingHttpLibrary, LaunchWithAStoredAccountSaysTheProgramIsIncompleteAndKeepsIt) {
    StoredSession::storeInKeychain();
    launch();
    expectToldIncomplete();
    // The account is not the fault: it stays for a start with the library installed.
    ASSERT_TRUE(Keychain::getLoginData(StoredSession::keychainService()).has_value());
    EXPECT_EQ(Keychain::getLoginData(StoredSession::keychainService())->username,
              StoredSession::token);
}

TEST_F(MissingHttpLibrary, SigningInByTypingSaysTheProgramIsIncomplete) {
    launch();
    expectToldIncomplete();

    LoginViewController *screen = loginScreenSaying(httpLibraryMissingMessage());
    ASSERT_NE(screen, nullptr);
    screen->userNameField()->normalTextField()->clear();
    QTest::keyClicks(screen->userNameField()->normalTextField(), FakeApiV1::kUsername);
    QTest::keyClicks(screen->passwordBottomField()->normalTextField(), FakeApiV1::kPassword);
    if (!screen->agreementCheckbox()->isChecked()) screen->agreementCheckbox()->click();
    screen->actionButton()->click();
    ASSERT_TRUE(waitFor([&] { return !app->inActivity(); }));
    expectToldIncomplete();
}

}  // namespace
