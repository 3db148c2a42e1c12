/*
 * Serves secret lookups and changes from an in-memory copy on the main thread, while one worker
 * thread makes the blocking keyring calls. Jobs enter through `run`, wait in a first-in, first-out
 * queue and hand their results back over the main queue, so the mutex guards just the job queue
 * and its flags. A successful load opens the copy to reads and writes; a write changes it,
 * compares it with a snapshot and queues the differences. Failed write-backs are kept by reference
 * and queued again with a later write or once the keyring reports itself usable.
 */
#include "platform/secretstore/MirroredSecretStore.h"

#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

const Log mirroredSecretStoreLog("MirroredSecretStore");

// Long enough for one keyring call that runs into its time-out, short enough that a hung
// keyring never keeps a quitting program on screen for long.
constexpr std::chrono::milliseconds kQuitWait{6000};

// The pointer leads into `items`, so it holds only until that vector changes; null means that no
// item has the reference.
const GenericPasswordItem *withReference(const std::vector<GenericPasswordItem> &items,
                                         const QByteArray &reference) {
    auto found = std::find_if(items.begin(), items.end(), [&](const GenericPasswordItem &item) {
        return item.persistentReference == reference;
    });
    return found == items.end() ? nullptr : &*found;
}

}  // namespace

MirroredSecretStore::MirroredSecretStore(std::unique_ptr<SecretKeyring> keyring)
    : m_keyring(std::move(keyring)) {
    // Started in the body because the loop uses the mutex, the condition variables and the queue
    // at once, and all members are built by then.
    m_worker = std::thread([this] { workerLoop(); });
    if (auto *application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, m_context.get(), [this] {
            if (!drain(kQuitWait))
                mirroredSecretStoreLog.warning("keyring writes still pending at quit");
        });
    }
    startLoad();
}

MirroredSecretStore::~MirroredSecretStore() {
    *m_alive = false;
    {
        // The flag changes under the mutex so that the worker cannot test it, miss the wake-up and
        // then sleep through the join.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_worker.join();
}

// --- worker -----------------------------------------------------------------------------

void MirroredSecretStore::workerLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping) return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The running job has already left the queue, so this flag is what keeps `drain` from
        // taking an empty queue for finished work.
        m_busy = true;
        // The keyring call runs unlocked; otherwise `post` would hold up the main thread for as
        // long as the keyring takes.
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        if (m_jobs.empty()) m_idle.notify_all();
    }
}

void MirroredSecretStore::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

template <typename Result>
void MirroredSecretStore::run(std::function<Result(SecretKeyring &)> work,
                              std::function<void(Result)> done) {
    std::weak_ptr<bool> alive = m_alive;
    post([this, alive, work = std::move(work), done = std::move(done)] {
        Result result = work(*m_keyring);
        MainQueue::async([alive, done, result = std::move(result)] {
            // The destructor sets the flag to false and then frees it, so a result that arrives
            // late is dropped before `done` can touch the dead store.
            if (auto living = alive.lock(); living && *living) done(result);
        });
    });
}

bool MirroredSecretStore::drain(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // True means that the keyring calls have ended; their `done` callbacks may still be waiting on
    // the main queue.
    return m_idle.wait_for(lock, timeout, [this] { return !m_busy && m_jobs.empty(); });
}

// --- loading ----------------------------------------------------------------------------

void MirroredSecretStore::startLoad() {
    m_reloading = true;
    run<KeyringContents>([](SecretKeyring &keyring) { return keyring.load(); },
                         [this](KeyringContents contents) { loaded(std::move(contents)); });
}

void MirroredSecretStore::loaded(KeyringContents contents) {
    m_reloading = false;
    m_loadOutcome = contents.outcome;
    m_keyringStatus = contents.keyring;
    if (contents.outcome.succeeded()) {
        mirroredSecretStoreLog.info(
            QStringLiteral("keyring read: %1 items").arg(contents.items.size()));
        // This cannot overwrite a newer write: loads start only in the constructor or after a
        // failed one, and `write` refuses until the state is `loaded`.
        m_copy.setItems(std::move(contents.items));
        m_state = State::loaded;
    } else {
        mirroredSecretStoreLog.warning(QStringLiteral("the keyring could not be read: ") +
                                       SecretStore::errorMessage(contents.outcome));
        m_state = State::failed;
    }
    // The list is moved out first because a completion may call back into the store and add to
    // `m_waiting` during the loop.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const auto &completion : waiting) completion(m_loadOutcome);
}

// A retry leaves `m_loadOutcome` alone, so callers keep getting the earlier failure, not
// `loading`, until the new read ends.
SecretOutcome MirroredSecretStore::unsettled() {
    if (m_state == State::failed && !m_reloading) startLoad();
    return m_loadOutcome;
}

void MirroredSecretStore::whenLoaded(LoadCompletion completion) {
    // During a retry the state is still `failed`, so `m_reloading` is tested too, and the caller
    // hears the new result. After a failure with no retry running, the completion gets that
    // failure and no read is started.
    if (m_state == State::loading || m_reloading) {
        m_waiting.push_back(std::move(completion));
        return;
    }
    MainQueue::async(
        [completion = std::move(completion), outcome = m_loadOutcome] { completion(outcome); });
}

