// The mirrored store over a keyring of the test's own, whose calls can be held up for as long
// as a hung keyring daemon would hold them.
#include <gtest/gtest.h>

#include "platform/secretstore/MirroredSecretStore.h"
#include "support/TestHome.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("com.quorlin.osx.token");
const QByteArray kReference = "0B7E2F4C-3A51-4C8E-9D7A-1F2E3D4C5B6A";

GenericPasswordItem tokenItem(const QString &account, const QByteArray &password) {
    GenericPasswordItem item;
    item.service = kService;
    item.account = account;
    item.label = QStringLiteral("Quorlin");
    item.comment = QString();
    item.password = password;
    item.persistentReference = kReference;
    return item;
}

// What the keyring was asked and what it answers; shared with the store's worker thread.
struct KeyringScript {
    // Guards the fields below once a store exists. Tests that set contents directly do so before
    // makeStore(), when no worker thread can be reading them.
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    // Holds the outcome of the read, the items, and the state of the keyring, in that order. An
    // outcome left at its default counts as success.
    KeyringContents contents{{}, {tokenItem("token-1", "secret-1")}, {}};
    SecretOutcome writes;
    SecretOutcome status;
    std::vector<QString> calls;

    // Holds up calls that reach the keyring from now on, until release().
    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        // Notifies after the mutex is given up, so a woken worker can take it straight away.
        released.notify_all();
    }
    // The change runs with the mutex held, so the worker sees all of it or none. It must not call
    // hold(), release() or seen(), which would lock the same mutex again.
    template <typename Change>
    void change(Change apply) {
        std::lock_guard lock(mutex);
        apply();
    }
    std::vector<QString> seen() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// Answers each call from the script. Every override keeps the lock from wait() until its answer
// has been copied out, so an answer cannot change halfway.
class ScriptedKeyring final : public SecretKeyring {
public:
    explicit ScriptedKeyring(std::shared_ptr<KeyringScript> script) : m_script(std::move(script)) {}

    KeyringContents load() override {
        auto lock = wait(QStringLiteral("load"));
        return m_script->contents;
    }
    SecretOutcome store(const GenericPasswordItem &item) override {
        auto lock = wait(QStringLiteral("store %1 %2/%3")
                             .arg(item.service, item.account.value_or("-"),
                                  QString::fromUtf8(item.password.value_or("-"))));
        return m_script->writes;
    }
    SecretOutcome erase(const QByteArray &reference) override {
        auto lock = wait(QStringLiteral("erase ") + QString::fromUtf8(reference));
        return m_script->writes;
    }
    SecretOutcome status() override {
        auto lock = wait(QStringLiteral("status"));
        return m_script->status;
    }

private:
    std::unique_lock<std::mutex> wait(const QString &call) {
        std::unique_lock lock(m_script->mutex);
        // The condition is tested again on each wake-up, so a spurious one does not let a call
        // through.
        m_script->released.wait(lock, [&] { return !m_script->held; });
        // Recorded only after the wait, so a held-up call does not appear in seen() until it is
        // released.
        m_script->calls.push_back(call);
        return lock;
    }

    std::shared_ptr<KeyringScript> m_script;
};

class MirroredStore : public ::testing::Test {
protected:
    std::unique_ptr<MirroredSecretStore> makeStore() {
        auto store =
            std::make_unique<MirroredSecretStore>(std::make_unique<ScriptedKeyring>(script));
        store->setWriteFailureObserver([this](const QString &service, const SecretOutcome &o) {
            failures.push_back({service, o.status});
        });
        return store;
    }
    std::optional<SecretOutcome> loadOf(MirroredSecretStore &store) {
        std::optional<SecretOutcome> loaded;
        store.whenLoaded([&](const SecretOutcome &outcome) { loaded = outcome; });
        waitUntil([&] { return loaded.has_value(); });
        return loaded;
    }
    // Compares the complete list, so an extra, missing or reordered call fails. The list is polled
    // because the worker thread fills it.
    bool keyringSaw(std::vector<QString> calls) {
        return waitUntil([&] { return script->seen() == calls; });
    }

    std::shared_ptr<KeyringScript> script = std::make_shared<KeyringScript>();
    std::vector<std::pair<QString, SecretStatus>> failures;
};

