#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Why a secret-store operation did not succeed.
enum class SecretStatus {
    success,
    itemNotFound,      // no item matches
    duplicateItem,     // an item with this service and account exists already
    notAvailable,      // no Secret Service on the session bus, or no session bus at all
    noKeyring,         // the Secret Service has no default keyring to add the item to
    locked,            // the keyring that holds the item is locked
    timedOut,          // the Secret Service did not answer in time
    invalidReference,  // the persistent reference is not one this store hands out
    loading,           // the store is still reading the keyring's items
    failed,            // any other failure of the Secret Service
};

// What an operation came to: success, or a status with the store's own reason.
struct SecretOutcome {
    SecretStatus status = SecretStatus::success;
    // The Secret Service's own message for a failure, when it gave one. Never holds a secret.
    QString reason;

    bool succeeded() const { return status == SecretStatus::success; }
    static SecretOutcome failure(SecretStatus status, QString reason = {});
};

// One generic-password item. The service names what the item is for; service and account
// together identify it.
struct GenericPasswordItem {
    QString service;
    std::optional<QString> account;
    // The name a keyring manager shows for the item.
    QString label;
    std::optional<QString> comment;
    // Present only when the lookup asked for it.
    std::optional<QByteArray> password;
    // Opaque bytes that lead back to this item, kept across updates of the item; set by the
    // store when it finds an item and ignored when an item is added.
    QByteArray persistentReference;

    bool operator==(const GenericPasswordItem &) const = default;
};

// Which items an operation applies to: every item of the service, narrowed to one account
// when given.
struct SecretQuery {
    QString service;
    std::optional<QString> account;
};

// What an update changes; a value left empty stays as it is.
struct SecretChanges {
    std::optional<QString> account;
    std::optional<QByteArray> password;
    std::optional<QString> comment;
};

struct SecretLookup {
    SecretOutcome outcome;
    std::optional<GenericPasswordItem> item;  // set exactly when the outcome succeeded
};

struct SecretPasswordLookup {
    SecretOutcome outcome;
    std::optional<QByteArray> password;  // set exactly when the outcome succeeded
};

// The user's store of generic-password items. Every operation answers on the calling
// thread at once or within a bounded time: an unreachable, silent or locked store is a
// failure of the operation, never a wait for the user or a hang. The system's code takes its
// store from `shared()` (or through its constructor), so tests can use an in-memory one.
class SecretStore {
public:
    using LoadCompletion = std::function<void(const SecretOutcome &outcome)>;
    // Told of a write that the store accepted but could not carry into the keyring later.
    using WriteFailureObserver =
        std::function<void(const QString &service, const SecretOutcome &outcome)>;

    virtual ~SecretStore() = default;

    // The first item that matches; its password only when `withPassword`.
    virtual SecretLookup find(const SecretQuery &query, bool withPassword = false) = 0;
    // Adds a new item with the item's service, account, label, comment and password.
    virtual SecretOutcome add(const GenericPasswordItem &item) = 0;
    // Changes every item that matches; itemNotFound when none does. A reader of the store,
    // in this process or the next, sees each item's old values or its new ones, never a mix.
    virtual SecretOutcome update(const SecretQuery &query, const SecretChanges &changes) = 0;
    // Deletes every item that matches; itemNotFound when none does.
    virtual SecretOutcome remove(const SecretQuery &query) = 0;
    // The password of the item that a persistent reference leads to.
    virtual SecretPasswordLookup password(const QByteArray &persistentReference) = 0;

    // Calls `completion` on the main queue once the store has read the keyring's items, with
    // the read's outcome; at once (still through the main queue) when no read is under way.
    // Until then the operations answer `loading`.
    virtual void whenLoaded(LoadCompletion completion);
    // Whether the keyring that keeps the items can be used now: success, `locked`, or why not.
    virtual SecretOutcome keyringStatus();
    // Stores that write to the keyring later report the writes that failed there; stores
    // that write at once give the failure to the caller and never call the observer.
    virtual void setWriteFailureObserver(WriteFailureObserver observer);

    // The text for a failed outcome, with the store's reason when there is one.
    static QString errorMessage(const SecretOutcome &outcome);

    // The installed store; without one, a store that answers every operation with
    // `notAvailable`.
    static SecretStore &shared();
    // Installs the shared store; null removes it. The caller keeps ownership.
    static void setShared(SecretStore *store);
};
