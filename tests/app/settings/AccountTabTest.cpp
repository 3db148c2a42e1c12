// The Account tab and its change sheets on a launched delegate, against the fake service over
// HTTPS: what each sheet sends, what the tab then shows, and how failures read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/controller/AppSeams.h"
#include "app/links/DefaultBrowser.h"
#include "app/ui/controls/RoundedTextField.h"
#include "app/ui/settings/AccountSettingsViewController.h"
#include "app/ui/settings/ChangeEMailViewController.h"
#include "app/ui/settings/ChangePasswordViewController.h"
#include "app/ui/settings/ChangeUsernameViewController.h"
#include "app/ui/settings/SettingsTabViewController.h"
#include "app/ui/settings/SettingsWindowController.h"
#include "support/DelegateBench.h"

using nlohmann::json;

namespace {

// The pages the program asked to open signed in.
struct RecordingBrowser final : DefaultBrowser {
    // Reports that nothing was opened, and starts no real browser.
    bool openUrl(const QUrl &) override { return false; }
    // Keeps the page in call order and drops the parameters, so tests can check which pages were
    // asked for but not with what.
    void openPageAuthenticated(ApiPage page, const std::optional<QVariantMap> &) override {
        pages.push_back(page);
    }
    std::vector<ApiPage> pages;
};

// The parameters of a user update that belong to the change (not the client's standard ones).
json changeParameters(const FakeRequest &request) {
    const json body = request.json();
    json own = json::object();
    // A body that is no object gives an empty one, so the caller's comparison fails with a
    // readable difference.
    if (!body.is_object()) return own;
    for (auto it = body.begin(); it != body.end(); ++it) {
        // rfind with position 0 is a starts-with test: "new_email" is kept, while a key with
        // "new_" further in is not.
        if (it.key().rfind("new_", 0) == 0 || it.key().rfind("old_", 0) == 0) {
            own[it.key()] = it.value();
        }
    }
    return own;
}

}  // namespace

