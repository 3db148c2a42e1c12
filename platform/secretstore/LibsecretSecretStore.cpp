// GIO's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "platform/secretstore/LibsecretSecretStore.h"

#include "platform/log/Log.h"
#include "platform/runtime/Uuid.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const Log libsecretSecretStoreLog("LibsecretSecretStore");

// The schema name and these attribute names are stored with each item and matched as text by every
// search, so renaming one leaves the items already in a keyring unfound.
constexpr char kSchemaName[] = "com.marrowvanesrl.quorlin.GenericPassword";
constexpr char kServiceKey[] = "service";
constexpr char kAccountKey[] = "account";
constexpr char kCommentKey[] = "comment";
constexpr char kReferenceKey[] = "reference";
// Which write of the item of a reference this is: a change writes the whole item anew with
// the next revision and then removes the older ones, so a reader that takes the highest
// revision of each reference sees the old values or the new, never a mix.
constexpr char kRevisionKey[] = "revision";
// How long a cancelled call may take to let go before the operation stops waiting for it.
constexpr std::chrono::milliseconds kCancelGrace{250};

// Built on first use and never released, so the pointer stays valid for the whole process. The
// closing null ends the variable argument list of name and type pairs; without it the call would
// read on past the arguments.
const SecretSchema *schema() {
    static const SecretSchema *instance = secret_schema_new(
        kSchemaName, SECRET_SCHEMA_NONE, kServiceKey, SECRET_SCHEMA_ATTRIBUTE_STRING, kAccountKey,
        SECRET_SCHEMA_ATTRIBUTE_STRING, kCommentKey, SECRET_SCHEMA_ATTRIBUTE_STRING, kReferenceKey,
        SECRET_SCHEMA_ATTRIBUTE_STRING, kRevisionKey, SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return instance;
}

// Each of these deleters gives back one reference or allocation. The smart pointers built on them
// take over what libsecret hands out with ownership, and a null one runs no deleter.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// One context for every store and the whole process: libsecret keeps its proxy of the
// Secret Service between operations, and the proxy's signals go to the context that was
// current when it was made.
struct PrivateLoop {
    // The mutex lets one operation at a time push and iterate the context, since a GLib main
    // context can be owned by only one thread at once.
    GMainContext *context = g_main_context_new();
    std::mutex mutex;
};

// Allocated once and never deleted, so an operation that runs while static objects are being
// destroyed still finds a live mutex and context.
PrivateLoop &privateLoop() {
    static PrivateLoop *instance = new PrivateLoop();
    return *instance;
}

// One store operation. The private context is the thread's default context while it lasts,
// so libsecret's callbacks arrive there; a deadline cancels whatever still waits for the
// Secret Service, and a call that does not let go after that is left behind.
class Exchange final {
public:
    // Members are initialized in the order they are declared, so the mutex is held before the
    // context is touched. The deadline starts after that: waiting for another operation does not
    // use up the timeout. The mutex is not recursive, so a thread must never make a second
    // Exchange while it holds one.
    explicit Exchange(std::chrono::milliseconds timeout)
        : m_lock(privateLoop().mutex),
          m_context(privateLoop().context),
          m_cancellable(g_cancellable_new()) {
        // The push has to come before the first libsecret call, because an asynchronous call
        // delivers its callback to the context that is the thread's default when it starts.
        g_main_context_push_thread_default(m_context);
        m_deadline = addTimeout(timeout, &Exchange::onDeadline);
    }

    // The timeout callbacks hold a pointer to this object while the context outlives it, so both
    // sources are destroyed first. A source that has already fired still needs its unref, as the
    // reference from its creation is kept here. The mutex is released last, after this body, when
    // the members are destroyed.
    ~Exchange() {
        for (GSource *source : {m_deadline, m_grace}) {
            if (!source) continue;
            g_source_destroy(source);
            g_source_unref(source);
        }
        g_main_context_pop_thread_default(m_context);
        g_object_unref(m_cancellable);
    }

    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }
    bool expired() const { return m_expired; }

    // Starts one asynchronous call through `start(callback, data)` and waits for its result.
    // Null when the deadline had passed before, or the call never let go after it.
    template <typename Start>
    Ref<GAsyncResult> await(Start start) {
        // One deadline covers all calls of an operation: once it has passed, the remaining steps
        // end here without being started.
        if (m_expired) return nullptr;
        // On the heap, because the callback may come after this function has returned and must
        // still find its data.
        auto *pending = new Pending();
        start(&Pending::done, pending);
        // The result is tested before the abandoned flag, so an answer that arrives together with
        // the end of the grace time still counts. Each blocking iteration ends when a source is
        // dispatched, and the two timeout sources guarantee that one eventually is.
        while (!pending->result) {
            if (m_abandoned) {
                pending->abandoned = true;  // the callback frees it, if it ever comes
                return nullptr;
            }
            g_main_context_iteration(m_context, TRUE);
        }
        // Takes over the reference that the callback added, so the result outlives the deletion of
        // its holder.
        Ref<GAsyncResult> result(pending->result);
        delete pending;
        return result;
    }

private:
    struct Pending {
        GAsyncResult *result = nullptr;
        bool abandoned = false;

        // Runs from an iteration of the private context. For an abandoned call that can be during
        // a later operation, since the context is shared; then nobody waits any more and the
        // holder is the only thing left to free.
        static void done(GObject *, GAsyncResult *result, gpointer data) {
            auto *pending = static_cast<Pending *>(data);
            if (pending->abandoned) {
                delete pending;
                return;
            }
            // GLib lends the result for the length of the callback only, so a reference is needed
            // to keep it for the waiting loop.
            pending->result = G_ASYNC_RESULT(g_object_ref(result));
        }
    };

    // The returned source carries a reference for the caller beside the one the context takes on
    // attaching; the destructor gives it back.
    GSource *addTimeout(std::chrono::milliseconds after, GSourceFunc function) {
        GSource *source = g_timeout_source_new(static_cast<guint>(after.count()));
        g_source_set_callback(source, function, this, nullptr);
        g_source_attach(source, m_context);
        return source;
    }

    // Cancelling makes a cooperative call finish through its usual callback with an error, so the
    // loop in await goes on until then. The second timer covers a call that does not react: with a
    // timeout of 5000 ms, await gives up about 5250 ms after the exchange began.
    static gboolean onDeadline(gpointer data) {
        auto *self = static_cast<Exchange *>(data);
        self->m_expired = true;
        g_cancellable_cancel(self->m_cancellable);
        self->m_grace = self->addTimeout(kCancelGrace, &Exchange::onGraceOver);
        return G_SOURCE_REMOVE;
    }

    static gboolean onGraceOver(gpointer data) {
        static_cast<Exchange *>(data)->m_abandoned = true;
        return G_SOURCE_REMOVE;
    }

    // Declared first so that it is locked before the other members are set up and unlocked after
    // they are gone.
    std::lock_guard<std::mutex> m_lock;
    GMainContext *m_context;
    GCancellable *m_cancellable;
    GSource *m_deadline = nullptr;
    GSource *m_grace = nullptr;
    bool m_expired = false;
    bool m_abandoned = false;
};

