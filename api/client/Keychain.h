#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Class-level operations on the generic-password items of the user's keyring (the shared
// SecretStore), found by service and, where an operation takes one, by account. The system
// keeps one such item, the token item: the access token as account, the token secret as
// password. On Linux no program needs the user's leave to read the item, so a write leaves
// its comment empty and clears a "requires user interaction" marker that an older version
// left; what the user may have to do is unlock the keyring, which `isKeyringLocked` tells.
//
// Every operation answers on the calling thread at once, from the store's in-memory copy of
// the keyring (see `whenLoaded`); a failure shows only as an absent result, false or no
// effect, and a failed update is printed to standard output as "Keychain error: " with the
// store's message. A write that the keyring refuses later goes to the store's write-failure
// observer.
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

    // Calls `completion` on the main queue once the keyring's items have been read (true) or
    // the read failed (false). Until then reads give nothing and writes change nothing, so
    // the program restores a saved token only from here.
    static void whenLoaded(std::function<void(bool loaded)> completion);
    // Whether the keyring that keeps the items is locked, as last seen; never waits for it.
    static bool isKeyringLocked();
};
