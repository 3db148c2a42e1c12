#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Class-level operations on the generic-password items of the user's keyring (the shared
// SecretStore), found by service and, where an operation takes one, by account. The system
// keeps one such item, the token item: the access token as account, the token secret as
// password. Every write marks the item with `requiresUserInteractionValue()` in its comment
// until `resetRequiresUserInteraction` clears it.
//
// Every operation answers on the calling thread within the store's time-out; a failure
// shows only as an absent result, false or no effect, and a failed update is printed to
// standard output as "Keychain error: " with the store's message.
class Keychain final {
public:
    struct LoginData {
        QString username;
        QString password;
        bool operator==(const LoginData &) const = default;
    };

    struct TokenData {
        QString username;
        // Leads back to the item; the tunnel hands it on as the VPN password's reference.
        QByteArray passwordReference;
        bool operator==(const TokenData &) const = default;
    };

    Keychain() = default;

    // "requires user interaction"
    static QString requiresUserInteractionValue();

    // Updates the service's item in place (account, password and marker) or adds it.
    static void setPassword(const QString &service, const QString &account,
                            const QString &password);
    static std::optional<LoginData> getLoginData(const QString &service);
    static bool hasLoginData(const QString &service);
    static std::optional<TokenData> getTokenData(const QString &service);
    static std::optional<QByteArray> getPasswordReference(const QString &service,
                                                          const QString &account);
    static std::optional<QString> getPassword(const QString &service, const QString &account);
    // Deletes every item of the service.
    static void deleteItem(const QString &service);
    static bool requiresUserInteraction(const QString &service);
    static void resetRequiresUserInteraction(const QString &service);
};