TEST_F(MirroredStore, AnswersLoadingAtOnceWhileTheKeyringHangsAndTheMainThreadRunsOn) {
    // Must come before makeStore(), or the first load could finish before the test looks at the
    // loading state.
    script->hold();
    auto store = makeStore();
    bool loaded = false;
    store->whenLoaded([&](const SecretOutcome &outcome) {
        EXPECT_TRUE(outcome.succeeded());
        loaded = true;
    });

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    QElapsedTimer clock;
    clock.start();
    // With the keyring held, all four calls must answer loading by themselves. The limit of 100 ms
    // below would be broken if one of them waited for the worker.
    EXPECT_EQ(store->find({kService, std::nullopt}, true).outcome.status, SecretStatus::loading);
    EXPECT_EQ(store->password(kReference).outcome.status, SecretStatus::loading);
    EXPECT_EQ(store->add(tokenItem("token-9", "secret-9")).status, SecretStatus::loading);
    EXPECT_EQ(store->keyringStatus().status, SecretStatus::loading);
    EXPECT_LT(clock.elapsed(), 100);
    // The condition is never true, so this just runs the event loop for 300 ms. The 10 ms timer
    // could tick about 30 times in that span; asking for 10 leaves room for a slow machine.
    waitUntil([] { return false; }, 300);
    EXPECT_GE(ticks, 10);
    EXPECT_FALSE(loaded);

    script->release();
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    // The item is the one from the load, token-1, and not the token-9 whose add was refused.
    EXPECT_EQ(store->find({kService, std::nullopt}, true).item, tokenItem("token-1", "secret-1"));
    EXPECT_EQ(store->password(kReference).password, QByteArray("secret-1"));
    // The write refused while loading never reached the keyring.
    EXPECT_EQ(script->seen(), (std::vector<QString>{"load"}));
}

TEST_F(MirroredStore, WritesChangeTheCopyAtOnceAndReachTheKeyringWholeAndInOrder) {
    auto store = makeStore();
    ASSERT_TRUE(loadOf(*store)->succeeded());
    // Held only after the load is done: the writes below cannot reach the keyring, so the answers
    // that follow must come from the copy in memory.
    script->hold();

    ASSERT_TRUE(store
                    ->update({kService, QStringLiteral("token-1")},
                             {QStringLiteral("token-2"), QByteArray("secret-2"), QString()})
                    .succeeded());
    EXPECT_EQ(store->find({kService, std::nullopt}, true).item, tokenItem("token-2", "secret-2"));
    EXPECT_EQ(store->password(kReference).password, QByteArray("secret-2"));
    GenericPasswordItem other = tokenItem("other", "other-secret");
    other.service = QStringLiteral("com.example.other");
    ASSERT_TRUE(store->add(other).succeeded());
    ASSERT_TRUE(store->remove({kService, std::nullopt}).succeeded());
    EXPECT_EQ(store->find({kService, std::nullopt}).outcome.status, SecretStatus::itemNotFound);
    // A refused change goes nowhere.
    EXPECT_EQ(store->add(other).status, SecretStatus::duplicateItem);

    script->release();
    // The update arrives as a single store with account and password together, never as one
    // without the other. Three accepted changes give three calls after the load, in the order they
    // were made, and the refused second add gives none.
    EXPECT_TRUE(keyringSaw({"load", "store " + kService + " token-2/secret-2",
                            "store com.example.other other/other-secret",
                            "erase " + QString::fromUtf8(kReference)}));
    EXPECT_TRUE(failures.empty());
}