// Works on a copy, because stripping the D-Bus error name from the front of the message changes
// the error in place. No error gives an empty text.
QString reasonOf(const GError *error) {
    if (!error) return {};
    Error copy(g_error_copy(error));
    g_dbus_error_strip_remote_error(copy.get());
    return QString::fromUtf8(copy->message);
}

// Maps a failed call; `fallback` is the status of a failure that says nothing more precise.
SecretOutcome failureOf(const Exchange &exchange, const GError *error, SecretStatus fallback) {
    // A null error is what callers pass when await returned nothing. After the deadline every
    // error counts as a timeout, whatever its domain, because the cancelling may have caused it.
    if (!error || exchange.expired() || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return SecretOutcome::failure(SecretStatus::timedOut);
    }
    SecretStatus status = fallback;
    // Error codes are only unique within their domain, so the domain is compared before the code;
    // a code not listed keeps the fallback.
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED) status = SecretStatus::locked;
        if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) status = SecretStatus::itemNotFound;
    } else if (error->domain == G_DBUS_ERROR) {
        // The first group means that the bus cannot be reached or that no secret service runs or
        // can be started on it; the second that a service was asked but did not answer in time.
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_BAD_ADDRESS:
            case G_DBUS_ERROR_FILE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_FAILED:
                status = SecretStatus::notAvailable;
                break;
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
                status = SecretStatus::timedOut;
                break;
            default:
                break;
        }
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
        // A connection that closed during the call is reported like an absent service, not with
        // the caller's fallback.
        status = SecretStatus::notAvailable;
    }
    return SecretOutcome::failure(status, reasonOf(error));
}

SecretOutcome failureOf(const Exchange &exchange, const Error &error, SecretStatus fallback) {
    return failureOf(exchange, error.get(), fallback);
}

// D-Bus strings end at a NUL: a value with one would match another item.
bool insert(GHashTable *table, const char *key, const QString &value) {
    // False leaves the table as it was, and the caller must then give up the operation.
    if (value.contains(QChar(0))) return false;
    // Key and value are copied because the table frees both with g_free; a string constant put in
    // directly would be freed too.
    g_hash_table_insert(table, g_strdup(key), g_strdup(value.toUtf8().constData()));
    return true;
}

