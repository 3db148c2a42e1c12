#pragma once

#include "api/client/UserField.h"
#include "api/model/User.h"

#include <QString>
#include <QTimeZone>
#include <optional>

// --- account tab --------------------------------------------------------------------------

// The password row's value: the password itself is never shown.
QString maskedPasswordText();

// The active devices against the plan's limit: "3 / 5", the count alone from a limit of 99
// on, "unknown / 5" when the service gave no count.
QString activeDevicesText(const std::optional<qint64> &activatedDevices, qint64 maxDevices);

// What the Account tab shows; without a user only the error view.
struct AccountLook {
    bool showsUserData = false;
    QString username;
    QString password;
    QString email;
    QString planName;
    // "Expires on" for a cancelled subscription, else "Renews on".
    bool showsExpiresCaption = false;
    QString dateText;
    QString activeDevices;

    bool operator==(const AccountLook &) const = default;
};
AccountLook accountLook(const std::optional<User> &user, const QString &localeIdentifier,
                        const QTimeZone &zone);

// --- change sheets ------------------------------------------------------------------------

// Blank: nothing but white space and line breaks. The value compared and sent is always the
// text as typed.
bool isBlankField(const QString &text);

// The first check of the password sheet that fails, in the order current, new, retyped, equal;
// none when the change may be sent.
std::optional<QString> passwordChangeError(const QString &current, const QString &newPassword,
                                           const QString &retyped);
std::optional<QString> usernameChangeError(const QString &username);
std::optional<QString> emailChangeError(const QString &email);

// The sheet's message when the service refuses the change or cannot be reached.
QString changeFailedMessage(UserField field);
// The e-mail sheet's half success: the address changed, the user name did not.
QString emailChangedUsernameNotMessage();