TEST_F(MirroredStore, FailedWriteBackIsReportedKeepsTheNewValuesAndIsTriedAgain) {
    auto store = makeStore();
    ASSERT_TRUE(loadOf(*store)->succeeded());
    // Both outcomes change under one lock, so the worker cannot meet a failing write beside a
    // healthy status.
    script->change([&] {
        script->writes = SecretOutcome::failure(SecretStatus::locked);
        script->status = SecretOutcome::failure(SecretStatus::locked);
    });

    ASSERT_TRUE(store
                    ->update({kService, std::nullopt},
                             {QStringLiteral("token-2"), QByteArray("secret-2"), QString()})
                    .succeeded());
    ASSERT_TRUE(waitUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures,
              (std::vector<std::pair<QString, SecretStatus>>{{kService, SecretStatus::locked}}));
    EXPECT_EQ(store->keyringStatus().status, SecretStatus::locked);
    // This run goes on with the pair it wrote last.
    EXPECT_EQ(store->find({kService, std::nullopt}, true).item, tokenItem("token-2", "secret-2"));

    // Unlocked again: the failed write is tried again, before the next one.
    script->change([&] {
        script->writes = {};
        script->status = {};
    });
    const QString stored = "store " + kService + " token-2/secret-2";
    // Status checks may be recorded after the store, so look for the store itself.
    const auto timesStored = [&](const QString &call) {
        const auto calls = script->seen();
        return std::count(calls.begin(), calls.end(), call);
    };
    // Each round asks for the status, which gives the store a reason to check the keyring again
    // and notice that it is unlocked. The failed write was the first recorded store, so a count of
    // 2 means one retry.
    ASSERT_TRUE(waitUntil([&] {
        store->keyringStatus();
        return timesStored(stored) == 2;
    }));
    GenericPasswordItem other = tokenItem("other", "other-secret");
    other.service = QStringLiteral("com.example.other");
    // tokenItem puts the same reference into every item; clearing it keeps this one from carrying
    // the token's.
    other.persistentReference.clear();
    ASSERT_TRUE(store->add(other).succeeded());
    ASSERT_TRUE(
        waitUntil([&] { return timesStored("store com.example.other other/other-secret") == 1; }));
    const auto calls = script->seen();
    // Still 2 after a later write has gone through: once the retry succeeds it is not repeated.
    // The failure list also stays at its one entry.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), stored), 2) << calls.size();
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(store->keyringStatus().succeeded());
}

TEST_F(MirroredStore, FailedLoadIsAnsweredAndReadAgainUntilTheKeyringAnswers) {
    script->contents = {SecretOutcome::failure(SecretStatus::timedOut),
                        {},
                        SecretOutcome::failure(SecretStatus::timedOut)};
    auto store = makeStore();
    // Waiting callers are told of a failed load as well, so they do not wait for a success that
    // may never come.
    EXPECT_EQ(loadOf(*store)->status, SecretStatus::timedOut);
    EXPECT_EQ(store->keyringStatus().status, SecretStatus::timedOut);

    script->change([&] { script->contents = {{}, {tokenItem("token-1", "secret-1")}, {}}; });
    // Answered with the failure at once; the store reads the keyring again meanwhile, and
    // changes nothing on its way.
    EXPECT_EQ(
        store->update({kService, std::nullopt}, {QStringLiteral("x"), QByteArray("y"), {}}).status,
        SecretStatus::timedOut);
    // Waits for the repeated read. The token-1 found next shows that the values "x" and "y" of the
    // refused update were not kept for later.
    EXPECT_EQ(loadOf(*store)->status, SecretStatus::success);
    EXPECT_EQ(store->find({kService, QStringLiteral("token-1")}, true).item,
              tokenItem("token-1", "secret-1"));
    const auto calls = script->seen();
    // One load failed and one succeeded; the store stops reading once it has its answer.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), QStringLiteral("load")), 2);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const QString &call) { return call.startsWith("store"); }),
              0);
}

TEST_F(MirroredStore, KeyringStatusComesFromTheLoadAndIsAskedAgainInTheBackground) {
    // The keyring state is separate from the outcome of the read: here the load succeeds although
    // the keyring reports itself locked.
    script->contents.keyring = SecretOutcome::failure(SecretStatus::locked);
    script->status = SecretOutcome::failure(SecretStatus::locked);
    auto store = makeStore();
    ASSERT_TRUE(loadOf(*store)->succeeded());
    EXPECT_EQ(store->keyringStatus().status, SecretStatus::locked);
    // The load is already recorded by now, so the list is not empty when back() is called.
    ASSERT_TRUE(waitUntil([&] { return script->seen().back() == "status"; }));

    script->change([&] { script->status = {}; });
    // The status is polled because a call may still give the earlier answer while the new one is
    // being fetched.
    EXPECT_TRUE(waitUntil([&] { return store->keyringStatus().succeeded(); }));
}

}  // namespace