Attributes newAttributes() {
    return Attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

// An absent attribute gives nullopt and an empty one an empty string, which keeps an item without
// an account apart from one whose account is empty. The text is copied, so it outlives the table.
std::optional<QString> attribute(GHashTable *attributes, const char *key) {
    const auto *value = static_cast<const char *>(g_hash_table_lookup(attributes, key));
    if (!value) return std::nullopt;
    return QString::fromUtf8(value);
}

struct Connection {
    Ref<SecretService> service;
    SecretOutcome outcome;
};

// Each operation begins here, and a null service means that the outcome holds the reason. Callers
// declare the connection after the exchange, so its reference is dropped while the private context
// is still pushed and the mutex held.
Connection connect(Exchange &exchange) {
    auto result = exchange.await([&](GAsyncReadyCallback callback, gpointer data) {
        secret_service_get(SECRET_SERVICE_NONE, exchange.cancellable(), callback, data);
    });
    if (!result) return {nullptr, failureOf(exchange, nullptr, SecretStatus::timedOut)};
    GError *raw = nullptr;
    Ref<SecretService> service(secret_service_get_finish(result.get(), &raw));
    Error error(raw);
    if (!service) return {nullptr, failureOf(exchange, error, SecretStatus::notAvailable)};
    // GLib ends the whole process when its shared session-bus connection closes; losing the
    // keyring must not take the VPN client down with it.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())),
                                        FALSE);
    return {std::move(service), {}};
}

struct Search {
    std::vector<Ref<SecretItem>> items;
    SecretOutcome outcome;

    bool anyLocked() const {
        for (const auto &item : items) {
            if (secret_item_get_locked(item.get())) return true;
        }
        return false;
    }
};

// Items of our schema with these attributes, locked ones included; never asks to unlock.
Search search(Exchange &exchange, SecretService *service, GHashTable *attributes,
              bool loadSecrets) {
    // Without the ALL flag libsecret returns only the first match, and the superseded writes would
    // go unseen. Secrets are loaded just for callers that read them; an item found without this
    // flag has no secret to hand out.
    int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    auto result = exchange.await([&](GAsyncReadyCallback callback, gpointer data) {
        secret_service_search(service, schema(), attributes, static_cast<SecretSearchFlags>(flags),
                              exchange.cancellable(), callback, data);
    });
    if (!result) return {{}, failureOf(exchange, nullptr, SecretStatus::timedOut)};
    GError *raw = nullptr;
    GList *list = secret_service_search_finish(service, result.get(), &raw);
    Error error(raw);
    if (error) return {{}, failureOf(exchange, error, SecretStatus::failed)};
    Search found;
    // Each element comes with its own reference, which moves into the vector. Freeing the list
    // afterwards therefore releases only its nodes.
    for (GList *node = list; node; node = node->next) {
        found.items.emplace_back(SECRET_ITEM(node->data));
    }
    g_list_free(list);
    // An empty result is an outcome of its own, so a search that succeeded holds at least one
    // item. Callers for which nothing found is fine must test for this status.
    if (found.items.empty()) found.outcome = SecretOutcome::failure(SecretStatus::itemNotFound);
    return found;
}

// Find, update and remove call this only to reject texts that cannot be attributes, before they
// contact the keyring. The table itself is not used for their searches, which go by service alone.
std::optional<Attributes> queryAttributes(const SecretQuery &query) {
    Attributes attributes = newAttributes();
    if (!insert(attributes.get(), kServiceKey, query.service)) return std::nullopt;
    if (query.account && !insert(attributes.get(), kAccountKey, *query.account)) {
        return std::nullopt;
    }
    return attributes;
}

SecretOutcome invalidText() {
    return SecretOutcome::failure(SecretStatus::failed,
                                  QStringLiteral("an attribute holds a NUL character"));
}

// The length comes from the value and not from a terminator, so a password may hold NUL bytes. The
// bytes are copied and stay usable after the value is released.
QByteArray bytesOf(SecretValue *value) {
    gsize length = 0;
    const gchar *data = secret_value_get(value, &length);
    return QByteArray(data, static_cast<qsizetype>(length));
}

// Gives nullopt only when the password was asked for and the item carries no loaded secret, so the
// search before it must have loaded secrets. A missing account or comment stays unset, while a
// missing service or reference becomes empty.
std::optional<GenericPasswordItem> itemOf(SecretItem *item, bool withPassword) {
    Attributes attributes(secret_item_get_attributes(item));
    GenericPasswordItem result;
    result.service = attribute(attributes.get(), kServiceKey).value_or(QString());
    result.account = attribute(attributes.get(), kAccountKey);
    result.comment = attribute(attributes.get(), kCommentKey);
    result.persistentReference =
        attribute(attributes.get(), kReferenceKey).value_or(QString()).toUtf8();
    // The getter returns a newly allocated string, which is freed once its text has been copied.
    gchar *label = secret_item_get_label(item);
    result.label = QString::fromUtf8(label ? label : "");
    g_free(label);
    if (withPassword) {
        Value value(secret_item_get_secret(item));
        if (!value) return std::nullopt;
        result.password = bytesOf(value.get());
    }
    return result;
}

