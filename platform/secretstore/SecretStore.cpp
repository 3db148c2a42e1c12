#include "platform/secretstore/SecretStore.h"

#include "platform/runtime/MainQueue.h"

namespace {

// Not owned: whoever installs a store keeps it alive while it is installed.
SecretStore *g_sharedSecretStore = nullptr;

// What a program or test that installed no store meets: a clear failure, never a crash.
class UnavailableSecretStore final : public SecretStore {
public:
    SecretLookup find(const SecretQuery &, bool) override { return {unavailable(), std::nullopt}; }
    SecretOutcome add(const GenericPasswordItem &) override { return unavailable(); }
    SecretOutcome update(const SecretQuery &, const SecretChanges &) override {
        return unavailable();
    }
    SecretOutcome remove(const SecretQuery &) override { return unavailable(); }
    SecretPasswordLookup password(const QByteArray &) override {
        return {unavailable(), std::nullopt};
    }
    // Overrides the base version so that a waiting caller hears `notAvailable`, the same answer as
    // from the other operations.
    void whenLoaded(LoadCompletion completion) override {
        MainQueue::async([completion = std::move(completion)] { completion(unavailable()); });
    }
    SecretOutcome keyringStatus() override { return unavailable(); }

private:
    static SecretOutcome unavailable() {
        return SecretOutcome::failure(SecretStatus::notAvailable,
                                      QStringLiteral("no secret store is installed"));
    }
};

// Every text must end in a full stop, since `errorMessage` cuts the last character before it adds
// a reason. `failed` leaves the switch for the general text at the end.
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
        case SecretStatus::loading:
            return QStringLiteral("The keyring is still being read.");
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
    // `notAvailable` with the reason "no secret store is installed" gives "No Secret Service is
    // available: no secret store is installed", ending as the reason ends.
    text.chop(1);  // the full stop
    return text + QStringLiteral(": ") + outcome.reason;
}

// Goes through the main queue even though there is nothing to wait for, so callers meet the same
// order of events as with a store that loads.
void SecretStore::whenLoaded(LoadCompletion completion) {
    MainQueue::async([completion = std::move(completion)] { completion(SecretOutcome{}); });
}

SecretOutcome SecretStore::keyringStatus() {
    return {};
}

// The observer is dropped; a store whose writes can fail after the call has returned must override
// this.
void SecretStore::setWriteFailureObserver(WriteFailureObserver) {}

SecretStore &SecretStore::shared() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static UnavailableSecretStore unavailable;
    return g_sharedSecretStore ? *g_sharedSecretStore : unavailable;
}

void SecretStore::setShared(SecretStore *store) {
    g_sharedSecretStore = store;
}
