#pragma once

#include "api/client/ApiError.h"
#include "app/ui/popover/ScreenChoice.h"

#include <QString>
#include <optional>

// The decisions of the sign-in screens, without a widget: what each mode of the login form
// shows, which input is refused with which text, which screen follows each answer of the
// service, and the texts of the consent, upgrade, device-limit and user-import screens.
namespace SignInRules {

// What a refused input shakes; the error label always shakes last.
enum class ShakeTarget { allFields, userName, passwords, errorLabel, agreement };

// The texts and layout of one mode of the login form.
struct LoginFormLook {
    QString title;
    QString question;
    QString userNamePlaceholder;
    QString middlePlaceholder;  // sign-up password; empty in login mode
    QString bottomPlaceholder;
    QString modeToggleTitle;
    QString actionTitle;
    bool middleFieldShown = false;
    bool strengthBarShown = false;
    bool forgotPasswordShown = false;
    int forgotPasswordTopConstant = 0;
};
LoginFormLook loginFormLook(bool signupMode);

QString agreementText();
QString termsLinkText();
QString privacyLinkText();
QString agreementUncheckedMessage();
QString forgotPasswordTitle();

// A refused form: the text for the error label and what shakes.
struct Refusal {
    QString message;
    ShakeTarget shake = ShakeTarget::errorLabel;
    bool operator==(const Refusal &) const = default;
};

// The user name and e-mail lose surrounding blanks; a password is taken as typed.
QString trimmedName(const QString &text);

// Login mode, with the trimmed user name and the password as typed; none when it may go out.
std::optional<Refusal> checkLoginForm(const QString &username, const QString &password,
                                      bool agreementAccepted);
// Sign-up mode: e-mail, password, repeat; the first failing check wins.
std::optional<Refusal> checkSignupForm(const QString &email, const QString &password,
                                       const QString &repeat, bool agreementAccepted);

// The error label while the sign-up password is typed (none: hidden).
std::optional<QString> passwordTypingMessage(const QString &password, const QString &repeat);
// The same while the repeat is typed.
std::optional<QString> repeatTypingMessage(const QString &repeat, const QString &password);

// Where a login answer leads.
enum class LoginRoute {
    userScreen,      // signed in: the user's screen
    nothing,         // no error and no user
    userImport,      // the account must be migrated first
    upgrade,         // payment required
    maximumDevices,  // device limit reached
    showError,       // back on the login form with a text
};
struct LoginAnswer {
    LoginRoute route = LoginRoute::nothing;
    QString message;
    bool shakeAllFields = false;
    bool operator==(const LoginAnswer &) const = default;
};
LoginAnswer loginAnswer(const std::optional<ApiError> &error, bool hasUser);

// The text and shake of a refused sign-up.
Refusal signupRefusal(const ApiError &error);

// The consent screen.
QString privacyTitle();
QString privacyMessage();
QString privacyAgreeTitle();
QString privacyOptOutTitle();

// The upgrade screen per mode.
struct UpgradeLook {
    QString title;
    QString description;
    QString imageName;
    QString conversionPoint;
    bool operator==(const UpgradeLook &) const = default;
};
UpgradeLook upgradeLook(UpgradeMode mode);
QString upgradeButtonTitle();
QString returnToLoginTitle();

}  // namespace SignInRules