// Passes the length explicitly, so the secret is stored whole even when it has a NUL in the
// middle.
Value valueOf(const QByteArray &bytes) {
    return Value(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
}

// Every item of a search, or the reason why not all of them can be changed.
SecretOutcome requireUnlocked(const Search &found) {
    if (!found.outcome.succeeded()) return found.outcome;
    // Checked before the first deletion, so a locked item stops the operation while the keyring is
    // still unchanged.
    if (found.anyLocked()) return SecretOutcome::failure(SecretStatus::locked);
    return {};
}

SecretOutcome deleteItem(Exchange &exchange, SecretItem *item) {
    auto result = exchange.await([&](GAsyncReadyCallback callback, gpointer data) {
        secret_item_delete(item, exchange.cancellable(), callback, data);
    });
    if (!result) return failureOf(exchange, nullptr, SecretStatus::timedOut);
    GError *raw = nullptr;
    bool done = secret_item_delete_finish(item, result.get(), &raw);
    Error error(raw);
    return done ? SecretOutcome{} : failureOf(exchange, error, SecretStatus::failed);
}

struct DefaultCollection {
    Ref<SecretCollection> collection;
    SecretOutcome outcome;
};

// Looks up the collection that new items go to. A caller gets either an unlocked collection or an
// outcome that says why there is none.
DefaultCollection defaultCollection(Exchange &exchange, SecretService *service) {
    auto result = exchange.await([&](GAsyncReadyCallback callback, gpointer data) {
        secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                    exchange.cancellable(), callback, data);
    });
    if (!result) return {nullptr, failureOf(exchange, nullptr, SecretStatus::timedOut)};
    GError *raw = nullptr;
    Ref<SecretCollection> collection(secret_collection_for_alias_finish(result.get(), &raw));
    Error error(raw);
    // The error has to be tested first: a null collection comes both with a failed call and with a
    // successful one that found no collection behind the default alias, and only the latter means
    // that there is no keyring.
    if (error) return {nullptr, failureOf(exchange, error, SecretStatus::failed)};
    if (!collection) return {nullptr, SecretOutcome::failure(SecretStatus::noKeyring)};
    if (secret_collection_get_locked(collection.get())) {
        return {nullptr, SecretOutcome::failure(SecretStatus::locked)};
    }
    return {std::move(collection), {}};
}

QByteArray referenceOf(SecretItem *item) {
    Attributes attributes(secret_item_get_attributes(item));
    return attribute(attributes.get(), kReferenceKey).value_or(QString()).toUtf8();
}

// A missing revision or one that is not a number reads as 0, which is below the 1 that a newly
// added item gets.
qulonglong revisionOf(SecretItem *item) {
    Attributes attributes(secret_item_get_attributes(item));
    // Items written before revisions existed count as the oldest.
    return attribute(attributes.get(), kRevisionKey).value_or(QString()).toULongLong();
}

// The newest item of each reference, in the order of the search; the older ones go to
// `superseded` when given.
std::vector<SecretItem *> newestOfEach(const Search &found,
                                       std::vector<SecretItem *> *superseded = nullptr) {
    // The returned pointers are borrowed from the search result, which must outlive them. Take one
    // reference with revisions 1, 3 and 2 in that order: 1 is kept first, 3 takes its place and 1
    // is superseded, then 2 is superseded at once.
    std::vector<SecretItem *> newest;
    for (const auto &held : found.items) {
        SecretItem *item = held.get();
        const QByteArray reference = referenceOf(item);
        auto same = std::find_if(newest.begin(), newest.end(), [&](SecretItem *other) {
            return referenceOf(other) == reference;
        });
        if (same == newest.end()) {
            newest.push_back(item);
            continue;
        }
        SecretItem *older = item;
        // After the swap the kept slot holds the newer item and the variable the displaced one.
        // With equal revisions the item found first stays.
        if (revisionOf(item) > revisionOf(*same)) std::swap(older, *same);
        if (superseded) superseded->push_back(older);
    }
    return newest;
}

