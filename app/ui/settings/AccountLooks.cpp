/*
 * Turns a user record into the finished texts of the account tab and judges what was typed into
 * the change sheets, without touching a widget or keeping state. accountLook gathers the tab's
 * values and leans on the password and device helpers for two of them. The input checks share one
 * idea of blank and return either the message to show or nothing, so a caller tests the result and
 * stops on a message. The texts for changes that failed at the service are chosen here as well.
 */
#include "app/ui/settings/AccountLooks.h"

#include "app/core/support/LocalizedString.h"
#include "platform/bundle/DateText.h"

QString maskedPasswordText() {
    // The length is fixed at eight bullets, so the text gives away nothing about the real
    // password, not even how long it is.
    return QString(8, QChar(0x2022));
}

QString activeDevicesText(const std::optional<qint64> &activatedDevices, qint64 maxDevices) {
    const QString limit = QString::number(maxDevices);
    // The missing count is handled before the limit of 99 is looked at, so an unknown count keeps
    // its limit even on a large plan: no count with 120 gives "unknown / 120", while 3 with 120
    // gives "3".
    if (!activatedDevices) {
        return localizedString("AccountSettingsViewControllerUnknown", "unknown") + " / " + limit;
    }
    // From 99 on the plan counts as unlimited.
    if (maxDevices >= 99) return QString::number(*activatedDevices);
    return QString::number(*activatedDevices) + " / " + limit;
}

AccountLook accountLook(const std::optional<User> &user, const QString &localeIdentifier,
                        const QTimeZone &zone) {
    AccountLook look;
    // The untouched look has showsUserData false, which is what makes the tab show its error view.
    if (!user) return look;
    const Subscription &subscription = user->subscription;
    const Product &product = subscription.product;
    look.showsUserData = true;
    look.username = user->username;
    look.password = maskedPasswordText();
    look.email = user->email.value_or(QString());
    look.planName = product.displayName ? product.displayName->defaultName : QString();
    look.showsExpiresCaption = subscription.isCanceled();
    // Without an end date dateText stays empty, while the caption choice above still holds.
    if (subscription.ends) {
        look.dateText = longDateShortTimeText(*subscription.ends, localeIdentifier, zone);
    }
    look.activeDevices = activeDevicesText(user->activatedDevices, product.plan.maxDevices);
    return look;
}

bool isBlankField(const QString &text) {
    return text.trimmed().isEmpty();
}

std::optional<QString> passwordChangeError(const QString &current, const QString &newPassword,
                                           const QString &retyped) {
    if (isBlankField(current)) {
        return localizedString("ChangePasswordViewControllerSaveActionMessage",
                               "Current password cannot be blank.");
    }
    // Blankness is tested before equality because two empty fields are equal and would otherwise
    // pass. A blank retyped field gets this message too, not the one about differing passwords.
    if (isBlankField(newPassword) || isBlankField(retyped)) {
        return localizedString("ChangePasswordViewControllerNewPasswordMessage",
                               "New password cannot be blank.");
    }
    // The comparison is exact, so "abc" and "abc " differ although trimming would make them the
    // same.
    if (newPassword != retyped) {
        return localizedString("ChangePasswordViewControllerNewPasswordNeedSame",
                               "New passwords have to be the same");
    }
    return std::nullopt;
}

std::optional<QString> usernameChangeError(const QString &username) {
    if (!isBlankField(username)) return std::nullopt;
    return localizedString("ChangeUsernameViewControllerCannotBeBlank",
                           "New username cannot be blank.");
}

std::optional<QString> emailChangeError(const QString &email) {
    if (!isBlankField(email)) return std::nullopt;
    return localizedString("ChangeEmailViewControllerEmailTextFieldMessage",
                           "New email cannot be blank.");
}

QString changeFailedMessage(UserField field) {
    switch (field) {
        case UserField::password:
            return localizedString("ChangePasswordViewControllerCouldNotChange",
                                   "Could not change the password. Please try again later.");
        case UserField::username:
            return localizedString("ChangeUsernameViewControllerCouldNotChange",
                                   "Could not change username. Please try again later.");
        case UserField::email:
            return localizedString("ChangeEmailViewControllerAppDelegateMessage",
                                   "Could not change email. Please try again later.");
    }
    // Reached only by a value outside the three cases; the caller then gets an empty text.
    return {};
}

QString emailChangedUsernameNotMessage() {
    return localizedString("ChangeEmailViewControllerUsernameNotChanged",
                           "Your e-mail address was changed, but your username was not. Please "
                           "try again later.");
}
