// The sign-in decisions without a display: password scores, the form's checks per mode, the
// texts per service answer and the screen that follows each answer.

#include "app/links/DefaultBrowser.h"
#include "app/ui/popover/signin/PasswordChecker.h"
#include "app/ui/popover/signin/PrivacyViewController.h"
#include "app/ui/popover/signin/SignInRules.h"

#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>
#include <QUrlQuery>

namespace {

using namespace SignInRules;

// The expected texts are written out here rather than read from the rules, so a change of wording
// there fails these tests until it is repeated here.
const QString kEmpty = "Username and password are required fields.";
const QString kAgreement =
    "You have to accept our terms of service, cookie policy and privacy policy to use our "
    "service.";
const QString kNoEmail = "Please enter an e-mail address.";
const QString kTooShort = "Password must be at least 6 characters long.";
const QString kTooWeak =
    "Password strength must be fair or above. Please add some upper and lowercase characters, "
    "numbers and special characters.";
const QString kNotEqual = "Both passwords have to be the same.";
// The general text for failed logins; the one below is kept for the single answer that blames the
// typed data.
const QString kTryLater = "Error during login. Please try again later.";
const QString kIncorrect = "Incorrect login data. Please check your username/password.";

TEST(PasswordChecker, ScoresLengthAndKindsOfCharacters) {
    struct Case {
        QString password;
        int score;
    };
    // An "e" followed by a combining accent: two code units for QString, one letter for a reader.
    // Five of them have a size() of 10, which would earn the length point if code units were
    // counted, but the expected score is 0.
    const QString combiningE = QStringLiteral("e\u0301");
    // The score is a sum of points: one for more than 5 characters, one more for over 12, and one
    // each for mixed case, a digit and a special character. "Abcdef1" gets length + case + digit =
    // 3, and "a_" gets its single point from the underscore. The cases of 12 and 13 letters sit on
    // either side of the second length step.
    const Case cases[] = {
        {"", 0},
        {"abcdef", 1},         // six lower-case letters: length only
        {"abCde", 1},          // mixed case, but not longer than 5
        {"aB1!cd", 4},         // six: length, case, digit, special
        {"aB1!cdefghijk", 5},  // the same with 13 characters
        {"abcdefghijkl", 1},   // twelve: the length point once
        {"abcdefghijklm", 2},  // thirteen: twice
        {"ABCDEFG", 1},        // upper case alone adds nothing
        {"abc defg", 1},       // a space is no special character
        {"abcdeé", 1},         // neither is an accented letter
        {"a_", 1},
        {"a-", 1},
        {"a.", 1},
        {"a,", 1},
        {"Abcdef1", 3},
        // Characters as a reader sees them: five letters of two code units each are five.
        {combiningE.repeated(5), 0},
        {combiningE.repeated(6), 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PasswordChecker(c.password).strength(), c.score) << c.password.toStdString();
    }
    // The checker applies the patterns its creator gives.
    EXPECT_EQ(PasswordChecker("xyz", "[x]", "[y]", "[0-9]", "[z]").strength(), 2);
}

TEST(LoginForm, LoginModeNeedsBothFieldsAndTheTerms) {
    struct Case {
        QString username;
        QString password;
        bool accepted;
        // Holds both the message and the part of the form to shake; no value means that the form
        // may be sent.
        std::optional<Refusal> refusal;
    };
    // The third row breaks both rules, with empty fields and terms not accepted, and expects the
    // message about the fields: that check comes first. One empty field is enough for it, and both
    // fields shake whichever is empty.
    const Case cases[] = {
        {"", "secret", true, Refusal{kEmpty, ShakeTarget::allFields}},
        {"alex", "", true, Refusal{kEmpty, ShakeTarget::allFields}},
        {"", "", false, Refusal{kEmpty, ShakeTarget::allFields}},
        {"alex", "secret", false, Refusal{kAgreement, ShakeTarget::agreement}},
        {"alex", "secret", true, std::nullopt},
        // A password of blanks is a password: it is never trimmed.
        {"alex", "  ", true, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(checkLoginForm(c.username, c.password, c.accepted), c.refusal)
            << c.username.toStdString() << "/" << c.password.toStdString();
    }
    // The user name, unlike the password, loses the blanks and line breaks around it.
    EXPECT_EQ(trimmedName("  alex@example.com \n"), "alex@example.com");
}

TEST(LoginForm, SignupChecksRunInOrderAndTheFirstFailureWins) {
    struct Case {
        QString email;
        QString password;
        QString repeat;
        bool accepted;
        std::optional<Refusal> refusal;
    };
    // The checks run in the order e-mail, length, strength, equality, terms. The row with
    // everything empty breaks several rules but reports only the e-mail. "Ab1!x" has mixed case, a
    // digit and a special character, so its five characters are its only fault. "abcdef" is long
    // enough but scores just 1, while "Abcdef1" scores 3 and passes. The refused addresses lack a
    // dot after the @, a name before it, or anything between the two.
    const Case cases[] = {
        {"alex@example", "Abcdef1", "Abcdef1", true, Refusal{kNoEmail, ShakeTarget::userName}},
        {"@example.com", "Abcdef1", "Abcdef1", true, Refusal{kNoEmail, ShakeTarget::userName}},
        {"a@.c", "Abcdef1", "Abcdef1", true, Refusal{kNoEmail, ShakeTarget::userName}},
        {"", "", "", false, Refusal{kNoEmail, ShakeTarget::userName}},
        {"a@b.c", "Ab1!x", "Ab1!x", true, Refusal{kTooShort, ShakeTarget::passwords}},
        {"a@b.c", "abcdef", "abcdef", true, Refusal{kTooWeak, ShakeTarget::passwords}},
        {"a@b.c", "Abcdef1", "Abcdef2", true, Refusal{kNotEqual, ShakeTarget::passwords}},
        {"a@b.c", "Abcdef1", "Abcdef1", false, Refusal{kAgreement, ShakeTarget::agreement}},
        {"a@b.c", "Abcdef1", "Abcdef1", true, std::nullopt},
        // Blanks around a password belong to it: the repeat must have them too.
        {"a@b.c", " Abcdef1 ", " Abcdef1 ", true, std::nullopt},
        {"a@b.c", " Abcdef1", "Abcdef1", true, Refusal{kNotEqual, ShakeTarget::passwords}},
    };
    // The whole refusal is compared, so the right message with the wrong shake target fails as
    // well.
    for (const auto &c : cases) {
        EXPECT_EQ(checkSignupForm(c.email, c.password, c.repeat, c.accepted), c.refusal)
            << c.email.toStdString() << "/" << c.password.toStdString() << "/"
            << c.repeat.toStdString();
    }
}

TEST(LoginForm, TypingMessagesOfTheTwoPasswordFields) {
    struct Case {
        QString password;
        QString repeat;
        // The two fields are judged separately: the first message belongs to the password field,
        // the second to the repeat.
        std::optional<QString> passwordMessage;
        std::optional<QString> repeatMessage;
    };
    // The password field reports length, then strength, then inequality, and shows the first that
    // applies: "Ab1" is both short and different from its repeat but is called too short. The
    // repeat field looks at equality alone, so the weak pair "abcdefg" leaves it without a
    // message.
    const Case cases[] = {
        {"Ab1", "", kTooShort, kNotEqual},
        {"abcdefg", "abcdefg", kTooWeak, std::nullopt},
        // A strong password with the repeat still empty already asks for the same twice.
        {"Abcdef1!", "", kNotEqual, kNotEqual},
        {"Abcdef1!", "Abcdef1!", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(passwordTypingMessage(c.password, c.repeat), c.passwordMessage)
            << c.password.toStdString();
        // The field being typed in comes first, so the arguments are in the opposite order from
        // the call above.
        EXPECT_EQ(repeatTypingMessage(c.repeat, c.password), c.repeatMessage)
            << c.password.toStdString();
    }
}

TEST(LoginAnswer, EachServiceAnswerLeadsToItsScreenOrText) {
    struct Case {
        // No value stands for a call that succeeded; only then do the rows tell apart whether a
        // user came with the answer.
        std::optional<ApiError> error;
        bool hasUser;
        LoginAnswer answer;
    };
    // Success without a user leads nowhere and shows no text. The answers about migration, payment
    // and devices open a screen of their own and carry no message. Of the remaining errors, only
    // notFound blames the typed data and sets the last member; even unauthorized gets the general
    // text. The service's own words, such as "Service down", are not passed on to the user.
    const Case cases[] = {
        {std::nullopt, true, {LoginRoute::userScreen, {}, false}},
        {std::nullopt, false, {LoginRoute::nothing, {}, false}},
        {ApiError(LoginError::qlUserMigrationRequired), false, {LoginRoute::userImport, {}, false}},
        {ApiError(ResponseError::paymentRequired), false, {LoginRoute::upgrade, {}, false}},
        {ApiError(ResponseError::forbidden), false, {LoginRoute::maximumDevices, {}, false}},
        {ApiError(ResponseError::maximumActivationsReached),
         false,
         {LoginRoute::maximumDevices, {}, false}},
        {ApiError(ResponseError::notFound), false, {LoginRoute::showError, kIncorrect, true}},
        {ApiError(ResponseError::unauthorized), false, {LoginRoute::showError, kTryLater, false}},
        {ApiError(ResponseError::notReachable), false, {LoginRoute::showError, kTryLater, false}},
        {ApiError(ResponseError::badRequest), false, {LoginRoute::showError, kTryLater, false}},
        {ApiError(ResponseError::generic("Service down")),
         false,
         {LoginRoute::showError, kTryLater, false}},
        {ApiError(LoginError::noOauthToken), false, {LoginRoute::showError, kTryLater, false}},
        {ApiError(DecodingError(DecodingError::Kind::dataCorrupted, {}, "no user", "User")),
         false,
         {LoginRoute::showError, kTryLater, false}},
    };
    for (const auto &c : cases) {
        // A row without an error has no description to print, hence the fallback text.
        EXPECT_EQ(loginAnswer(c.error, c.hasUser), c.answer)
            << (c.error ? c.error->description().toStdString() : "no error");
    }
}

TEST(LoginAnswer, SignupRefusalsNameAnExistingAccount) {
    // The same forbidden answer means too many devices at login but a name already taken at
    // sign-up, so the two refusals must not share one mapping.
    EXPECT_EQ(signupRefusal(ApiError(ResponseError::forbidden)),
              (Refusal{"The username already exists.", ShakeTarget::userName}));
    // Response and login errors alike end in the general text. None of them can be put down to one
    // field, so the error label is what shakes.
    for (const ApiError &error :
         {ApiError(ResponseError::badRequest), ApiError(ResponseError::notReachable),
          ApiError(LoginError::noOauthToken)}) {
        EXPECT_EQ(signupRefusal(error), (Refusal{"Error during signup. Please try again later.",
                                                 ShakeTarget::errorLabel}))
            << error.description().toStdString();
    }
}

TEST(LoginForm, EachModeHasItsOwnTexts) {
    // The argument tells whether sign-up is active: false gives the login look, true the sign-up
    // look.
    const LoginFormLook login = loginFormLook(false);
    EXPECT_EQ(login.title, "Login to continue");
    EXPECT_EQ(login.userNamePlaceholder, "E-mail / Username");
    EXPECT_EQ(login.actionTitle, "Login");
    EXPECT_EQ(login.modeToggleTitle, "Sign up");
    EXPECT_FALSE(login.middleFieldShown);
    EXPECT_TRUE(login.forgotPasswordShown);
    const LoginFormLook signup = loginFormLook(true);
    EXPECT_EQ(signup.title, "Create a new account");
    EXPECT_EQ(signup.userNamePlaceholder, "E-mail");
    EXPECT_EQ(signup.bottomPlaceholder, "Retype password");
    EXPECT_EQ(signup.modeToggleTitle, "Return to login");
    // The strength bar belongs to choosing a new password, so it appears together with the
    // additional password field.
    EXPECT_TRUE(signup.middleFieldShown && signup.strengthBarShown);
    EXPECT_FALSE(signup.forgotPasswordShown);
    // The agreement text takes no mode: it is the same sentence for login and sign-up.
    EXPECT_EQ(agreementText(), "I agree with the Quorlin VPN Terms of service and Privacy policy.");
}

TEST(UpgradeScreen, EachModeHasItsTextsAndConversionPoint) {
    struct Case {
        UpgradeMode mode;
        const char *title;
        const char *conversionPoint;
    };
    // Payment required and subscription required look the same to the user and count as the same
    // conversion point; only an expired subscription has its own title and point.
    const Case cases[] = {
        {UpgradeMode::paymentRequired, "Subscription required", "subscription needed screen"},
        {UpgradeMode::subscriptionRequired, "Subscription required", "subscription needed screen"},
        {UpgradeMode::subscriptionExpired, "Subscription expired", "subscription expired screen"},
    };
    for (const auto &c : cases) {
        const UpgradeLook look = upgradeLook(c.mode);
        EXPECT_EQ(look.title, c.title);
        EXPECT_EQ(look.conversionPoint, c.conversionPoint);
        // The image does not depend on the mode, although its name speaks of an expired plan.
        EXPECT_EQ(look.imageName, "ic_upgrade_plan_expired");
        // The product name has to be filled in: a "%@" left in the description would be a
        // placeholder shown to the user.
        EXPECT_TRUE(look.description.contains("Quorlin")) << look.description.toStdString();
        EXPECT_FALSE(look.description.contains("%@"));
    }
}

TEST(PrivacyScreen, MessageNamesTheProductThreeTimesAndShowsOnePercentSign) {
    const QString message = privacyMessage();
    // An exact count, so a placeholder filled with something else or a dropped sentence shows up
    // too.
    EXPECT_EQ(message.count("Quorlin"), 3);
    EXPECT_TRUE(message.contains("That's 100% your business"));
    // A doubled sign is how a format string writes one percent sign, so finding it here would mean
    // that the text was never run through formatting.
    EXPECT_FALSE(message.contains("%%"));
    EXPECT_FALSE(message.contains("%@"));
    EXPECT_TRUE(message.startsWith("Thanks for choosing Quorlin and"));
}

TEST(PrivacyScreen, ScrollButtonsHideOnlyAtTheExactEnds) {
    using Buttons = PrivacyViewController::ScrollButtons;
    struct Case {
        double origin;
        double clip;
        double text;
        // The first flag hides the button to the top, the second the one to the bottom.
        Buttons hidden;
    };
    // The top button hides at origin 0, the bottom one when origin + clip reaches the text height:
    // 200 + 100 = 300. Half a unit short of that, 199.5 + 100 = 299.5, both stay, and so they do
    // at 0.5. Text that just fits, 300 in 300, hides both.
    const Case cases[] = {
        {0, 100, 300, {true, false}},      {200, 100, 300, {false, true}},
        {199.5, 100, 300, {false, false}}, {0.5, 100, 300, {false, false}},
        {0, 300, 300, {true, true}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PrivacyViewController::scrollButtons(c.origin, c.clip, c.text), c.hidden)
            << c.origin;
    }
}

TEST(DirectLinks, LeadThroughTheLinksServiceWithTheClickId) {
    DeploymentSettings deployment;
    // The host carries a port, which has to survive into the link; authority() below compares the
    // two together.
    deployment.apiHostLive = "links.example.test:8443";
    DeploymentSettings::setShared(deployment);
    UserDefaults &defaults = UserDefaults::standard();
    // One browser serves all rows while the click id and later the host change, so it has to read
    // both for each link and not keep them from its construction.
    DefaultBrowser browser;
    struct Case {
        ApiPage page;
        // No value means that the key is missing, an empty string that it is stored but blank.
        // Both must leave the clickid parameter out of the query altogether.
        std::optional<QString> clickId;
        QString path;
        QString query;
    };
    const Case cases[] = {
        {ApiPage::terms, std::nullopt, "/mv/links/go_terms_of_service", "partnersId=2&redirect=1"},
        {ApiPage::privacyPolicy, "c-42", "/mv/links/go_privacy_policy",
         "clickid=c-42&partnersId=2&redirect=1"},
        {ApiPage::privacyPolicy, "", "/mv/links/go_privacy_policy", "partnersId=2&redirect=1"},
    };
    for (const auto &c : cases) {
        // The key is set or removed for each row, so that neither the row before nor an earlier
        // use of the standard defaults decides the result.
        if (c.clickId) {
            defaults.set(*c.clickId, "cid");
        } else {
            defaults.removeObject("cid");
        }
        const QUrl url(browser.directLinkUrl(c.page));
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_EQ(url.authority(), "links.example.test:8443");
        EXPECT_EQ(url.path(), c.path);
        // Compared as one string, so the order of the parameters counts too: clickid, if there is
        // one, then partnersId and redirect.
        EXPECT_EQ(url.query(), c.query);
    }
    // The standard defaults are shared by the whole process, so the click id must not stay behind
    // for other tests.
    defaults.removeObject("cid");
    // A host that makes no address gives no link.
    deployment.apiHostLive = "bad host/";
    DeploymentSettings::setShared(deployment);
    // A space cannot be part of a host name, so the result has to be an empty string and not a
    // half-built address.
    EXPECT_EQ(browser.directLinkUrl(ApiPage::terms), "");
    // Replaces the unusable host with a default deployment, as the shared one outlives this test.
    DeploymentSettings::setShared(DeploymentSettings());
}

}  // namespace