// Must be applied after the newest writes have been picked. If an interrupted change of account
// left revision 1 with the old name and revision 2 with the new one, filtering first would bring
// the outdated revision 1 back for the old name.
std::vector<SecretItem *> withAccount(std::vector<SecretItem *> items,
                                      const std::optional<QString> &account) {
    if (!account) return items;
    std::erase_if(items, [&](SecretItem *item) {
        Attributes attributes(secret_item_get_attributes(item));
        // Compares optionals, so an item without an account does not match a given account, not
        // even an empty one.
        return attribute(attributes.get(), kAccountKey) != account;
    });
    return items;
}

bool anyLocked(const std::vector<SecretItem *> &items) {
    return std::any_of(items.begin(), items.end(),
                       [](SecretItem *item) { return secret_item_get_locked(item); });
}

Search searchByReference(Exchange &exchange, SecretService *service, const QByteArray &reference,
                         bool loadSecrets) {
    Attributes attributes = newAttributes();
    // The result needs no check: the reference is either a well-formed UUID text or was read from
    // an attribute, and neither can hold a NUL.
    insert(attributes.get(), kReferenceKey, QString::fromUtf8(reference));
    return search(exchange, service, attributes.get(), loadSecrets);
}

// Leaves the account out of the search on purpose, so that all writes of an item are seen together
// even when they differ in account. The name has been checked for NUL characters by the callers.
Search searchByService(Exchange &exchange, SecretService *service, const QString &name,
                       bool loadSecrets) {
    Attributes attributes = newAttributes();
    insert(attributes.get(), kServiceKey, name);
    return search(exchange, service, attributes.get(), loadSecrets);
}

// Covers the caller's texts that become attributes. The password is not among them, since it
// travels with its length.
bool validTexts(const GenericPasswordItem &item) {
    auto valid = [](const QString &text) { return !text.contains(QChar(0)); };
    return valid(item.service) && (!item.account || valid(*item.account)) &&
           (!item.comment || valid(*item.comment));
}

// Adds an item and never replaces one; choosing a revision above those already held is up to the
// caller. Until the create call nothing is written, so bad text or a missing or locked default
// collection leaves the keyring as it was.
SecretOutcome createItem(Exchange &exchange, SecretService *service,
                         const GenericPasswordItem &item, qulonglong revision) {
    Attributes attributes = newAttributes();
    if (!insert(attributes.get(), kServiceKey, item.service) ||
        (item.account && !insert(attributes.get(), kAccountKey, *item.account)) ||
        (item.comment && !insert(attributes.get(), kCommentKey, *item.comment))) {
        return invalidText();
    }
    insert(attributes.get(), kReferenceKey, QString::fromUtf8(item.persistentReference));
    insert(attributes.get(), kRevisionKey, QString::number(revision));
    DefaultCollection target = defaultCollection(exchange, service);
    if (!target.collection) return target.outcome;
    // An item without a password is stored with an empty secret.
    Value value = valueOf(item.password.value_or(QByteArray()));
    const QByteArray label = item.label.toUtf8();
    auto result = exchange.await([&](GAsyncReadyCallback callback, gpointer data) {
        secret_item_create(target.collection.get(), schema(), attributes.get(), label.constData(),
                           value.get(), SECRET_ITEM_CREATE_NONE, exchange.cancellable(), callback,
                           data);
    });
    if (!result) return failureOf(exchange, nullptr, SecretStatus::timedOut);
    GError *raw = nullptr;
    Ref<SecretItem> created(secret_item_create_finish(result.get(), &raw));
    Error error(raw);
    if (!created) return failureOf(exchange, error, SecretStatus::failed);
    return {};
}

// Older writes that a newer one superseded; they only linger when something stopped a write
// between its two steps. Removing them is tidying up, so a failure only goes to the log.
void removeSuperseded(Exchange &exchange, const std::vector<SecretItem *> &superseded) {
    for (SecretItem *item : superseded) {
        // A locked item cannot be deleted without unlocking it, so it is left in place; the higher
        // revision still wins when reading.
        if (secret_item_get_locked(item)) continue;
        auto outcome = deleteItem(exchange, item);
        if (!outcome.succeeded()) {
            libsecretSecretStoreLog.warning(QStringLiteral("an older keyring item stays behind: ") +
                                            SecretStore::errorMessage(outcome));
            // The first failure ends the tidying. What remains is picked up by a later load or by
            // the next write of the same reference.
            return;
        }
    }
}

// Hands the outcome through unchanged, so it can wrap a return value. An item that was not found
// is an ordinary answer and is not logged.
SecretOutcome logged(const char *operation, SecretOutcome outcome) {
    if (!outcome.succeeded() && outcome.status != SecretStatus::itemNotFound) {
        libsecretSecretStoreLog.debug(
            QStringLiteral("%1 failed: %2")
                .arg(QLatin1String(operation), SecretStore::errorMessage(outcome)));
    }
    return outcome;
}

SecretOutcome invalidReference() {
    return SecretOutcome::failure(SecretStatus::invalidReference);
}