// Runs the real delegate and settings window against the fake service. A test first arranges the
// account, then calls launch() and openAccountTab(), works the widgets and waits for the effect.
// Counts from updates() and userFetches() show what reached the service, so tests about fetches
// take the count before the action and compare afterwards.
class AccountTabTest : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
        // half-built bench.
        ASSERT_TRUE(setUpBench({.defaults = Defaults::standardEmptied, .reachability = true}));
        service.setReply("GET", "/mv/status", FakeReply::json(200, service.v1().status));
        service.v1().account().username = FakeApiV1::kUsername;
    }

    void TearDown() override {
        // The window was built from the running app's models, so it goes before the bench takes
        // the app down.
        window.reset();
        tearDownBench();
    }

    // Starts the app already signed in: the session must be in the keychain before startApp reads
    // it. Being launched and having a user are awaited separately, because the user arrives with
    // an answer of the service.
    void launch() {
        StoredSession::storeInKeychain();
        startApp(quietServices());
        ASSERT_TRUE(waitFor([&] { return launched(); }));
        ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
        settle();
    }

    // Creates the window on the first call and reuses it afterwards. The returned tab belongs to
    // the window and must not be used after window.reset().
    AccountSettingsViewController &openAccountTab() {
        if (!window) window = std::make_unique<SettingsWindowController>(screenModels());
        window->show();
        window->setActiveTab(SettingsTab::account);
        settle();
        return *window->tabViewController().accountTab();
    }

    // The sheet's panel on the settings window, once it shows.
    QDialog *openPanel() {
        // Stays null if no panel becomes visible in time, which callers catch with an assertion.
        QDialog *found = nullptr;
        waitFor([&] {
            for (QDialog *panel : window->findChildren<QDialog *>()) {
                // A closed panel can still be a child of the window until it is deleted, so being
                // found is not enough.
                if (panel->isVisible()) found = panel;
            }
            return found != nullptr;
        });
        return found;
    }

    // The user changes sent so far, in the order the service lists them; tests read them by index
    // and with back().
    QList<FakeRequest> updates() const {
        QList<FakeRequest> puts;
        for (const FakeRequest &request : service.requests("/mv/users/me")) {
            // Fetches and changes of the user share one path and differ only in the method.
            if (request.method == "PUT") puts.push_back(request);
        }
        return puts;
    }

    qsizetype userFetches() const {
        qsizetype gets = 0;
        for (const FakeRequest &request : service.requests("/mv/users/me")) {
            if (request.method == "GET") ++gets;
        }
        return gets;
    }

    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(AccountTabTest, TabShowsTheAccountAndNoUserShowsTheErrorView) {
    // One below the limit of 99 that counts as unlimited, so the limit still shows in "1 / 98".
    // Set before launch so that the first fetch brings it.
    service.v1().account().maxDevices = 98;
    launch();
    AccountSettingsViewController &tab = openAccountTab();
    // Waits for a second fetch of the user, so that the labels are read after the tab has had its
    // fresh answer.
    ASSERT_TRUE(waitFor([&] { return userFetches() >= 2; }));
    settle();
    EXPECT_TRUE(tab.userDataView->isVisible());
    EXPECT_FALSE(tab.errorView->isVisible());
    EXPECT_EQ(tab.usernameDataLabel->text(), FakeApiV1::kUsername);
    // The account's e-mail address and user name start out equal; the tests of the extra check box
    // depend on that.
    EXPECT_EQ(tab.useremailDataLabel->text(), FakeApiV1::kUsername);
    EXPECT_EQ(tab.planNameDataLabel->text(), "Premium");
    EXPECT_EQ(tab.activeDeviceDataLabel->text(), "1 / 98");
    EXPECT_TRUE(tab.planExpiredDateDataLabel->text().contains("2026"));
    // The account is not cancelled, so the date stands under the renewal title and the expiry
    // title is hidden.
    EXPECT_TRUE(tab.planRebilledDateTitleLabel->isVisible());
    EXPECT_FALSE(tab.planExpiredDateTitleLabel->isVisible());
    EXPECT_FALSE(tab.passwordDataLabel->isVisible());
    EXPECT_FALSE(tab.referFriendBox->isVisible());
    // The caption is attached to the value, so a screen reader can say what "1 / 98" counts.
    EXPECT_EQ(tab.activeDeviceDataLabel->accessibleDescription(), "Active devices:");

    // Without a delegate there is no user to show.
    AccountSettingsViewController orphan(ScreenModels{}, nullptr);
    orphan.show();
    EXPECT_TRUE(orphan.errorView->isVisible());
    EXPECT_FALSE(orphan.userDataView->isVisible());
    EXPECT_EQ(orphan.errorLabel->text(), "An error has occurred, please try again later.");
}

TEST_F(AccountTabTest, TabOpenedBeforeTheUserArrivesSwitchesToTheAccountWhenItDoes) {
    launch();
    app->logoutUserAction();
    // The old user has to be gone first, or the tab would open with an account to show.
    ASSERT_TRUE(waitFor([&] { return !app->api()->currentUser().has_value(); }));
    FakeApiV1::Token token;
    token.token = "tok-2";
    token.secret = "sec-2";
    token.username = FakeApiV1::kUsername;
    // The service must know the token before the app uses it, or the user fetch would be refused.
    service.v1().tokens["tok-2"] = token;
    // The token is set at once; the user comes with the service's answer.
    app->api()->setToken("tok-2", "sec-2", [](auto, auto) {});
    AccountSettingsViewController tab(screenModels(), nullptr);
    tab.show();
    // Checked without a wait since setToken, while the user is still on the way.
    EXPECT_TRUE(tab.errorView->isVisible());
    ASSERT_TRUE(waitFor([&] { return tab.userDataView->isVisible(); }));
    EXPECT_FALSE(tab.errorView->isVisible());
    EXPECT_EQ(tab.usernameDataLabel->text(), FakeApiV1::kUsername);
}

