/*
 * Puts a SecretStore through adding, finding, updating, removing and resolving references, using
 * nothing but its public calls, so the same expectations hold whatever storage lies behind it.
 * Each test gets a new store and a service name of its own from the fixture. No test clears up
 * what it added, so the random part of that name is what keeps leftovers of earlier runs out of
 * the results.
 */
#include "SecretStoreContract.h"

#include <gtest/gtest.h>

#include <QUuid>

// googletest finds these printers by argument-dependent lookup, so they belong in the global
// namespace beside their types. Without them a failed comparison of texts would be printed element
// by element.
void PrintTo(SecretStatus status, std::ostream *out) {
    *out << "SecretStatus(" << static_cast<int>(status) << ")";
}
void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}
void PrintTo(const QByteArray &bytes, std::ostream *out) {
    *out << '"' << bytes.toStdString() << '"';
}

// Gives "test.", the test's name, eight random hex digits and the suffix. It needs a running test,
// since there is no current test info outside one. Each call draws new digits, so two names made
// in one test differ in more than their suffix.
QString testService(const char *suffix) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("test.%1.%2%3")
        .arg(QString::fromUtf8(info->name()))
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(8))
        .arg(QString::fromUtf8(suffix));
}

namespace {

class SecretStoreContract : public ::testing::Test {
protected:
    // The fixed label and comment are the values that the first test reads back. A test that needs
    // others changes the returned item before adding it.
    GenericPasswordItem item(const QString &service, std::optional<QString> account,
                             QByteArray password) {
        GenericPasswordItem result;
        result.service = service;
        result.account = std::move(account);
        result.label = QStringLiteral("Quorlin");
        result.comment = QStringLiteral("requires user interaction");
        result.password = std::move(password);
        return result;
    }