// Keyring attributes are compared as exact text, so only the canonical spelling is accepted: a
// UUID in lower case or in braces parses but does not come back the same from the round trip.
bool wellFormed(const QByteArray &reference) {
    auto uuid = uuidFromText(QString::fromUtf8(reference));
    return uuid && uuidText(*uuid).toUtf8() == reference;
}

// Writes the item of a reference whole: a new item with the next revision first, then the
// older ones go. Stopped in between, the keyring holds both, and the newer one is read.
SecretOutcome storeItem(Exchange &exchange, SecretService *service, const GenericPasswordItem &item,
                        const std::function<bool()> &betweenWriteSteps) {
    // Secrets are not loaded, as only the revisions of the held items matter. Finding none is fine
    // and makes this the first write of the reference.
    Search found = searchByReference(exchange, service, item.persistentReference, false);
    if (!found.outcome.succeeded() && found.outcome.status != SecretStatus::itemNotFound) {
        return found.outcome;
    }
    // Comes before the new item is created, because the locked older write could not be removed
    // afterwards.
    if (found.anyLocked()) return SecretOutcome::failure(SecretStatus::locked);
    qulonglong revision = 0;
    // Held revisions 2 and 3 give the new item 4. With nothing held, or only an item without a
    // revision, the maximum stays 0 and the new item gets 1.
    for (const auto &held : found.items) revision = std::max(revision, revisionOf(held.get()));
    auto created = createItem(exchange, service, item, revision + 1);
    if (!created.succeeded()) return created;
    // When the hook returns false the operation reports a failure although the new item is already
    // in the keyring beside the old ones, the same state as after a real interruption.
    if (betweenWriteSteps && !betweenWriteSteps()) {
        return SecretOutcome::failure(SecretStatus::failed,
                                      QStringLiteral("stopped between the two steps"));
    }
    std::vector<SecretItem *> older;
    // The search ran before the item was created, so the new item cannot be in this list and be
    // deleted with the old ones.
    for (const auto &held : found.items) older.push_back(held.get());
    removeSuperseded(exchange, older);
    return {};
}

}  // namespace

// Nothing is contacted here. The timeout applies to each operation as a whole and not to each of
// its calls.
LibsecretSecretStore::LibsecretSecretStore(std::chrono::milliseconds timeout)
    : m_timeout(timeout) {}

// Used by update and store; an empty function switches the hook off.
void LibsecretSecretStore::setBetweenWriteStepsHook(std::function<bool()> hook) {
    m_betweenWriteSteps = std::move(hook);
}

SecretLookup LibsecretSecretStore::find(const SecretQuery &query, bool withPassword) {
    libsecretSecretStoreLog.trace();
    if (!queryAttributes(query)) return {invalidText(), std::nullopt};
    Exchange exchange(m_timeout);
    Connection connection = connect(exchange);
    if (!connection.service) return {logged("find", connection.outcome), std::nullopt};
    Search found = searchByService(exchange, connection.service.get(), query.service, withPassword);
    if (!found.outcome.succeeded()) return {logged("find", found.outcome), std::nullopt};
    // The order matters: first the newest write of each reference, then the account, so that an
    // outdated account is not matched.
    auto matching = withAccount(newestOfEach(found), query.account);
    if (matching.empty()) return {SecretOutcome::failure(SecretStatus::itemNotFound), std::nullopt};
    // The first readable match is the answer, so locked items beside it do no harm; locked is
    // reported only when every match is.
    auto unlocked = std::find_if(matching.begin(), matching.end(),
                                 [](SecretItem *item) { return !secret_item_get_locked(item); });
    if (unlocked == matching.end()) {
        return {logged("find", SecretOutcome::failure(SecretStatus::locked)), std::nullopt};
    }
    auto result = itemOf(*unlocked, withPassword);
    if (!result) {
        return {logged("find", SecretOutcome::failure(SecretStatus::failed,
                                                      QStringLiteral("the secret was not sent"))),
                std::nullopt};
    }
    return {SecretOutcome{}, std::move(result)};
}

SecretOutcome LibsecretSecretStore::add(const GenericPasswordItem &item) {
    libsecretSecretStoreLog.trace();
    if (!validTexts(item)) return invalidText();
    Exchange exchange(m_timeout);
    Connection connection = connect(exchange);
    if (!connection.service) return logged("add", connection.outcome);
    SecretService *service = connection.service.get();
    Search found = searchByService(exchange, service, item.service, false);
    // For an add, nothing found is the normal case; any other failure means that a duplicate could
    // not be ruled out.
    if (!found.outcome.succeeded() && found.outcome.status != SecretStatus::itemNotFound) {
        return logged("add", found.outcome);
    }
    // Only the newest writes count, so an account that just a superseded write still names does
    // not block the add.
    if (!withAccount(newestOfEach(found), item.account).empty()) {
        return SecretOutcome::failure(SecretStatus::duplicateItem);
    }
    GenericPasswordItem added = item;
    // A reference that came with the item is replaced by a fresh one, and the item starts at
    // revision 1.
    added.persistentReference = uuidText(QUuid::createUuid()).toUtf8();
    return logged("add", createItem(exchange, service, added, 1));
}

