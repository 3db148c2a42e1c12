#pragma once

#include <QObject>
#include <QString>

struct User;

// What the popover's screens report: each says what happened, and the container alone decides
// which screen follows. One per container, living as long as it does, so an answer that comes
// back after its screen was replaced (a login finishes behind the busy screen) still arrives.
class ScreenEvents final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // The answers of a login.
    void loggedIn(const User &user);
    void paymentRequired();
    void deviceLimitReached(const QString &username, const QString &password);
    void importNeeded(const QString &username, const QString &password);
    // The user chose, on the device-limit screen, to sign in again and drop the other devices.
    void devicesResetChosen(const QString &username, const QString &password);
    // The user read the import notice: the login is repeated with the import flag.
    void importAcknowledged(const QString &username, const QString &password);
    // The consent step is done, whatever the user answered.
    void consentGiven();
    // The VPN profile is in the system's VPN service now.
    void profileInstalled();
    // The token item in the keyring may be read now.
    void keychainAccessAllowed();
    // The kill switch's block was lifted by a disconnect.
    void disconnectedForKillswitch();
};