    std::unique_ptr<SecretStore> m_store = makeContractStore();
    const QString m_service = testService();
};

TEST_F(SecretStoreContract, AddedItemIsFoundWithItsAttributesAndOnlyAskedForPassword) {
    ASSERT_EQ(m_store->add(item(m_service, "alice", "s3cret")).status, SecretStatus::success);

    // A query without an account matches any account of the service.
    SecretLookup found = m_store->find({m_service, std::nullopt});
    ASSERT_EQ(found.outcome.status, SecretStatus::success);
    ASSERT_TRUE(found.item);
    EXPECT_EQ(found.item->service, m_service);
    EXPECT_EQ(found.item->account, QStringLiteral("alice"));
    EXPECT_EQ(found.item->label, QStringLiteral("Quorlin"));
    EXPECT_EQ(found.item->comment, QStringLiteral("requires user interaction"));
    // The password must be absent, not empty: an empty password is a valid value, so a caller has
    // to be able to tell "not asked for" from "empty".
    EXPECT_FALSE(found.item->password);
    EXPECT_FALSE(found.item->persistentReference.isEmpty());

    SecretLookup withPassword = m_store->find({m_service, QStringLiteral("alice")}, true);
    ASSERT_TRUE(withPassword.item);
    EXPECT_EQ(withPassword.item->password, QByteArray("s3cret"));
    // The reference belongs to the item, so it is the same however the item was looked up.
    EXPECT_EQ(withPassword.item->persistentReference, found.item->persistentReference);
}

TEST_F(SecretStoreContract, QueriesMatchServiceAndAccountExactly) {
    const QString other = testService(".other");
    ASSERT_TRUE(m_store->add(item(m_service, "bob", "1")).succeeded());
    ASSERT_TRUE(m_store->add(item(m_service, "carol", "2")).succeeded());
    ASSERT_TRUE(m_store->add(item(other, "dave", "3")).succeeded());

    struct Case {
        QString service;
        std::optional<QString> account;
        SecretStatus status;
        QByteArray password;
    };
    // Each miss rules out one kind of loose matching: "Bob" a comparison that ignores case, "dave"
    // an account that exists only under the other service, and the empty account being taken for
    // "any". The service with one character more or one less rules out matching by prefix in
    // either direction.
    const Case cases[] = {
        {m_service, QStringLiteral("carol"), SecretStatus::success, "2"},
        {m_service, QStringLiteral("bob"), SecretStatus::success, "1"},
        {m_service, QStringLiteral("Bob"), SecretStatus::itemNotFound, {}},
        {m_service, QStringLiteral("dave"), SecretStatus::itemNotFound, {}},
        {m_service, QStringLiteral(""), SecretStatus::itemNotFound, {}},
        {other, std::nullopt, SecretStatus::success, "3"},
        {m_service + ".", std::nullopt, SecretStatus::itemNotFound, {}},
        {m_service.left(m_service.size() - 1), std::nullopt, SecretStatus::itemNotFound, {}},
    };
    for (const Case &c : cases) {
        SecretLookup found = m_store->find({c.service, c.account}, true);
        SCOPED_TRACE((c.service + " / " + c.account.value_or("(any)")).toStdString());
        EXPECT_EQ(found.outcome.status, c.status);
        // An item comes back exactly when the status is success, so callers may rely on either.
        EXPECT_EQ(found.item.has_value(), c.status == SecretStatus::success);
        if (found.item) {
            EXPECT_EQ(found.item->password, c.password);
        }
    }
}

TEST_F(SecretStoreContract, SameServiceAndAccountCannotBeAddedTwice) {
    ASSERT_TRUE(m_store->add(item(m_service, "alice", "1")).succeeded());
    EXPECT_EQ(m_store->add(item(m_service, "alice", "2")).status, SecretStatus::duplicateItem);
    EXPECT_TRUE(m_store->add(item(m_service, "bob", "3")).succeeded());
    // The refused add must leave the stored password alone rather than overwrite it.
    EXPECT_EQ(m_store->find({m_service, QStringLiteral("alice")}, true).item->password,
              QByteArray("1"));
}

TEST_F(SecretStoreContract, UpdateChangesAccountPasswordAndCommentButKeepsLabelAndReference) {
    GenericPasswordItem original = item(m_service, "alice", "old");
    // A label unlike the helper's usual one shows up an update that writes a standard label over
    // it.
    original.label = QStringLiteral("A label of its own");
    ASSERT_TRUE(m_store->add(original).succeeded());
    const QByteArray reference = m_store->find({m_service, std::nullopt}).item->persistentReference;

    // The last field holds an empty text, which is a change: it blanks the comment. Only
    // std::nullopt leaves a field as it was.
    SecretOutcome updated = m_store->update({m_service, QStringLiteral("alice")},
                                            {QStringLiteral("bob"), QByteArray("new"), QString()});
    ASSERT_EQ(updated.status, SecretStatus::success);

    SecretLookup found = m_store->find({m_service, std::nullopt}, true);
    ASSERT_TRUE(found.item);
    EXPECT_EQ(found.item->account, QStringLiteral("bob"));
    EXPECT_EQ(found.item->password, QByteArray("new"));
    // An absent comment would not compare equal to an empty text, so this also checks that the
    // comment is still there.
    EXPECT_EQ(found.item->comment, QString());
    EXPECT_EQ(found.item->label, QStringLiteral("A label of its own"));
    EXPECT_EQ(found.item->persistentReference, reference);
    EXPECT_EQ(m_store->find({m_service, QStringLiteral("alice")}).outcome.status,
              SecretStatus::itemNotFound);
    // The reference was taken before the update, yet it leads to the new password: whoever stored
    // it need not look the item up again after a change of account.
    EXPECT_EQ(m_store->password(reference).password, QByteArray("new"));
}

TEST_F(SecretStoreContract, UpdateLeavesWhatItDoesNotChange) {
    ASSERT_TRUE(m_store->add(item(m_service, "alice", "keep")).succeeded());
    // The account and password are std::nullopt here, so only the comment may change.
    ASSERT_TRUE(
        m_store->update({m_service, std::nullopt}, {std::nullopt, std::nullopt, QString("x")})
            .succeeded());
    SecretLookup found = m_store->find({m_service, std::nullopt}, true);
    EXPECT_EQ(found.item->account, QStringLiteral("alice"));
    EXPECT_EQ(found.item->password, QByteArray("keep"));
    EXPECT_EQ(found.item->comment, QStringLiteral("x"));

    // The first query misses by its account, the second by its service. Both must say so rather
    // than report success for having changed nothing.
    EXPECT_EQ(m_store->update({m_service, QStringLiteral("nobody")}, {QString("z"), {}, {}}).status,
              SecretStatus::itemNotFound);
    EXPECT_EQ(m_store->update({testService(".none"), std::nullopt}, {QString("z"), {}, {}}).status,
              SecretStatus::itemNotFound);
}

TEST_F(SecretStoreContract, RemoveDeletesEveryMatchingItemAndNothingElse) {
    const QString other = testService(".other");
    ASSERT_TRUE(m_store->add(item(m_service, "alice", "1")).succeeded());
    ASSERT_TRUE(m_store->add(item(m_service, "bob", "2")).succeeded());
    ASSERT_TRUE(m_store->add(item(other, "alice", "3")).succeeded());

    // Without an account the query covers both alice and bob, and one call must remove the two.
    EXPECT_TRUE(m_store->remove({m_service, std::nullopt}).succeeded());
    EXPECT_EQ(m_store->find({m_service, std::nullopt}).outcome.status, SecretStatus::itemNotFound);
    // Removing nothing is reported as itemNotFound, not as success.
    EXPECT_EQ(m_store->remove({m_service, std::nullopt}).status, SecretStatus::itemNotFound);
    EXPECT_EQ(m_store->find({other, QStringLiteral("alice")}, true).item->password,
              QByteArray("3"));

    ASSERT_TRUE(m_store->add(item(m_service, "carol", "4")).succeeded());
    // That carol survived this miss is shown by the next removal, which succeeds only if she is
    // still there.
    EXPECT_EQ(m_store->remove({m_service, QStringLiteral("dave")}).status,
              SecretStatus::itemNotFound);
    EXPECT_TRUE(m_store->remove({m_service, QStringLiteral("carol")}).succeeded());
    EXPECT_EQ(m_store->find({m_service, std::nullopt}).outcome.status, SecretStatus::itemNotFound);
}

TEST_F(SecretStoreContract, PersistentReferenceLeadsBackToThePasswordUntilTheItemIsGone) {
    ASSERT_TRUE(m_store->add(item(m_service, "alice", "first")).succeeded());
    ASSERT_TRUE(m_store->add(item(m_service, "bob", "second")).succeeded());
    const QByteArray alice =
        m_store->find({m_service, QStringLiteral("alice")}).item->persistentReference;
    const QByteArray bob =
        m_store->find({m_service, QStringLiteral("bob")}).item->persistentReference;
    EXPECT_NE(alice, bob);

    SecretPasswordLookup resolved = m_store->password(alice);
    ASSERT_EQ(resolved.outcome.status, SecretStatus::success);
    EXPECT_EQ(resolved.password, QByteArray("first"));
    EXPECT_EQ(m_store->password(bob).password, QByteArray("second"));

    ASSERT_TRUE(m_store->remove({m_service, QStringLiteral("alice")}).succeeded());
    // A reference ends with its own item. Bob's, of the same service, must go on working.
    EXPECT_EQ(m_store->password(alice).outcome.status, SecretStatus::itemNotFound);
    EXPECT_FALSE(m_store->password(alice).password);
    EXPECT_EQ(m_store->password(bob).password, QByteArray("second"));
}

TEST_F(SecretStoreContract, ForeignReferencesAreRejectedOrNotFound) {
    ASSERT_TRUE(m_store->add(item(m_service, "alice", "1")).succeeded());
    const QByteArray reference = m_store->find({m_service, std::nullopt}).item->persistentReference;
    struct Case {
        QByteArray reference;
        SecretStatus status;
    };
    // Anything not shaped exactly like a reference is invalid, while the last case has the right
    // shape, an upper-case UUID without braces, and merely belongs to no item. The appended zero
    // byte catches a check that stops at the end of a C string.
    const Case cases[] = {
        {QByteArray(), SecretStatus::invalidReference},
        {"/org/freedesktop/secrets/collection/login/1", SecretStatus::invalidReference},
        {reference + "x", SecretStatus::invalidReference},
        {reference.left(10), SecretStatus::invalidReference},
        {QByteArray(reference).append('\0'), SecretStatus::invalidReference},
        {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8(),
         SecretStatus::itemNotFound},
    };
    for (const Case &c : cases) {
        SecretPasswordLookup resolved = m_store->password(c.reference);
        EXPECT_EQ(resolved.outcome.status, c.status) << c.reference.toStdString();
        EXPECT_FALSE(resolved.password);
    }
}

TEST_F(SecretStoreContract, PasswordBytesAndTextsSurviveAsTheyAre) {
    // Empty, UTF-8, not valid UTF-8 and long: a store that passes passwords through a text type
    // would damage the third. Its length is given as 11, the two odd bytes and nine of text.
    const QByteArray passwords[] = {QByteArray(), QByteArray("p\xC3\xA4ss \xE2\x9C\x93"),
                                    QByteArray("\xFF\xFE not text", 11), QByteArray(4096, 'x')};
    int n = 0;
    for (const QByteArray &password : passwords) {
        // The number makes four different accounts, "élève 0" to "élève 3"; with a single one the
        // second add would be refused as a duplicate.
        const QString account = QStringLiteral("\u00e9l\u00e8ve %1").arg(n++);
        ASSERT_TRUE(m_store->add(item(m_service, account, password)).succeeded());
        SecretLookup found = m_store->find({m_service, account}, true);
        ASSERT_TRUE(found.item);
        EXPECT_EQ(found.item->account, account);
        EXPECT_EQ(found.item->password, password);
        EXPECT_EQ(m_store->password(found.item->persistentReference).password, password);
    }
}

TEST_F(SecretStoreContract, AccountAndCommentMayBeAbsent) {
    GenericPasswordItem bare = item(m_service, std::nullopt, "pw");
    bare.comment.reset();
    ASSERT_TRUE(m_store->add(bare).succeeded());
    SecretLookup found = m_store->find({m_service, std::nullopt});
    ASSERT_TRUE(found.item);
    EXPECT_FALSE(found.item->account);
    EXPECT_FALSE(found.item->comment);
    // Having no account is part of an item's identity too, so a second such item of the service is
    // a duplicate.
    EXPECT_EQ(m_store->add(bare).status, SecretStatus::duplicateItem);
    // An empty account is a value to match and differs from an absent one, so this finds nothing
    // although the service has an item.
    EXPECT_EQ(m_store->find({m_service, QString()}).outcome.status, SecretStatus::itemNotFound);
}

}  // namespace
