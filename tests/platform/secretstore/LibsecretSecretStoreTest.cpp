/*
 * Runs the libsecret store against a real session keyring and checks the result from two sides:
 * through the store's own calls, and through SecretServiceProbe, which looks at the raw items,
 * attributes and secrets. Items written by one store object are read by another, because the
 * keyring holds the state. The tests therefore look only at items of their own service name.
 * Besides plain adds and updates they cover a write stopped halfway, items of another program,
 * texts with an embedded NUL, traces of the secret on disk, and calls made from inside a running
 * Qt event loop.
 */
#include <gtest/gtest.h>

#include "SecretServiceProbe.h"
#include "SecretStoreContract.h"
#include "platform/secretstore/LibsecretSecretStore.h"
#include "support/TestHome.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUuid>
#include <cstdlib>

std::unique_ptr<SecretStore> makeContractStore() {
    return std::make_unique<LibsecretSecretStore>();
}

namespace {

// Every regular file below a folder, hidden ones included.
QStringList filesBelow(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    return files;
}

// Matches the raw bytes, so it finds a secret stored in the clear but not one that is encrypted or
// encoded in some other form.
bool anyFileHolds(const QStringList &files, const QByteArray &needle) {
    for (const QString &path : files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) return true;
    }
    return false;
}

GenericPasswordItem tokenItem(const QString &service, const QByteArray &password) {
    GenericPasswordItem item;
    item.service = service;
    item.account = QStringLiteral("token-account");
    item.label = QStringLiteral("Quorlin");
    item.comment = QStringLiteral("requires user interaction");
    item.password = password;
    return item;
}

TEST(LibsecretSecretStore, ItemsAreDefaultKeyringItemsOfOurSchemaWithTheirAttributes) {
    LibsecretSecretStore store;
    const QString service = testService();
    ASSERT_TRUE(store.add(tokenItem(service, "pw")).succeeded());
    const QByteArray reference = store.find({service, std::nullopt}).item->persistentReference;

    auto items = SecretServiceProbe::search({{QStringLiteral("service"), service}});
    ASSERT_EQ(items.size(), 1u);
    const auto &item = items.front();
    EXPECT_TRUE(item.path.startsWith(SecretServiceProbe::defaultCollection() + "/"))
        << item.path.toStdString();
    EXPECT_FALSE(item.locked);
    EXPECT_EQ(item.label, QStringLiteral("Quorlin"));
    // The whole attribute map is compared, so an extra attribute fails the test just as a missing
    // one does. The reference that find hands out is stored as an attribute, and a new item starts
    // at revision 1.
    const QMap<QString, QString> expected{
        {QStringLiteral("xdg:schema"), QStringLiteral("com.marrowvanesrl.quorlin.GenericPassword")},
        {QStringLiteral("service"), service},
        {QStringLiteral("account"), QStringLiteral("token-account")},
        {QStringLiteral("comment"), QStringLiteral("requires user interaction")},
        {QStringLiteral("reference"), QString::fromUtf8(reference)},
        {QStringLiteral("revision"), QStringLiteral("1")},
    };
    EXPECT_EQ(item.attributes, expected);
}

TEST(LibsecretSecretStore, UpdateWritesTheItemWholeUnderItsReferenceAndLeavesOneItem) {
    LibsecretSecretStore store;
    const QString service = testService();
    ASSERT_TRUE(store.add(tokenItem(service, "old")).succeeded());
    const QByteArray reference = store.find({service, std::nullopt}).item->persistentReference;

    ASSERT_TRUE(
        store
            .update({service, std::nullopt}, {QStringLiteral("next"), QByteArray("new"), QString()})
            .succeeded());
    auto items = SecretServiceProbe::search({{QStringLiteral("service"), service}});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().attributes.value(QStringLiteral("account")), QStringLiteral("next"));
    // A null and an empty QString compare equal, so this holds whether the comment attribute is
    // empty or absent.
    EXPECT_EQ(items.front().attributes.value(QStringLiteral("comment")), QString());
    // The reference must survive an update that changes account, password and comment, because
    // callers keep it to read the password later. The revision alone moves on, from 1 to 2.
    EXPECT_EQ(items.front().attributes.value(QStringLiteral("reference")), reference);
    EXPECT_EQ(items.front().attributes.value(QStringLiteral("revision")), QStringLiteral("2"));
    EXPECT_EQ(SecretServiceProbe::secret(items.front().path), QByteArray("new"));
}