TEST_F(AccountTabTest, EachSheetSendsTheExactUpdateOnceAndTheTabShowsTheResult) {
    launch();
    AccountSettingsViewController &tab = openAccountTab();
    ASSERT_TRUE(waitFor([&] { return userFetches() >= 2; }));

    // The password: the current one goes along; Save is out of reach while the request is.
    tab.changePasswordButton->click();
    // A QPointer turns null when the panel is deleted on closing, so the waits below can ask it
    // without touching a dead dialog.
    QPointer<QDialog> panel = openPanel();
    ASSERT_TRUE(panel);
    auto *password = panel->findChild<ChangePasswordViewController *>();
    ASSERT_TRUE(password);
    // Typing can start at once in the first field; on failure the message names the widget that
    // has the focus instead.
    EXPECT_EQ(panel->focusWidget(), password->currentPasswordTextField)
        << (panel->focusWidget() ? panel->focusWidget()->objectName().toStdString() : "none");
    password->currentPasswordTextField->setText(FakeApiV1::kPassword);
    // The trailing space must reach the service unchanged, which the comparisons with the sent and
    // the stored password prove.
    password->newPasswordTextField->setText("Brand-New-9 ");
    password->newPasswordRetypeTextField->setText("Brand-New-9 ");
    password->saveButton->click();
    EXPECT_FALSE(password->saveButton->isEnabled());
    // A click on a disabled button does nothing. With the count of one update below, this shows
    // that a double click sends one request.
    password->saveButton->click();
    // Taken after Save, so that the later wait needs a fetch beyond this point: the one that
    // follows the finished sheet.
    const qsizetype fetches = userFetches();
    ASSERT_TRUE(waitFor([&] { return !panel || !panel->isVisible(); }));
    ASSERT_EQ(updates().size(), 1);
    // JSON objects compare by key and value, so the order in which the sheet adds the two
    // parameters does not matter.
    EXPECT_EQ(changeParameters(updates().back()),
              json({{"new_password", "Brand-New-9 "}, {"old_password", FakeApiV1::kPassword}}));
    EXPECT_EQ(service.v1().account().password, "Brand-New-9 ");
    ASSERT_TRUE(waitFor([&] { return userFetches() > fetches; }));

    // The e-mail address, sent as typed, shows on the tab after the fetch.
    tab.changeEmailButton->click();
    panel = openPanel();
    ASSERT_TRUE(panel);
    auto *email = panel->findChild<ChangeEMailViewController *>();
    ASSERT_TRUE(email);
    // isVisibleTo asks about the box's own state below the sheet. Address and user name are equal
    // here, so there is nothing to offer.
    EXPECT_FALSE(email->alsoChangeUsernameCheckBoxButton->isVisibleTo(email));
    // An address without @ passes the sheet, which leaves judging the format to the service.
    email->emailTextField->setText("kim-at-example.org");
    email->saveButton->click();
    // The label changes only after the update was accepted and the user fetched again, so this one
    // wait covers the whole round.
    ASSERT_TRUE(waitFor([&] { return tab.useremailDataLabel->text() == "kim-at-example.org"; }));
    EXPECT_EQ(changeParameters(updates().back()), json({{"new_email", "kim-at-example.org"}}));
    // One for the password and one for the address.
    EXPECT_EQ(updates().size(), 2);
    EXPECT_FALSE(panel && panel->isVisible());

    // Now that the two differ, the e-mail sheet offers to take over the user name.
    tab.changeEmailButton->click();
    panel = openPanel();
    ASSERT_TRUE(panel);
    // Only the address changed above; the user name is still the old one, so the box appears.
    EXPECT_TRUE(panel->findChild<ChangeEMailViewController *>()
                    ->alsoChangeUsernameCheckBoxButton->isVisibleTo(panel));
    panel->findChild<ChangeEMailViewController *>()->cancelButton->click();
    settle();
}