SecretOutcome LibsecretSecretStore::update(const SecretQuery &query, const SecretChanges &changes) {
    libsecretSecretStoreLog.trace();
    if (!queryAttributes(query)) return invalidText();
    Exchange exchange(m_timeout);
    Connection connection = connect(exchange);
    if (!connection.service) return logged("update", connection.outcome);
    SecretService *service = connection.service.get();
    // Secrets are loaded even when the password does not change, because the item is written anew
    // as a whole and needs its old password for that.
    Search found = searchByService(exchange, service, query.service, true);
    if (!found.outcome.succeeded()) return logged("update", found.outcome);
    auto matching = withAccount(newestOfEach(found), query.account);
    if (matching.empty()) return SecretOutcome::failure(SecretStatus::itemNotFound);
    // All matches are checked before the first write, so a lock that is already there cannot stop
    // the update halfway through the items.
    if (anyLocked(matching)) return logged("update", SecretOutcome::failure(SecretStatus::locked));
    // Items are written one after the other, and the first failure ends the loop with the earlier
    // ones already changed.
    for (SecretItem *held : matching) {
        auto item = itemOf(held, true);
        if (!item) {
            return logged("update",
                          SecretOutcome::failure(SecretStatus::failed,
                                                 QStringLiteral("the secret was not sent")));
        }
        // Fields unset in the changes keep the values just read. The reference is not touched, so
        // one that a caller has saved still leads to the item.
        if (changes.account) item->account = changes.account;
        if (changes.password) item->password = changes.password;
        if (changes.comment) item->comment = changes.comment;
        // The earlier check covered only the query; the new account and comment are checked here,
        // before this item is written.
        if (!validTexts(*item)) return invalidText();
        auto outcome = storeItem(exchange, service, *item, m_betweenWriteSteps);
        if (!outcome.succeeded()) return logged("update", outcome);
    }
    return {};
}

SecretOutcome LibsecretSecretStore::remove(const SecretQuery &query) {
    libsecretSecretStoreLog.trace();
    if (!queryAttributes(query)) return invalidText();
    Exchange exchange(m_timeout);
    Connection connection = connect(exchange);
    if (!connection.service) return logged("remove", connection.outcome);
    Search found = searchByService(exchange, connection.service.get(), query.service, false);
    if (!found.outcome.succeeded()) return logged("remove", found.outcome);
    auto matching = withAccount(newestOfEach(found), query.account);
    if (matching.empty()) return SecretOutcome::failure(SecretStatus::itemNotFound);
    // If only the newest write were deleted, a leftover with a lower revision would become the
    // newest and the removed item would reappear with old values. The matching references are
    // therefore collected first, and then each item that carries one.
    std::vector<QByteArray> references;
    for (SecretItem *item : matching) references.push_back(referenceOf(item));
    // Every write of a matching reference goes, the superseded ones included.
    std::vector<SecretItem *> doomed;
    for (const auto &held : found.items) {
        if (std::find(references.begin(), references.end(), referenceOf(held.get())) !=
            references.end()) {
            doomed.push_back(held.get());
        }
    }
    // Checks the superseded writes too, since they are deleted as well, and does so before
    // anything is gone.
    if (anyLocked(doomed)) return logged("remove", SecretOutcome::failure(SecretStatus::locked));
    for (SecretItem *item : doomed) {
        auto outcome = deleteItem(exchange, item);
        if (!outcome.succeeded()) return logged("remove", outcome);
    }
    return {};
}

SecretPasswordLookup LibsecretSecretStore::password(const QByteArray &persistentReference) {
    libsecretSecretStoreLog.trace();
    // A malformed reference is refused before the keyring is contacted, which tells it apart from
    // a valid one that has no item.
    if (!wellFormed(persistentReference)) return {invalidReference(), std::nullopt};
    Exchange exchange(m_timeout);
    Connection connection = connect(exchange);
    if (!connection.service) return {logged("password", connection.outcome), std::nullopt};
    Search found = searchByReference(exchange, connection.service.get(), persistentReference, true);
    if (!found.outcome.succeeded()) return {logged("password", found.outcome), std::nullopt};
    // A successful search is never empty and all its items share the reference, so the list has
    // exactly one entry.
    SecretItem *item = newestOfEach(found).front();
    if (secret_item_get_locked(item)) {
        return {logged("password", SecretOutcome::failure(SecretStatus::locked)), std::nullopt};
    }
    Value value(secret_item_get_secret(item));
    if (!value) {
        return {
            logged("password", SecretOutcome::failure(SecretStatus::failed,
                                                      QStringLiteral("the secret was not sent"))),
            std::nullopt};
    }
    return {SecretOutcome{}, bytesOf(value.get())};
}

