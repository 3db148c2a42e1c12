/*
 * Turns form input and service answers into plain values that the sign-in screens can show,
 * without touching a widget. The form checks run their tests in a fixed order and return the first
 * refusal, or nothing when the input may go out. Once the service has replied, loginAnswer picks
 * the next screen, while signupRefusal words the error of a failed sign-up. Texts are looked up by
 * key at each call with an English default, and nothing is kept between calls except one compiled
 * e-mail pattern.
 */
#include "app/ui/popover/signin/SignInRules.h"

#include "app/core/support/HttpLibraryText.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/ui/popover/signin/PasswordChecker.h"

#include <QRegularExpression>

namespace SignInRules {

namespace {

// Works on its own copy and replaces every "%@", so a text may name the program several times, as
// the privacy message does. It has to run on the looked-up text, not on the key or the default, so
// that a translation can put the name where its grammar needs it.
QString withAppName(QString text) {
    return text.replace(QStringLiteral("%@"), MVConstants::appName());
}

QString tooShortMessage() {
    return localizedString("LoginViewControllerErrorPasswordTooShort",
                           "Password must be at least 6 characters long.");
}

QString tooWeakMessage() {
    return localizedString("LoginViewControllerErrorPasswordToEasy",
                           "Password strength must be fair or above. Please add some upper and "
                           "lowercase characters, numbers and special characters.");
}

QString notEqualMessage() {
    return localizedString("LoginViewControllerErrorNotEqualPasswords",
                           "Both passwords have to be the same.");
}

// Five characters are refused and six pass, which is the limit the message states; change both
// together. The count comes from PasswordChecker and not from QString::size(), which counts UTF-16
// units and would give 2 for a single emoji.
bool tooShort(const QString &password) {
    return PasswordChecker::characterCount(password) <= 5;
}

// The strength must exceed 2. Callers test tooShort first, so a short password gets the message
// about its length and not the one about its mix of characters.
bool tooWeak(const QString &password) {
    return PasswordChecker(password).strength() <= 2;
}

}  // namespace

// Builds the whole look anew for either mode, so switching modes leaves no text behind from the
// previous one. Fields not assigned in a branch keep the defaults of LoginFormLook, which is how
// the hidden parts stay hidden.
LoginFormLook loginFormLook(bool signupMode) {
    LoginFormLook look;
    if (signupMode) {
        look.title = localizedString("LoginViewControllerCreateNewAccount", "Create a new account");
        look.question = localizedString("LoginViewControllerAlreadyHaveAccountQuestion",
                                        "Already have an account?");
        look.userNamePlaceholder =
            localizedString("LoginViewControllerUsernamePlaceholder", "E-mail");
        look.middlePlaceholder =
            localizedString("LoginViewControllerPasswordPlaceholder", "Password");
        // The bottom field changes its role with the mode: here it takes the repeated password and
        // the middle field takes the password, while in login mode the bottom field takes the
        // password itself. Code that reads the fields has to know the mode.
        look.bottomPlaceholder =
            localizedString("LoginViewControllerRetypePassword", "Retype password");
        look.modeToggleTitle =
            localizedString("LoginViewControllerModeButtonReturnLogin", "Return to login");
        look.actionTitle = localizedString("LoginViewControllerActionSignUp", "Sign up");
        look.middleFieldShown = true;
        look.strengthBarShown = true;
        // The forgot-password link stays hidden in this mode because forgotPasswordShown keeps its
        // default of false; its position is set all the same.
        look.forgotPasswordTopConstant = 12;
        return look;
    }
    look.title = localizedString("LoginViewControllerLoginToContinue", "Login to continue");
    look.question =
        localizedString("LoginViewControllerDontHaveAccountQuest", "Don't have an account?");
    look.userNamePlaceholder =
        localizedString("LoginViewControllerUserNameEmailPlaceholder", "E-mail / Username");
    // The middle field is not shown in login mode, so its placeholder stays empty and this one
    // asks for the password.
    look.bottomPlaceholder =
        localizedString("LoginViewControllerPasswordPlaceholderLet", "Password");
    look.modeToggleTitle = localizedString("LoginViewControllerModebuttonSignup", "Sign up");
    look.actionTitle = localizedString("LoginViewControllerActionButtonLogin", "Login");
    look.forgotPasswordShown = true;
    look.forgotPasswordTopConstant = 84;
    return look;
}

QString agreementText() {
    return withAppName(
        localizedString("LoginViewControllerTermsAgree",
                        "I agree with the %@ VPN Terms of service and Privacy policy."));
}

// The English default occurs word for word in agreementText, and so does that of privacyLinkText.
// Keep the three in step when rewording, in translations too, if the link is to be found inside
// the sentence.
QString termsLinkText() {
    return localizedString("LoginViewControllerServiceTerms", "Terms of service");
}

QString privacyLinkText() {
    return localizedString("LoginViewControllerPrivacyPolicy", "Privacy policy");
}

QString agreementUncheckedMessage() {
    return localizedString("LoginViewControllerAgreementUnchecked",
                           "You have to accept our terms of service, cookie policy and privacy "
                           "policy to use our service.");
}

QString forgotPasswordTitle() {
    return localizedString("LoginViewControllerForgotPassword", "I forgot my password");
}

// Strips whitespace at both ends only: "  ann b " becomes "ann b". A name of nothing but blanks
// becomes empty, and checkLoginForm relies on that to refuse it.
QString trimmedName(const QString &text) {
    return text.trimmed();
}

// Only presence is tested here, not length or strength, so the sign-up rules do not stop an
// existing account from logging in. A password of blanks counts as present. With an empty field
// and an unaccepted agreement, the empty field is reported first.
std::optional<Refusal> checkLoginForm(const QString &username, const QString &password,
                                      bool agreementAccepted) {
    if (username.isEmpty() || password.isEmpty()) {
        return Refusal{localizedString("LoginViewControllerUsernameOrPasswordEmpty",
                                       "Username and password are required fields."),
                       ShakeTarget::allFields};
    }
    if (!agreementAccepted) return Refusal{agreementUncheckedMessage(), ShakeTarget::agreement};
    return std::nullopt;
}

std::optional<Refusal> checkSignupForm(const QString &email, const QString &password,
                                       const QString &repeat, bool agreementAccepted) {
    static const QRegularExpression emailPattern(QStringLiteral("(.+)@(.+)\\.(.+)"));
    if (!emailPattern.match(email).hasMatch()) {
        return Refusal{localizedString("LoginViewControllerErrorWasNoEmail",
                                       "Please enter an e-mail address."),
                       ShakeTarget::userName};
    }
    // The password is judged on its own before it is compared with the repeat. For "abc" and "abd"
    // the user therefore reads that the password is too short, not that the two differ. The
    // agreement comes last, once all the typed input is acceptable.
    if (tooShort(password)) return Refusal{tooShortMessage(), ShakeTarget::passwords};
    if (tooWeak(password)) return Refusal{tooWeakMessage(), ShakeTarget::passwords};
    if (password != repeat) return Refusal{notEqualMessage(), ShakeTarget::passwords};
    if (!agreementAccepted) return Refusal{agreementUncheckedMessage(), ShakeTarget::agreement};
    return std::nullopt;
}

// Applies the password checks in the order of checkSignupForm, so the hint seen while typing
// agrees with the refusal on submitting. The texts have keys of their own, so a translation may
// word the hint and the refusal differently.
std::optional<QString> passwordTypingMessage(const QString &password, const QString &repeat) {
    if (tooShort(password)) {
        return localizedString("LoginViewControllerContrTextchangeToShortPassword",
                               "Password must be at least 6 characters long.");
    }
    if (tooWeak(password)) {
        return localizedString("LoginViewControllerContrTextchangeToEasyPassword",
                               "Password strength must be fair or above. Please add some upper "
                               "and lowercase characters, numbers and special characters.");
    }
    // Reached only with a password that is long and strong enough. While the repeat is still
    // empty, such a password therefore brings up the message about unequal passwords.
    if (password == repeat) return std::nullopt;
    return localizedString("LoginViewControllerContrTextchangePasswordsMustBeEqual",
                           "Both passwords have to be the same.");
}

// Compares the two and nothing else: a repeat equal to a short or weak password gives no message
// here, and two empty fields count as equal. Length and strength are left to passwordTypingMessage
// and checkSignupForm.
std::optional<QString> repeatTypingMessage(const QString &repeat, const QString &password) {
    if (repeat == password) return std::nullopt;
    return localizedString("LoginViewControllerThirdPasswordsHaveToBeEqual",
                           "Both passwords have to be the same.");
}

// Decides in order: no error, then a required migration, then the kind of response error. hasUser
// matters only without an error, so an answer carrying both an error and a user is routed by the
// error.
LoginAnswer loginAnswer(const std::optional<ApiError> &error, bool hasUser) {
    if (!error) return {hasUser ? LoginRoute::userScreen : LoginRoute::nothing, {}, false};
    // Tested before the response error, because an error that asks for migration must lead to the
    // import screen whatever response error it also carries.
    if (error->loginError() == LoginError::qlUserMigrationRequired) {
        return {LoginRoute::userImport, {}, false};
    }
    const QString tryLater = localizedString("LoginViewControllerLoginErrorTryLater",
                                             "Error during login. Please try again later.");
    const auto response = error->responseError();
    // An error without a response error has no kind to switch on, so it gets the general text;
    // reading through the empty optional below would be undefined.
    if (!response) return {LoginRoute::showError, tryLater, false};
    switch (response->kind()) {
        case ResponseError::paymentRequired:
            return {LoginRoute::upgrade, {}, false};
        // Both kinds mean the device limit at login. At sign-up, signupRefusal reads the same
        // forbidden as a name already taken, so the two mappings cannot be merged.
        case ResponseError::forbidden:
        case ResponseError::maximumActivationsReached:
            return {LoginRoute::maximumDevices, {}, false};
        // Reported as wrong login data, without saying whether the name or the password failed. It
        // is the one answer that shakes the fields, since here the input itself is to be
        // corrected.
        case ResponseError::notFound:
            return {LoginRoute::showError,
                    localizedString("LoginViewControllerIncorrectLoginData",
                                    "Incorrect login data. Please check your username/password."),
                    true};
        case ResponseError::httpLibraryMissing:
            return {LoginRoute::showError, httpLibraryMissingMessage(), false};
        // Kinds without a case of their own, including ones added later, end on the login form
        // with the general text.
        default:
            return {LoginRoute::showError, tryLater, false};
    }
}

Refusal signupRefusal(const ApiError &error) {
    // Compares an optional with a value: an error without a response error equals neither kind
    // tested here and falls through to the general text at the end.
    if (error.responseError() == ResponseError(ResponseError::httpLibraryMissing)) {
        return {httpLibraryMissingMessage(), ShakeTarget::errorLabel};
    }
    if (error.responseError() == ResponseError(ResponseError::forbidden)) {
        return {localizedString("LoginViewControllerUsernameAlreadyExist",
                                "The username already exists."),
                ShakeTarget::userName};
    }
    return {localizedString("LoginViewControllerErrorDuringSignup",
                            "Error during signup. Please try again later."),
            ShakeTarget::errorLabel};
}

QString privacyTitle() {
    return localizedString("privacyTitleLabel", "Your privacy is our goal");
}

QString privacyMessage() {
    QString text = localizedString(
        "privacyMessage",
        "Thanks for choosing %@ and making it your trusted ally in the fight for your privacy!  "
        "\n\nWe believe in privacy by design and strictly enforce our NO LOGS policy. This means "
        "we don't collect any details about your online activity, such as browsing and "
        "searches, when using our VPN. That's 100%% your business, not ours.  \n  \nYour "
        "personal data is not necessary to use %@ VPN, therefore we don\u2019t need it at all. "
        "\n  \nWhen you agree and continue to the next step, we only examine a limited amount "
        "of anonymous data. This data cannot be traced back to a real person, but it helps us "
        "scale our infrastructure and troubleshoot any potential issues.  \nWe, the %@ team, "
        "respect your privacy and fight for it!");
    // The text writes a percent sign as "%%", as a format string would, but no formatter runs over
    // it, so the pair is reduced by hand: "100%%" is shown as "100%". Translations must keep both
    // the "%@" and the "%%" notation.
    return withAppName(text).replace(QStringLiteral("%%"), QStringLiteral("%"));
}

QString privacyAgreeTitle() {
    return localizedString("PrivacyViewAgreeButton", "Agree & continue");
}

QString privacyOptOutTitle() {
    return localizedString("privacyActionButtonLabel", "I want to opt-out");
}

// Any mode other than subscriptionExpired gets the "Subscription required" look, so a new mode
// would show that text until it has a branch of its own. Both looks share one image.
UpgradeLook upgradeLook(UpgradeMode mode) {
    const QString image = QStringLiteral("ic_upgrade_plan_expired");
    if (mode == UpgradeMode::subscriptionExpired) {
        return {localizedString("UpgradeViewControllerSubscriptionExpired", "Subscription expired"),
                withAppName(localizedString("UpgradeViewControllerSubscriptionExpiredDesc",
                                            "Your current plan is expired. Please upgrade to "
                                            "continue using %@ VPN.")),
                image, QStringLiteral("subscription expired screen")};
    }
    return {localizedString("UpgradeViewControllerSubscriptionRequired", "Subscription required"),
            withAppName(localizedString("UpgradeViewControllerSubscriptionReqDesc",
                                        "In order to use %@ you'll need a premium subscription! "
                                        "Please upgrade.")),
            image, QStringLiteral("subscription needed screen")};
}

QString upgradeButtonTitle() {
    return localizedString("UpgradeViewControllerUpgradeButton", "Upgrade");
}

QString returnToLoginTitle() {
    return localizedString("UpgradeViewControllerReturnLogin", "Return to login");
}

}  // namespace SignInRules
