#include "platform/secretstore/SecretStore.h"

#include "platform/secretstore/LibsecretSecretStore.h"

namespace {

SecretStore *g_shared = nullptr;

SecretStore &realStore() {
    // Never destroyed: the Secret Service connection may still be in use while the process
    // exits.
    static SecretStore *real = new LibsecretSecretStore();
    return *real;
}

QString statusText(SecretStatus status) {
    switch (status) {
        case SecretStatus::success:
            return QStringLiteral("No error.");
        case SecretStatus::itemNotFound:
            return QStringLiteral("The specified item could not be found in the keyring.");
        case SecretStatus::duplicateItem:
            return QStringLiteral("The specified item already exists in the keyring.");
        case SecretStatus::notAvailable:
            return QStringLiteral("No Secret Service is available.");
        case SecretStatus::noKeyring:
            return QStringLiteral("The Secret Service has no default keyring.");
        case SecretStatus::locked:
            return QStringLiteral("The keyring is locked.");
        case SecretStatus::timedOut:
            return QStringLiteral("The Secret Service did not answer in time.");
        case SecretStatus::invalidReference:
            return QStringLiteral("The keyring item reference is not valid.");
        case SecretStatus::failed:
            break;
    }
    return QStringLiteral("The Secret Service failed.");
}

}  // namespace

SecretOutcome SecretOutcome::failure(SecretStatus status, QString reason) {
    return SecretOutcome{status, std::move(reason)};
}

QString SecretStore::errorMessage(const SecretOutcome &outcome) {
    QString text = statusText(outcome.status);
    if (outcome.reason.isEmpty()) return text;
    text.chop(1);  // the full stop
    return text + QStringLiteral(": ") + outcome.reason;
}

SecretStore &SecretStore::shared() {
    return g_shared ? *g_shared : realStore();
}

void SecretStore::setShared(SecretStore *store) {
    g_shared = store;
}