// The token's account and secret change together: a reader in the middle of the write, and
// the next start after a write that stopped there, see the new pair whole.
TEST(LibsecretSecretStore, ARotationStoppedBetweenItsStepsIsReadAsTheNewPairWhole) {
    LibsecretSecretStore store;
    const QString service = testService();
    GenericPasswordItem first = tokenItem(service, "secret-1");
    first.account = QStringLiteral("token-1");
    ASSERT_TRUE(store.add(first).succeeded());
    const QByteArray reference = store.find({service, std::nullopt}).item->persistentReference;

    std::optional<std::pair<QString, QByteArray>> seenBetween;
    size_t itemsBetween = 0;
    // The hook runs inside update, between its write steps. It looks at the keyring as another
    // reader would at that moment, and its false return stops the update there, which is why
    // update reports failure below.
    store.setBetweenWriteStepsHook([&] {
        const auto items = SecretServiceProbe::search({{QStringLiteral("service"), service}});
        itemsBetween = items.size();
        if (auto item = SecretServiceProbe::newest(items, QString::fromUtf8(reference))) {
            // A secret that cannot be read becomes "?", so the comparison below fails with a
            // visible value.
            seenBetween = {item->attributes.value(QStringLiteral("account")),
                           SecretServiceProbe::secret(item->path).value_or("?")};
        }
        return false;
    });
    EXPECT_FALSE(store
                     .update({service, std::nullopt},
                             {QStringLiteral("token-2"), QByteArray("secret-2"), QString()})
                     .succeeded());
    // Both writes exist at this point under the same service: token-1 with secret-1 and token-2
    // with secret-2. A reader has to choose the newer one, and never gets an account from one and
    // a secret from the other.
    EXPECT_EQ(itemsBetween, 2u);
    EXPECT_EQ(seenBetween, (std::pair<QString, QByteArray>{"token-2", "secret-2"}));

    // A second store object stands for the next program start: it knows nothing of the interrupted
    // update and has only the keyring to go by.
    LibsecretSecretStore nextStart;
    const KeyringContents contents = nextStart.load();
    ASSERT_TRUE(contents.outcome.succeeded());
    std::vector<GenericPasswordItem> ours;
    // load returns the keyring's items for every service, so those of other tests are left out
    // before counting.
    for (const auto &item : contents.items) {
        if (item.service == service) ours.push_back(item);
    }
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours.front().account, QStringLiteral("token-2"));
    EXPECT_EQ(ours.front().password, QByteArray("secret-2"));
    EXPECT_EQ(ours.front().persistentReference, reference);
    EXPECT_EQ(nextStart.find({service, QStringLiteral("token-1")}).outcome.status,
              SecretStatus::itemNotFound);
    EXPECT_EQ(nextStart.password(reference).password, QByteArray("secret-2"));
    // The read tidied the superseded write away.
    EXPECT_EQ(SecretServiceProbe::search({{QStringLiteral("service"), service}}).size(), 1u);
}

TEST(LibsecretSecretStore, KeyringSideWritesAndReadsByReference) {
    LibsecretSecretStore store;
    GenericPasswordItem item = tokenItem(testService(), "one");
    // On this side the caller supplies the reference and store() writes under it. The second
    // store() below uses the same reference with a new account and password, and so replaces the
    // first item.
    item.persistentReference =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
    ASSERT_TRUE(store.store(item).succeeded());
    item.account = QStringLiteral("other");
    item.password = QByteArray("two");
    ASSERT_TRUE(store.store(item).succeeded());
    EXPECT_TRUE(store.status().succeeded());

    const KeyringContents contents = store.load();
    ASSERT_TRUE(contents.outcome.succeeded());
    EXPECT_TRUE(contents.keyring.succeeded());
    auto found = std::find_if(contents.items.begin(), contents.items.end(),
                              [&](const auto &held) { return held.service == item.service; });
    ASSERT_NE(found, contents.items.end());
    // Compares the complete item, so label, comment and reference must come back along with the
    // new account "other" and password "two".
    EXPECT_EQ(*found, item);

    ASSERT_TRUE(store.erase(item.persistentReference).succeeded());
    // Erasing a reference that is already gone succeeds, so an erase can be repeated without harm
    // to its result.
    EXPECT_TRUE(store.erase(item.persistentReference).succeeded());
    EXPECT_TRUE(SecretServiceProbe::search({{QStringLiteral("service"), item.service}}).empty());
    // A default item carries no reference, and without one there is nothing to write it under.
    EXPECT_EQ(store.store(GenericPasswordItem{}).status, SecretStatus::invalidReference);
}

