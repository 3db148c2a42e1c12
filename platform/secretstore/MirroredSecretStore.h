#pragma once

#include "platform/secretstore/InMemorySecretStore.h"
#include "platform/secretstore/SecretKeyring.h"

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The store that the program uses: it answers every operation at once from an in-memory copy
// of our items, and does all the talking to the keyring on a worker thread of its own, so a
// slow, locked or hung keyring daemon never holds up the main thread.
//
// - The copy is read from the keyring when the store is made. Until that read ends every
//   operation answers `loading`; `whenLoaded` tells when it has ended, on the main queue.
// - A read that failed leaves the copy unused: every operation answers the read's failure and
//   starts another read in the background (one at a time), so the store recovers once the
//   keyring answers or is unlocked.
// - A write changes the copy at once, and its result is what later reads see. The change goes
//   to the keyring afterwards, in the order of the writes, each item written whole. One that
//   fails there is logged, reported to the write-failure observer and tried again with the
//   next write; the copy keeps the new values, so this run goes on with them while the keyring
//   still holds the old ones for the next start.
// - Items that the keyring gave us stay readable from the copy when the keyring is locked
//   later; `keyringStatus` says whether it is.
class MirroredSecretStore final : public SecretStore {
public:
    explicit MirroredSecretStore(std::unique_ptr<SecretKeyring> keyring);
    // Waits for the keyring call under way, if any; writes still queued are dropped.
    ~MirroredSecretStore() override;

    MirroredSecretStore(const MirroredSecretStore &) = delete;
    MirroredSecretStore &operator=(const MirroredSecretStore &) = delete;

    SecretLookup find(const SecretQuery &query, bool withPassword = false) override;
    SecretOutcome add(const GenericPasswordItem &item) override;
    SecretOutcome update(const SecretQuery &query, const SecretChanges &changes) override;
    SecretOutcome remove(const SecretQuery &query) override;
    SecretPasswordLookup password(const QByteArray &persistentReference) override;

    void whenLoaded(LoadCompletion completion) override;
    // The keyring's state as last seen, at once; asks the keyring again in the background.
    SecretOutcome keyringStatus() override;
    void setWriteFailureObserver(WriteFailureObserver observer) override;

    // Blocks until every keyring call queued so far has ended, at most `timeout`; true when
    // they all have. The program's quit waits here so that a log-in just before it is kept.
    bool drain(std::chrono::milliseconds timeout);

private:
    enum class State { loading, loaded, failed };

    struct WriteBack {
        unsigned long long sequence = 0;
        QString service;
        QByteArray reference;
        std::optional<GenericPasswordItem> item;  // absent: the item is removed
    };

    // What an operation answers while the copy is not in use.
    SecretOutcome unsettled();
    void startLoad();
    void loaded(KeyringContents contents);
    template <typename Write>
    SecretOutcome write(Write apply);
    void queueWriteBacks(std::vector<WriteBack> changes);
    void wroteBack(const WriteBack &change, const SecretOutcome &outcome);
    void retryUnsaved(const std::vector<WriteBack> &except);

    // Runs `work` on the worker thread, then `done` with its result on the main queue, unless
    // the store is gone by then.
    template <typename Result>
    void run(std::function<Result(SecretKeyring &)> work, std::function<void(Result)> done);
    void post(std::function<void()> job);
    void workerLoop();

    std::unique_ptr<SecretKeyring> m_keyring;  // used on the worker thread only

    // Main-thread state.
    State m_state = State::loading;
    bool m_reloading = false;
    bool m_statusAsked = false;
    SecretOutcome m_loadOutcome = SecretOutcome::failure(SecretStatus::loading);
    SecretOutcome m_keyringStatus = SecretOutcome::failure(SecretStatus::loading);
    InMemorySecretStore m_copy;
    std::vector<LoadCompletion> m_waiting;
    WriteFailureObserver m_observer;
    unsigned long long m_sequence = 0;
    std::map<QByteArray, unsigned long long> m_latest;  // reference to its latest write-back
    std::map<QByteArray, WriteBack> m_unsaved;          // reference to its failed write-back
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();

    // Shared with the worker thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_worker;
};