// Succeeds only when the service answers and the default collection exists and is unlocked.
SecretOutcome LibsecretSecretStore::keyringStatus() {
    libsecretSecretStoreLog.trace();
    Exchange exchange(m_timeout);
    Connection connection = connect(exchange);
    if (!connection.service) return logged("status", connection.outcome);
    return defaultCollection(exchange, connection.service.get()).outcome;
}

KeyringContents LibsecretSecretStore::load() {
    libsecretSecretStoreLog.trace();
    KeyringContents contents;
    Exchange exchange(m_timeout);
    Connection connection = connect(exchange);
    if (!connection.service) {
        contents.outcome = logged("load", connection.outcome);
        contents.keyring = contents.outcome;
        return contents;
    }
    SecretService *service = connection.service.get();
    // With no attributes the search is limited by the schema alone, so it returns the items of
    // every service.
    Attributes none = newAttributes();
    Search found = search(exchange, service, none.get(), true);
    // A keyring without items is a valid result and goes on with an empty list.
    if (!found.outcome.succeeded() && found.outcome.status != SecretStatus::itemNotFound) {
        contents.outcome = logged("load", found.outcome);
        contents.keyring = contents.outcome;
        return contents;
    }
    std::vector<SecretItem *> superseded;
    const auto newest = newestOfEach(found, &superseded);
    // A copy without the locked items would let a write add a second token item beside them.
    if (anyLocked(newest)) {
        // Only the newest writes are checked: a locked superseded one holds nothing that is needed
        // and is skipped when tidying.
        contents.outcome = logged("load", SecretOutcome::failure(SecretStatus::locked));
        contents.keyring = contents.outcome;
        return contents;
    }
    for (SecretItem *held : newest) {
        auto item = itemOf(held, true);
        if (!item) {
            contents.outcome =
                logged("load", SecretOutcome::failure(SecretStatus::failed,
                                                      QStringLiteral("the secret was not sent")));
            // The result is all or nothing: items read before the failure are dropped, so a caller
            // cannot take a part for the whole.
            contents.items.clear();
            return contents;
        }
        // Such an item stays in the keyring but is left out, as password, store and erase would
        // refuse its reference.
        if (!wellFormed(item->persistentReference)) continue;
        contents.items.push_back(std::move(*item));
    }
    // Tidying waits until the newest items have been read, so a load that failed earlier deletes
    // nothing.
    removeSuperseded(exchange, superseded);
    // Kept apart from the load outcome: the items can be read completely while the default
    // collection for new ones is missing or locked.
    contents.keyring = defaultCollection(exchange, service).outcome;
    return contents;
}

SecretOutcome LibsecretSecretStore::store(const GenericPasswordItem &item) {
    libsecretSecretStoreLog.trace();
    // Here the caller supplies the reference, and it decides which item is replaced; a reference
    // not yet in the keyring creates one. Service and account are not compared with other items.
    if (!wellFormed(item.persistentReference)) return invalidReference();
    if (!validTexts(item)) return invalidText();
    Exchange exchange(m_timeout);
    Connection connection = connect(exchange);
    if (!connection.service) return logged("store", connection.outcome);
    return logged("store",
                  storeItem(exchange, connection.service.get(), item, m_betweenWriteSteps));
}

SecretOutcome LibsecretSecretStore::erase(const QByteArray &persistentReference) {
    libsecretSecretStoreLog.trace();
    if (!wellFormed(persistentReference)) return invalidReference();
    Exchange exchange(m_timeout);
    Connection connection = connect(exchange);
    if (!connection.service) return logged("erase", connection.outcome);
    Search found =
        searchByReference(exchange, connection.service.get(), persistentReference, false);
    // Erasing what is not there succeeds, so the call can be repeated after an interruption.
    if (found.outcome.status == SecretStatus::itemNotFound) return {};
    if (auto ready = requireUnlocked(found); !ready.succeeded()) return logged("erase", ready);
    // Deletes every revision of the reference, as one left over would be read as the current item.
    for (const auto &held : found.items) {
        auto outcome = deleteItem(exchange, held.get());
        if (!outcome.succeeded()) return logged("erase", outcome);
    }
    return {};
}

SecretOutcome LibsecretSecretStore::status() {
    return keyringStatus();
}