TEST_F(AccountTabTest, UsernameSheetSendsTheNameAsTyped) {
    launch();
    AccountSettingsViewController &tab = openAccountTab();
    auto *panel = new QDialog(tab.window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto *sheet = new ChangeUsernameViewController(screenModels(), panel);
    // Neither 0, the result of a cancelled sheet, nor 1, that of a saved change, so the wait below
    // cannot pass before the dialog ends.
    int code = -1;
    QObject::connect(panel, &QDialog::finished, [&](int result) { code = result; });
    panel->open();
    // White space alone counts as blank: the sheet shows its message and sends nothing, and stays
    // usable for the second try.
    sheet->usernameTextField->setText(" \n ");
    sheet->saveButton->click();
    EXPECT_EQ(sheet->errorLabel->text(), "New username cannot be blank.");
    EXPECT_TRUE(updates().isEmpty());
    sheet->usernameTextField->setText(" kim ");
    sheet->saveButton->click();
    ASSERT_TRUE(waitFor([&] { return code == 1; }));
    EXPECT_EQ(changeParameters(updates().back()), json({{"new_username", " kim "}}));
    // The service now keeps the account under the name with both spaces, so no step on the way
    // trimmed it.
    EXPECT_TRUE(service.v1().accounts.count(" kim "));
}

TEST_F(AccountTabTest, RefusalsShowTheSheetsMessageAndCancelFetchesNothing) {
    launch();
    AccountSettingsViewController &tab = openAccountTab();
    ASSERT_TRUE(waitFor([&] { return userFetches() >= 2; }));
    settle();

    tab.changePasswordButton->click();
    QPointer<QDialog> panel = openPanel();
    ASSERT_TRUE(panel);
    auto *password = panel->findChild<ChangePasswordViewController *>();
    // Checked in order; nothing is sent while a check fails.
    password->saveButton->click();
    EXPECT_EQ(password->errorLabel->text(), "Current password cannot be blank.");
    EXPECT_TRUE(password->errorLabel->isVisible());
    password->currentPasswordTextField->setText("wrong-one");
    password->newPasswordTextField->setText("Brand-New-9");
    // Differs from the field above by the trailing space alone, which is enough for the comparison
    // to fail.
    password->newPasswordRetypeTextField->setText("Brand-New-9 ");
    password->saveButton->click();
    EXPECT_EQ(password->errorLabel->text(), "New passwords have to be the same");
    // Covers both failed attempts above: neither reached the service.
    EXPECT_TRUE(updates().isEmpty());
    // The service refuses a wrong current password; the sheet stays for another try.
    password->newPasswordRetypeTextField->setText("Brand-New-9");
    password->saveButton->click();
    // Save is disabled while the request runs, so its return marks the arrival of the answer.
    ASSERT_TRUE(waitFor([&] { return password->saveButton->isEnabled(); }));
    EXPECT_EQ(password->errorLabel->text(),
              "Could not change the password. Please try again later.");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(service.v1().account().password, FakeApiV1::kPassword);

    // Cancel ends the sheet with 0: the tab fetches nothing.
    const qsizetype fetches = userFetches();
    password->cancelButton->click();
    settle();
    EXPECT_FALSE(panel && panel->isVisible());
    // A fetch that must not happen cannot be waited for, so the loop gives a late one twenty
    // chances to show up before the counts are compared.
    for (int round = 0; round < 20; ++round) settle();
    EXPECT_EQ(userFetches(), fetches);

    // A refused or failed e-mail change.
    const std::pair<FakeReply, const char *> answers[] = {
        {FakeReply::json(400, {{"error", "INVALID EMAIL"}}), "400"},
        {FakeReply::text(500, "down"), "500"},
    };
    for (const auto &[reply, what] : answers) {
        // Queued for the next update alone. The sheet's text is the same for 400 and 500: it does
        // not repeat the service's reason.
        service.enqueue("PUT", "/mv/users/me", reply);
        tab.changeEmailButton->click();
        panel = openPanel();
        ASSERT_TRUE(panel) << what;
        auto *email = panel->findChild<ChangeEMailViewController *>();
        email->emailTextField->setText("no-at-sign");
        email->saveButton->click();
        ASSERT_TRUE(waitFor([&] { return email->errorLabel->isVisible(); })) << what;
        EXPECT_EQ(email->errorLabel->text(), "Could not change email. Please try again later.");
        EXPECT_TRUE(email->saveButton->isEnabled()) << what;
        // Closes this panel, so that openPanel finds the new one in the next round and not a
        // leftover.
        email->cancelButton->click();
        settle();
    }
    // Neither answer changed the stored address, which still equals the user name.
    EXPECT_EQ(service.v1().account().email, FakeApiV1::kUsername);

    // The service changes no password for a caller who does not give the current one.
    std::optional<std::optional<ApiError>> answer;
    // Calls the API directly, without a current password. The outer optional tells whether the
    // callback ran, the inner one whether it carried an error; a success would set the outer with
    // an empty inner.
    app->api()->updateUser(UserField::password, "Brand-New-9",
                           [&](std::optional<ApiError> error) { answer = error; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->has_value());
    EXPECT_EQ(service.v1().account().password, FakeApiV1::kPassword);
}

TEST_F(AccountTabTest, TickedBoxMakesTheNewAddressTheUserNameToo) {
    // Must differ from the user name, or the sheet would hide the box. Set before launch so that
    // the first fetch brings it.
    service.v1().account().email = "alex.old@example.com";
    launch();
    AccountSettingsViewController &tab = openAccountTab();
    tab.changeEmailButton->click();
    QPointer<QDialog> panel = openPanel();
    ASSERT_TRUE(panel);
    auto *email = panel->findChild<ChangeEMailViewController *>();
    ASSERT_TRUE(email->alsoChangeUsernameCheckBoxButton->isVisible());
    email->alsoChangeUsernameCheckBoxButton->click();
    email->emailTextField->setText("kim@example.org");
    email->saveButton->click();
    // The name is sent second, so once it shows, the address has gone through as well.
    ASSERT_TRUE(waitFor([&] { return tab.usernameDataLabel->text() == "kim@example.org"; }));
    EXPECT_EQ(tab.useremailDataLabel->text(), "kim@example.org");
    // Two requests, the address first and then the name, each with a single parameter.
    ASSERT_EQ(updates().size(), 2);
    EXPECT_EQ(changeParameters(updates()[0]), json({{"new_email", "kim@example.org"}}));
    EXPECT_EQ(changeParameters(updates()[1]), json({{"new_username", "kim@example.org"}}));
    EXPECT_FALSE(panel && panel->isVisible());
}

TEST_F(AccountTabTest, AnAddressTakenButANameRefusedShowsBothAndSaveSendsOnlyTheName) {
    service.v1().account().email = "alex.old@example.com";
    // Someone else goes by the new address: the service refuses it as a user name.
    service.v1().accounts["kim@example.org"] =
        FakeApiV1::Account{99, "kim@example.org", "kim@example.org", "Other-Pass-1"};
    launch();
    AccountSettingsViewController &tab = openAccountTab();
    ASSERT_TRUE(waitFor([&] { return userFetches() >= 2; }));
    settle();
    tab.changeEmailButton->click();
    QPointer<QDialog> panel = openPanel();
    ASSERT_TRUE(panel);
    auto *email = panel->findChild<ChangeEMailViewController *>();
    ASSERT_TRUE(email->alsoChangeUsernameCheckBoxButton->isVisible());
    email->alsoChangeUsernameCheckBoxButton->click();
    email->emailTextField->setText("kim@example.org");
    email->saveButton->click();

    // The address went through and shows on the tab; the sheet stays and says what did not.
    ASSERT_TRUE(waitFor([&] { return tab.useremailDataLabel->text() == "kim@example.org"; }));
    // The error comes with the answer to the second request, so it can appear later than the new
    // address.
    ASSERT_TRUE(waitFor([&] { return email->errorLabel->isVisible(); }));
    EXPECT_EQ(email->errorLabel->text(),
              "Your e-mail address was changed, but your username was not. Please try again "
              "later.");
    EXPECT_EQ(tab.usernameDataLabel->text(), FakeApiV1::kUsername);
    EXPECT_TRUE(panel->isVisible());
    // Both were sent: the address was accepted, the name refused.
    ASSERT_EQ(updates().size(), 2);
    EXPECT_EQ(changeParameters(updates()[0]), json({{"new_email", "kim@example.org"}}));
    EXPECT_EQ(changeParameters(updates()[1]), json({{"new_username", "kim@example.org"}}));

    // Once the name is free, Save tries the name alone and the sheet ends.
    service.v1().accounts.erase("kim@example.org");
    // Save comes back once the failed attempt has been dealt with; a click before that would be
    // lost on the disabled button.
    ASSERT_TRUE(waitFor([&] { return email->saveButton->isEnabled(); }));
    email->saveButton->click();
    ASSERT_TRUE(waitFor([&] { return tab.usernameDataLabel->text() == "kim@example.org"; }));
    // Three and not four: the sheet remembers that the address went through and does not send it
    // again.
    ASSERT_EQ(updates().size(), 3);
    EXPECT_EQ(changeParameters(updates()[2]), json({{"new_username", "kim@example.org"}}));
    EXPECT_TRUE(waitFor([&] { return !panel || !panel->isVisible(); }));
    // The account is now listed under its new name and has the new address too.
    EXPECT_EQ(service.v1().account("kim@example.org").email, "kim@example.org");
}

TEST_F(AccountTabTest, ClosingTheWindowTakesAnOpenSheetAlong) {
    launch();
    AccountSettingsViewController &tab = openAccountTab();
    ASSERT_TRUE(waitFor([&] { return userFetches() >= 2; }));
    settle();
    // Counted after settling, so that a fetch caused by opening the tab cannot be taken for one
    // caused by closing the window.
    const qsizetype fetches = userFetches();
    tab.changePasswordButton->click();
    QPointer<QDialog> panel = openPanel();
    ASSERT_TRUE(panel);
    // Closing takes the sheet down without a saved change, so the tab has no reason to fetch the
    // user again.
    window->close();
    settle();
    EXPECT_FALSE(panel && panel->isVisible());
    EXPECT_EQ(userFetches(), fetches);
}

TEST_F(AccountTabTest, SheetsWorkFromTheKeyboard) {
    launch();
    AccountSettingsViewController &tab = openAccountTab();
    for (QPushButton *button : tab.findChildren<QPushButton *>()) {
        // A button without an accessible name would be announced by a screen reader with nothing
        // useful; the failure names the object.
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
    }

    // Tab moves from field to field; Return saves.
    tab.changePasswordButton->click();
    QPointer<QDialog> panel = openPanel();
    ASSERT_TRUE(panel);
    auto *password = panel->findChild<ChangePasswordViewController *>();
    QTest::keyClicks(password->currentPasswordTextField, FakeApiV1::kPassword);
    QTest::keyClick(password->currentPasswordTextField, Qt::Key_Tab);
    // Fatal on purpose: with a wrong Tab order the rest of the typing would say nothing about use
    // from the keyboard.
    ASSERT_EQ(panel->focusWidget(), password->newPasswordTextField);
    QTest::keyClicks(password->newPasswordTextField, "Brand-New-9");
    QTest::keyClick(password->newPasswordTextField, Qt::Key_Tab);
    QTest::keyClicks(password->newPasswordRetypeTextField, "Brand-New-9");
    // Return in the last field acts like a click on Save, and no button is touched in this round.
    QTest::keyClick(password->newPasswordRetypeTextField, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !panel || !panel->isVisible(); }));
    EXPECT_EQ(service.v1().account().password, "Brand-New-9");

    // Escape cancels: nothing is sent.
    tab.changeEmailButton->click();
    panel = openPanel();
    ASSERT_TRUE(panel);
    auto *email = panel->findChild<ChangeEMailViewController *>();
    QTest::keyClicks(email->emailTextField, "kim@example.org");
    QTest::keyClick(email->emailTextField, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel && panel->isVisible());
    // The one update is the password change from above; the typed address was dropped.
    EXPECT_EQ(updates().size(), 1);
}

