/*
 * Saves and reads a service's account and password through the shared SecretStore, keeping no copy
 * here. Saving first tries to change the existing item and adds a new one only if that did not
 * work and the store can be reached. Reading looks the item up by service, sometimes by account
 * too, and asks for the secret only where the password is returned. Read failures come back as
 * none and write failures go to the output or the log, so callers do not learn the cause from the
 * return value.
 */
#include "api/client/Keychain.h"

#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/secretstore/SecretStore.h"

#include <QStringDecoder>
#include <iostream>

namespace {

const Log keychainLog("Keychain");

QString label() {
    const QString name = Bundle::name();
    return name.isEmpty() ? QStringLiteral("VPN App") : name;
}

// Malformed bytes give none, so a password never comes back with replacement characters in it.
// Being stateless, the decoder also treats a sequence cut off at the end, such as a lone 0xC3, as
// an error instead of waiting for more input.
std::optional<QString> decodeUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

void printError(const SecretOutcome &outcome) {
    std::cout << "Keychain error: " << SecretStore::errorMessage(outcome).toStdString()
              << std::endl;
}

// The store could not be talked to at all, or has not read the keyring yet: adding an item
// now could only fail the same way, or put a second token item beside the saved one.
bool unreachable(const SecretOutcome &outcome) {
    return outcome.status == SecretStatus::notAvailable ||
           outcome.status == SecretStatus::timedOut || outcome.status == SecretStatus::loading;
}

// The outcome steers setPassword: success ends the save, an unreachable store stops it, and
// anything else leads on to adding an item.
SecretOutcome updateExisting(SecretStore &store, const QString &service, const QString &account,
                             const QString &password) {
    SecretLookup found = store.find({service, std::nullopt});
    if (!found.outcome.succeeded()) {
        // Only an unreachable store is printed. A missing item is normal on the first save, and
        // setPassword deals with it.
        if (unreachable(found.outcome)) printError(found.outcome);
        return found.outcome;
    }
    // The item is found by its current account, so the service keeps one item whose account
    // moves from token to token.
    // One change of the item: the store writes account and password together, so no reader
    // ever sees the new token with the old secret.
    SecretOutcome outcome =
        store.update({service, found.item->account}, {account, password.toUtf8(), QString()});
    if (!outcome.succeeded()) printError(outcome);
    return outcome;
}

}  // namespace

QString Keychain::requiresUserInteractionValue() {
    return QStringLiteral("requires user interaction");
}

// If the service holds (t1, p1), saving (t2, p2) finds the item under t1 and rewrites it as (t2,
// p2). If it holds nothing, the lookup reports itemNotFound and a new item is added.
void Keychain::setPassword(const QString &service, const QString &account,
                           const QString &password) {
    keychainLog.trace();
    SecretStore &store = SecretStore::shared();
    SecretOutcome outcome = updateExisting(store, service, account, password);
    if (outcome.succeeded() || unreachable(outcome)) return;
    // After a failed update the old item may still exist, and adding beside it could leave two
    // items for the service. With itemNotFound there is nothing to remove.
    if (outcome.status != SecretStatus::itemNotFound) deleteItem(service);
    GenericPasswordItem item;
    item.service = service;
    item.account = account;
    item.label = label();
    item.comment = QString();
    item.password = password.toUtf8();
    SecretOutcome added = store.add(item);
    // The failure is only logged. A caller that must know whether the save worked has to read the
    // data back.
    if (!added.succeeded()) {
        keychainLog.warning("The item of " + service +
                            " could not be written: " + SecretStore::errorMessage(added));
    }
}

// Account and password are both required; an item whose password is not valid UTF-8 counts as
// having no login data.
std::optional<Keychain::LoginData> Keychain::getLoginData(const QString &service) {
    keychainLog.trace();
    SecretLookup found = SecretStore::shared().find({service, std::nullopt}, true);
    if (!found.item || !found.item->account || !found.item->password) return std::nullopt;
    auto password = decodeUtf8(*found.item->password);
    if (!password) return std::nullopt;
    return LoginData{*found.item->account, *password};
}

// Performs the full read, secret included. False can also mean that the store failed or the
// password could not be decoded, not just that nothing was saved.
bool Keychain::hasLoginData(const QString &service) {
    return getLoginData(service).has_value();
}

// Gives out a reference to the item instead of the password, so the lookup does not ask for the
// secret. An item without a reference counts as absent.
std::optional<Keychain::TokenData> Keychain::getTokenData(const QString &service) {
    keychainLog.trace();
    SecretLookup found = SecretStore::shared().find({service, std::nullopt});
    if (!found.item || !found.item->account || found.item->persistentReference.isEmpty()) {
        return std::nullopt;
    }
    return TokenData{*found.item->account, found.item->persistentReference};
}

// Both service and account must match. Once setPassword has moved the item to a new account,
// asking with the old one gives none.
std::optional<QByteArray> Keychain::getPasswordReference(const QString &service,
                                                         const QString &account) {
    keychainLog.trace();
    SecretLookup found = SecretStore::shared().find({service, account});
    if (!found.item || found.item->persistentReference.isEmpty()) return std::nullopt;
    return found.item->persistentReference;
}

std::optional<QString> Keychain::getPassword(const QString &service, const QString &account) {
    keychainLog.trace();
    SecretLookup found = SecretStore::shared().find({service, account}, true);
    if (!found.item || !found.item->password) return std::nullopt;
    return decodeUtf8(*found.item->password);
}

// The outcome is dropped, so removing an item that does not exist passes silently.
void Keychain::deleteItem(const QString &service) {
    keychainLog.trace();
    SecretStore::shared().remove({service, std::nullopt});
}

// The mark is kept as an exact text in the item's comment field. A failed lookup gives false, the
// same as an unmarked item.
bool Keychain::requiresUserInteraction(const QString &service) {
    keychainLog.trace();
    SecretLookup found = SecretStore::shared().find({service, std::nullopt});
    return found.item && found.item->comment == requiresUserInteractionValue();
}

void Keychain::resetRequiresUserInteraction(const QString &service) {
    keychainLog.trace();
    SecretStore &store = SecretStore::shared();
    // Leaves early when there is no item to reset, so that case is not printed as an error.
    if (!store.find({service, std::nullopt}).outcome.succeeded()) return;
    SecretOutcome outcome =
        store.update({service, std::nullopt}, {std::nullopt, std::nullopt, QString()});
    if (!outcome.succeeded()) printError(outcome);
}

// Reduces the outcome to a yes or no, so the completion learns that loading failed but not why.
void Keychain::whenLoaded(std::function<void(bool loaded)> completion) {
    SecretStore::shared().whenLoaded(
        [completion = std::move(completion)](const SecretOutcome &outcome) {
            completion(outcome.succeeded());
        });
}

// True for the locked status alone. An unavailable or still loading store gives false as well, so
// false does not mean that items can be read.
bool Keychain::isKeyringLocked() {
    return SecretStore::shared().keyringStatus().status == SecretStatus::locked;
}