// --- reads ------------------------------------------------------------------------------

SecretLookup MirroredSecretStore::find(const SecretQuery &query, bool withPassword) {
    if (m_state != State::loaded) return {unsettled(), std::nullopt};
    return m_copy.find(query, withPassword);
}

SecretPasswordLookup MirroredSecretStore::password(const QByteArray &persistentReference) {
    if (m_state != State::loaded) return {unsettled(), std::nullopt};
    return m_copy.password(persistentReference);
}

SecretOutcome MirroredSecretStore::keyringStatus() {
    // At most one status call is under way, however often callers poll; during the first load none
    // is made, as the load brings the status itself.
    if (m_state != State::loading && !m_statusAsked) {
        m_statusAsked = true;
        run<SecretOutcome>([](SecretKeyring &keyring) { return keyring.status(); },
                           [this](SecretOutcome outcome) {
                               m_statusAsked = false;
                               m_keyringStatus = outcome;
                               // A usable keyring gets the failed changes again without waiting
                               // for the next write; the empty list means that none is superseded.
                               if (outcome.succeeded()) retryUnsaved({});
                           });
    }
    return m_keyringStatus;
}

// --- writes -----------------------------------------------------------------------------

SecretOutcome MirroredSecretStore::add(const GenericPasswordItem &item) {
    return write([&] { return m_copy.add(item); });
}

SecretOutcome MirroredSecretStore::update(const SecretQuery &query, const SecretChanges &changes) {
    return write([&] { return m_copy.update(query, changes); });
}

SecretOutcome MirroredSecretStore::remove(const SecretQuery &query) {
    return write([&] { return m_copy.remove(query); });
}

template <typename Write>
SecretOutcome MirroredSecretStore::write(Write apply) {
    if (m_state != State::loaded) return unsettled();
    // Comparing snapshots by reference finds what changed without knowing which operation ran: a
    // new or different item is stored, a vanished reference is erased, and an equal item costs no
    // keyring call.
    const std::vector<GenericPasswordItem> before = m_copy.items();
    SecretOutcome outcome = apply();
    if (!outcome.succeeded()) return outcome;
    // Each changed item goes to the keyring whole, so the keyring never holds a half-made
    // change of it.
    std::vector<WriteBack> changes;
    for (const GenericPasswordItem &item : m_copy.items()) {
        const GenericPasswordItem *old = withReference(before, item.persistentReference);
        if (old && *old == item) continue;
        changes.push_back({0, item.service, item.persistentReference, item});
    }
    for (const GenericPasswordItem &item : before) {
        if (withReference(m_copy.items(), item.persistentReference)) continue;
        changes.push_back({0, item.service, item.persistentReference, std::nullopt});
    }
    queueWriteBacks(std::move(changes));
    return outcome;
}

void MirroredSecretStore::queueWriteBacks(std::vector<WriteBack> changes) {
    // Earlier failures go into the queue ahead of the new changes.
    retryUnsaved(changes);
    for (WriteBack &change : changes) {
        // Retries pass through here too and get a fresh number, so the highest number of a
        // reference always marks its last queued change.
        change.sequence = ++m_sequence;
        m_latest[change.reference] = change.sequence;
        run<SecretOutcome>(
            [change](SecretKeyring &keyring) {
                return change.item ? keyring.store(*change.item) : keyring.erase(change.reference);
            },
            [this, change](SecretOutcome outcome) { wroteBack(change, outcome); });
    }
}

void MirroredSecretStore::retryUnsaved(const std::vector<WriteBack> &except) {
    if (m_unsaved.empty()) return;
    std::vector<WriteBack> retries;
    for (const auto &entry : m_unsaved) {
        const auto &reference = entry.first;
        // A newer change carries the whole item or its removal, so the older one is needless. With
        // A and B unsaved and a new change to A, only B is queued again.
        const bool superseded =
            std::any_of(except.begin(), except.end(),
                        [&](const WriteBack &newer) { return newer.reference == reference; });
        if (!superseded) retries.push_back(entry.second);
    }
    // Must come before the call below, which enters this function again and ends there because the
    // map is empty.
    m_unsaved.clear();
    if (!retries.empty()) queueWriteBacks(std::move(retries));
}

void MirroredSecretStore::wroteBack(const WriteBack &change, const SecretOutcome &outcome) {
    // If changes 4 and 5 of one item are queued and 4 fails, the latest is 5, so 4 is not kept for
    // a retry that would put old values over 5.
    const bool latest = m_latest[change.reference] == change.sequence;
    if (outcome.succeeded()) {
        m_keyringStatus = outcome;
        if (latest) m_unsaved.erase(change.reference);
        return;
    }
    m_keyringStatus = outcome;
    mirroredSecretStoreLog.warning(
        QStringLiteral("the keyring item of %1 could not be %2: %3")
            .arg(change.service,
                 change.item ? QStringLiteral("written") : QStringLiteral("removed"),
                 SecretStore::errorMessage(outcome)));
    if (latest) m_unsaved[change.reference] = change;
    if (m_observer) m_observer(change.service, outcome);
}

void MirroredSecretStore::setWriteFailureObserver(WriteFailureObserver observer) {
    m_observer = std::move(observer);
}