TEST_F(AccountTabTest, PagesOpenSignedInAndTheUserIsReloadedAfterTheAccountPage) {
    launch();
    auto browser = std::make_unique<RecordingBrowser>();
    // Kept because the app takes over ownership below; valid as long as the app holds this
    // browser.
    RecordingBrowser *pages = browser.get();
    app->seams().setBrowser(std::move(browser));
    AccountSettingsViewController &tab = openAccountTab();
    tab.manageAccountButton->click();
    // Opening the account page marks the user for a reload, which the next activation of the
    // program carries out.
    EXPECT_TRUE(app->reloadUser());
    tab.learnMoreButton->click();
    EXPECT_EQ(pages->pages, (std::vector<ApiPage>{ApiPage::account, ApiPage::referFriend}));
}

// Back from the account page the user may have bought a plan: when the desktop makes the
// program active again (the composition calls the delegate on Qt's state change), the user is
// fetched once, under the busy flag, whatever the answer; without a visit to the page,
// becoming active fetches nothing.
TEST_F(AccountTabTest, BecomingActiveAfterTheAccountPageFetchesTheUserOnceWhateverTheAnswer) {
    struct Case {
        const char *what;
        bool visitedThePage;
        // The reply to the one fetch under test; nullopt lets the service answer with the account
        // as it stands.
        std::optional<FakeReply> answer;
        bool fetched;
        // 10 needs a successful fetch. After a 503, or without a fetch, the user known before
        // stays, with 5.
        qint64 maxDevicesAfter;
    };
    const Case cases[] = {
        {"the plan changed meanwhile", true, std::nullopt, true, 10},
        {"the service fails", true, FakeReply::empty(503), true, 5},
        {"the page was never opened", false, std::nullopt, false, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Put back for each case, because the round before left 10, and before launch so that the
        // app starts out with 5.
        service.v1().account().maxDevices = 5;
        launch();
        app->seams().setBrowser(std::make_unique<RecordingBrowser>());
        AccountSettingsViewController &tab = openAccountTab();
        if (c.visitedThePage) tab.manageAccountButton->click();
        std::vector<bool> busy;
        // Connected after the tab has been opened, to record the busy changes around the
        // activation.
        QObject::connect(app.get(), &AppDelegate::inActivityChanged,
                         [&](bool inActivity) { busy.push_back(inActivity); });
        // The app still holds 5, so a 10 seen later can only come from a new fetch.
        service.v1().account().maxDevices = 10;
        if (c.answer) service.enqueue("GET", "/mv/users/me", *c.answer);
        const qsizetype before = userFetches();

        app->applicationDidBecomeActive();
        if (c.fetched) {
            // The busy flag is up as soon as the call returns, before any answer; without it the
            // wait below would pass at once.
            EXPECT_TRUE(app->inActivity());
            ASSERT_TRUE(waitFor([&] { return !app->inActivity(); }));
        }
        // Lets outstanding answers come in before counting, so that an unwanted extra fetch would
        // be noticed.
        drainReplies();
        EXPECT_EQ(userFetches() - before, c.fetched ? 1 : 0);
        // The exact list rules out a second busy phase and a flag that stays set after a failure.
        const std::vector<bool> busyThenIdle{true, false};
        EXPECT_EQ(busy, c.fetched ? busyThenIdle : std::vector<bool>());
        // The mark is cleared even when the service failed, so a failed reload is not repeated on
        // the next activation.
        EXPECT_FALSE(app->reloadUser());
        ASSERT_TRUE(app->api()->currentUser().has_value());
        EXPECT_EQ(app->api()->currentUser()->subscription.product.plan.maxDevices,
                  c.maxDevicesAfter);

        // Only the first activation after the page fetches.
        app->applicationDidBecomeActive();
        drainReplies();
        EXPECT_EQ(userFetches() - before, c.fetched ? 1 : 0);

        // The window goes before the app it depends on, and the next case launches a fresh app
        // with no mark left over.
        window.reset();
        resetApp();
    }
}

TEST(RoundedTextFieldTest, DrawsItsFocusColourWhileEditing) {
    QWidget holder;
    auto *field = new RoundedTextField(&holder);
    // Gives the focus somewhere to go, so that the field can lose it.
    auto *other = new QLineEdit(&holder);
    other->move(0, 40);
    field->setDefaultBackgroundColor(Qt::lightGray);
    field->setFocusBackgroundColor(Qt::darkGray);
    holder.show();
    // Keyboard focus needs an active window; without one setFocus() would only take effect later.
    QApplication::setActiveWindow(&holder);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&holder));
    other->setFocus();
    EXPECT_FALSE(field->isFocused());
    field->setFocus();
    // Paints at once, where update() would wait for the event loop, so the colour read below comes
    // from this state.
    field->repaint();
    EXPECT_TRUE(field->isFocused());
    EXPECT_EQ(field->drawnBackgroundColor(), QColor(Qt::darkGray));
    other->setFocus();
    EXPECT_FALSE(field->isFocused());
    field->repaint();
    EXPECT_EQ(field->drawnBackgroundColor(), QColor(Qt::lightGray));
    // Return ends the editing while the focus stays.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A);
    QTest::keyClick(field, Qt::Key_Return);
    // isFocused() follows the editing: it is false after Return although no other widget was given
    // the focus, and the background goes back to its default.
    EXPECT_FALSE(field->isFocused());
    field->repaint();
    EXPECT_EQ(field->drawnBackgroundColor(), QColor(Qt::lightGray));
    EXPECT_EQ(field->cornerRadius(), 10);
}