TEST(LibsecretSecretStore, OtherProgramsItemsAreNeitherFoundNorChanged) {
    // An item of another schema with the same attribute values, as another program writes it.
    const QString service = testService();
    // The password goes in through the pipe, and the shell returns the exit status of secret-tool,
    // the last command. A missing tool therefore gives a non-zero result and skips the test.
    const int created = std::system(
        QStringLiteral("printf theirs | secret-tool store --label=Other service '%1' account "
                       "token-account >/dev/null 2>&1")
            .arg(service)
            .toUtf8()
            .constData());
    if (created != 0) GTEST_SKIP() << "secret-tool could not store an item";
    LibsecretSecretStore store;
    EXPECT_EQ(store.find({service, std::nullopt}).outcome.status, SecretStatus::itemNotFound);
    // The foreign item has the same service and account, yet it does not count as a duplicate.
    ASSERT_TRUE(store.add(tokenItem(service, "ours")).succeeded());

    EXPECT_EQ(store.find({service, std::nullopt}, true).item->password, QByteArray("ours"));
    ASSERT_TRUE(store.remove({service, std::nullopt}).succeeded());
    // The probe searches by service without regard to schema, so it would show both items. The one
    // left must be the other program's, which proves that remove took only ours.
    auto left = SecretServiceProbe::search({{QStringLiteral("service"), service}});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().label, QStringLiteral("Other"));
    EXPECT_EQ(store.find({service, std::nullopt}).outcome.status, SecretStatus::itemNotFound);
}

TEST(LibsecretSecretStore, AttributeTextsWithNulNeverMatchAnotherItem) {
    LibsecretSecretStore store;
    const QString service = testService();
    ASSERT_TRUE(store.add(tokenItem(service, "pw")).succeeded());
    // As a C string this text ends at the NUL and would read exactly like the stored service name.
    // A lookup would then return the wrong item and a remove would delete it, so both must fail
    // before they match anything.
    const QString cut = service + QChar(0) + QStringLiteral("more");
    EXPECT_EQ(store.find({cut, std::nullopt}).outcome.status, SecretStatus::failed);
    EXPECT_EQ(store.remove({cut, std::nullopt}).status, SecretStatus::failed);
    EXPECT_TRUE(store.find({service, std::nullopt}).item);
}

TEST(LibsecretSecretStore, NothingOfTheSecretIsWrittenOutsideTheKeyring) {
    LibsecretSecretStore store;
    const QString service = testService();
    // The random part rules out a chance match in some file. The update below only appends "2", so
    // a search for this text finds the old and the new password alike.
    const QByteArray secret = "unmistakable-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    ASSERT_TRUE(store.add(tokenItem(service, secret)).succeeded());
    ASSERT_TRUE(store.update({service, std::nullopt}, {std::nullopt, secret + "2", std::nullopt})
                    .succeeded());
    ASSERT_EQ(store.find({service, std::nullopt}, true).item->password, secret + "2");

    EXPECT_EQ(filesBelow(QDir::homePath()), QStringList());
    const QString keyring = qEnvironmentVariable("QUORLIN_KEYRING_DIR");
    ASSERT_FALSE(keyring.isEmpty());
    const QStringList keyringFiles = filesBelow(keyring);
    // Without this check an empty or wrong folder would let the search for the secret pass with
    // nothing read.
    EXPECT_FALSE(keyringFiles.isEmpty());
    EXPECT_FALSE(anyFileHolds(keyringFiles, secret)) << "the keyring keeps the secret in the clear";
}

TEST(LibsecretSecretStore, WorksInsideQtsRunningEventLoopWithoutReenteringIt) {
    // On Linux Qt drives GLib's default context (its glib dispatcher); the store's calls must
    // neither need that context to be spun nor spin it themselves.
    SCOPED_TRACE(QAbstractEventDispatcher::instance()->metaObject()->className());
    LibsecretSecretStore store;
    const QString service = testService();
    QEventLoop loop;
    bool working = false;
    bool reentered = false;
    std::vector<SecretStatus> statuses;
    QByteArray password;

    // The zero timer delays the work until loop.exec() is running, so the store calls are made
    // from inside a live event loop.
    QTimer::singleShot(0, &loop, [&] {
        working = true;
        // This timer is due at once but needs the loop to fire. If a store call spins the loop, it
        // fires while working is still true and sets reentered; otherwise it runs after this
        // function has returned and finds working false.
        QTimer::singleShot(0, &loop, [&] { reentered = working; });
        statuses.push_back(store.add(tokenItem(service, "in-loop")).status);
        SecretLookup found = store.find({service, std::nullopt});
        statuses.push_back(found.outcome.status);
        if (found.item)
            password = store.password(found.item->persistentReference).password.value_or("");
        statuses.push_back(store.update({service, std::nullopt}, {{}, {}, QString()}).status);
        statuses.push_back(store.remove({service, std::nullopt}).status);
        working = false;
        // The 10 ms leave the zero timer above its turn before the loop ends.
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Exit code 1 tells a time-out from the normal quit, which makes exec() return 0.
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    watchdog.start(20000);
    EXPECT_EQ(loop.exec(), 0);

    EXPECT_FALSE(reentered);
    EXPECT_EQ(statuses, std::vector<SecretStatus>(4, SecretStatus::success));
    EXPECT_EQ(password, QByteArray("in-loop"));
    // A timer must still fire after the store calls, which shows that they left Qt's event
    // handling in working order.
    bool fired = false;
    QTimer::singleShot(1, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }));
}

}  // namespace
