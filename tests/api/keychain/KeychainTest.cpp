/*
 * Checks which find, add, update and remove operations Keychain performs on the shared
 * SecretStore, and what it prints when one of them fails. The fixture installs a fresh
 * InMemorySecretStore for each of its tests and uninstalls it afterwards. A test seeds items or
 * injects a failure for one operation, calls Keychain, and then looks at the items, the call
 * counts and the captured output. Several table tests install a local store per case, so that no
 * item or count carries over between cases. The last test runs with no store at all.
 */
#include <gtest/gtest.h>

#include "api/client/Keychain.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/TestHome.h"

namespace {

using Operation = InMemorySecretStore::Operation;

const QString kService = QStringLiteral("com.quorlin.osx.token");
// Written out here, not taken from Keychain, so that the comparison with
// requiresUserInteractionValue() notices a change to the text.
const QString kMarker = QStringLiteral("requires user interaction");

// googletest builds a new fixture object for each test, so items, injected failures and call
// counts do not pass from one test to the next.
class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override { SecretStore::setShared(&m_store); }
    // Runs before m_store is destroyed, so the shared pointer does not outlast it. Tests that
    // installed a local store depend on this call too.
    void TearDown() override { SecretStore::setShared(nullptr); }

    // Puts an item straight into the store, as an earlier write (or another program) left it.
    void seed(std::optional<QString> account, QByteArray password, std::optional<QString> comment,
              QString label = QStringLiteral("Seeded"), QString service = kService) {
        GenericPasswordItem item;
        item.service = std::move(service);
        item.account = std::move(account);
        item.password = std::move(password);
        item.comment = std::move(comment);
        item.label = std::move(label);
        // A failed ASSERT leaves seed() alone; the calling test goes on. The store counts this
        // call as an add, which tests that count adds have to allow for.
        ASSERT_TRUE(m_store.add(item).succeeded());
    }

    // Runs `work` and answers what it printed to standard output.
    template <typename Work>
    std::string printedBy(Work work) {
        ::testing::internal::CaptureStdout();
        // googletest allows one capture of standard output at a time, so the work must not start
        // another.
        work();
        return ::testing::internal::GetCapturedStdout();
    }

    InMemorySecretStore m_store;
};

TEST_F(KeychainTest, WritingWithoutAnItemAddsOneWithLabelAccountAndPasswordButNoMarker) {
    EXPECT_EQ(printedBy([] { Keychain::setPassword(kService, "token", "s\u00e9cret"); }), "");

    ASSERT_EQ(m_store.items().size(), 1u);
    const GenericPasswordItem &item = m_store.items().front();
    EXPECT_EQ(item.service, kService);
    EXPECT_EQ(item.account, QStringLiteral("token"));
    // The password is stored as UTF-8 bytes: the accented letter becomes C3 A9, so six characters
    // take seven bytes.
    EXPECT_EQ(item.password, QStringLiteral("s\u00e9cret").toUtf8());
    EXPECT_EQ(item.label, QStringLiteral("Quorlin"));
    // The comment is an optional and has to hold an empty text. An absent comment would not
    // compare equal to QString().
    EXPECT_EQ(item.comment, QString());
    EXPECT_FALSE(Keychain::requiresUserInteraction(kService));
    EXPECT_EQ(Keychain::requiresUserInteractionValue(), kMarker);
}

TEST_F(KeychainTest, WritingOverAnItemUpdatesItInPlaceKeepsItsLabelAndClearsAnOldMarker) {
    seed(QStringLiteral("old-token"), "old-secret", kMarker);
    // Copied before the write, so that the check below compares the old reference with whatever
    // the item carries afterwards.
    const QByteArray reference = m_store.items().front().persistentReference;

    Keychain::setPassword(kService, "new-token", "new-secret");

    ASSERT_EQ(m_store.items().size(), 1u);
    const GenericPasswordItem &item = m_store.items().front();
    EXPECT_EQ(item.account, QStringLiteral("new-token"));
    EXPECT_EQ(item.password, QByteArray("new-secret"));
    EXPECT_EQ(item.comment, QString());
    // An update leaves the label alone; a newly added item would say Quorlin.
    EXPECT_EQ(item.label, QStringLiteral("Seeded"));
    EXPECT_EQ(item.persistentReference, reference);
    EXPECT_EQ(m_store.calls(Operation::add), 1);  // the seed alone
}

TEST_F(KeychainTest, UpdatingAnItemWithoutAccountMatchesItByServiceAlone) {
    // With no account on the item, the service is all that can identify it. A match that also
    // asked for an account would miss it and leave two items.
    seed(std::nullopt, "x", std::nullopt);
    Keychain::setPassword(kService, "token", "secret");
    ASSERT_EQ(m_store.items().size(), 1u);
    EXPECT_EQ(m_store.items().front().account, QStringLiteral("token"));
}

TEST_F(KeychainTest, FailedUpdateIsPrintedThenTheItemIsReplacedByAFreshOne) {
    seed(QStringLiteral("old-token"), "old-secret", QString());
    // The failure is injected for update alone. Find, remove and add still work, and the write
    // needs them to replace the item.
    m_store.setFailure(Operation::update, SecretOutcome::failure(SecretStatus::failed,
                                                                 QStringLiteral("access denied")));

    const std::string printed =
        printedBy([] { Keychain::setPassword(kService, "token", "secret"); });

    EXPECT_EQ(printed, "Keychain error: The Secret Service failed: access denied\n");
    ASSERT_EQ(m_store.items().size(), 1u);
    const GenericPasswordItem &item = m_store.items().front();
    EXPECT_EQ(item.account, QStringLiteral("token"));
    EXPECT_EQ(item.password, QByteArray("secret"));
    // The label is Quorlin and no longer Seeded, which shows that this is a new item and not the
    // old one changed.
    EXPECT_EQ(item.label, QStringLiteral("Quorlin"));
    EXPECT_EQ(item.comment, QString());
}

TEST_F(KeychainTest, FailedSearchReplacesTheItemsSilently) {
    seed(QStringLiteral("a"), "1", QString());
    seed(QStringLiteral("b"), "2", QString());
    // When the search fails as locked, the write goes on without knowing what is stored. It clears
    // the whole service, here both a and b, and adds one item. Unlike a failed update, this prints
    // nothing.
    m_store.setFailure(Operation::find, SecretOutcome::failure(SecretStatus::locked));

    EXPECT_EQ(printedBy([] { Keychain::setPassword(kService, "token", "secret"); }), "");

    ASSERT_EQ(m_store.items().size(), 1u);
    EXPECT_EQ(m_store.items().front().account, QStringLiteral("token"));
    EXPECT_EQ(m_store.items().front().label, QStringLiteral("Quorlin"));
}

TEST_F(KeychainTest, UnreachableStoreIsPrintedOnceAndNotAskedAgain) {
    // These two statuses end the write at its first call, whereas a search that fails as locked
    // goes on to replace the items.
    for (SecretStatus status : {SecretStatus::notAvailable, SecretStatus::timedOut}) {
        InMemorySecretStore store;
        SecretStore::setShared(&store);
        store.setFailure(Operation::find, SecretOutcome::failure(status, QStringLiteral("gone")));

        const std::string printed =
            printedBy([] { Keychain::setPassword(kService, "token", "secret"); });

        // The expected text is built with errorMessage(), so this checks the prefix, the line end
        // and that there is one message, and leaves the wording to the store.
        EXPECT_EQ(
            printed,
            "Keychain error: " +
                SecretStore::errorMessage(SecretOutcome::failure(status, "gone")).toStdString() +
                "\n");
        EXPECT_EQ(store.calls(Operation::find), 1);
        // Nothing may be changed after the failed search. With a store that times out, each
        // further call could also mean another wait.
        EXPECT_EQ(store.calls(Operation::update) + store.calls(Operation::remove) +
                      store.calls(Operation::add),
                  0);
    }
}

TEST_F(KeychainTest, FailedAddIsSilentAndLeavesNoItem) {
    // The search finds nothing and the add then fails. No output tells of it; the read below is
    // what shows that nothing was stored.
    m_store.setFailure(Operation::add, SecretOutcome::failure(SecretStatus::locked));
    EXPECT_EQ(printedBy([] { Keychain::setPassword(kService, "token", "secret"); }), "");
    EXPECT_FALSE(Keychain::getLoginData(kService));
}

TEST_F(KeychainTest, ReadsGiveThePairOnlyWhenEveryPartIsThere) {
    struct Case {
        const char *name;
        std::optional<QString> account;
        QByteArray password;
        bool loginData;  // getLoginData and getPassword("token") give a value
        bool tokenData;  // getTokenData gives a value
    };
    // getLoginData returns the password as text, so its bytes must be valid UTF-8. C3 announces a
    // two-byte character and 28 cannot continue it, so that row gives no login data. getTokenData
    // hands out a reference in place of the password and still answers. An empty password counts
    // as present, but a missing account makes both give nothing.
    const Case cases[] = {
        {"complete", QStringLiteral("token"), "secret", true, true},
        {"empty password", QStringLiteral("token"), "", true, true},
        {"no account", std::nullopt, "secret", false, false},
        {"password not UTF-8", QStringLiteral("token"), "\xC3\x28", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InMemorySecretStore store;
        SecretStore::setShared(&store);
        GenericPasswordItem item;
        item.service = kService;
        item.account = c.account;
        item.password = c.password;
        ASSERT_TRUE(store.add(item).succeeded());

        auto login = Keychain::getLoginData(kService);
        EXPECT_EQ(login.has_value(), c.loginData);
        EXPECT_EQ(Keychain::hasLoginData(kService), c.loginData);
        if (login) {
            EXPECT_EQ(*login, (Keychain::LoginData{*c.account, QString::fromUtf8(c.password)}));
        }
        // The account is tested for being there, not for its text. Each row that has one uses
        // token, the name asked for here.
        EXPECT_EQ(Keychain::getPassword(kService, "token").has_value(), c.loginData && c.account);

        auto token = Keychain::getTokenData(kService);
        EXPECT_EQ(token.has_value(), c.tokenData);
        if (token) {
            EXPECT_EQ(token->username, *c.account);
            EXPECT_EQ(token->passwordReference, store.items().front().persistentReference);
            // Asking by account and asking for the token data must lead to the same reference.
            EXPECT_EQ(Keychain::getPasswordReference(kService, *c.account),
                      token->passwordReference);
        }
    }
}

TEST_F(KeychainTest, ReadsOfAMissingOrUnreadableItemGiveNothingAndPrintNothing) {
    seed(QStringLiteral("token"), "secret", kMarker);
    const std::string printed = printedBy([] {
        const QString other = QStringLiteral("com.example.other");
        EXPECT_FALSE(Keychain::getLoginData(other));
        EXPECT_FALSE(Keychain::hasLoginData(other));
        EXPECT_FALSE(Keychain::getTokenData(other));
        // The service does have an item, but its account is token, so these two lookups miss on
        // the account alone.
        EXPECT_FALSE(Keychain::getPasswordReference(kService, "someone-else"));
        EXPECT_FALSE(Keychain::getPassword(kService, "someone-else"));
        // The seeded item is marked, so a lookup that ignored the service would answer true here.
        EXPECT_FALSE(Keychain::requiresUserInteraction(other));
    });
    EXPECT_EQ(printed, "");

    // From here on the item exists but cannot be searched for. The reads give the same nothing as
    // for a missing item, and even the marked item counts as unmarked, so a caller cannot tell the
    // two situations apart by these answers.
    m_store.setFailure(Operation::find, SecretOutcome::failure(SecretStatus::locked));
    EXPECT_EQ(printedBy([] {
                  EXPECT_FALSE(Keychain::getLoginData(kService));
                  EXPECT_FALSE(Keychain::getTokenData(kService));
                  EXPECT_FALSE(Keychain::getPasswordReference(kService, "token"));
                  EXPECT_FALSE(Keychain::getPassword(kService, "token"));
                  EXPECT_FALSE(Keychain::requiresUserInteraction(kService));
              }),
              "");
}

TEST_F(KeychainTest, MarkerIsRecognisedOnlyAsTheExactText) {
    struct Case {
        std::optional<QString> comment;
        bool marked;
    };
    // The comparison neither ignores case nor trims: capitals or one trailing space turn the
    // marker into an ordinary comment. An absent and an empty comment both mean unmarked.
    const Case cases[] = {{std::nullopt, false},
                          {QString(), false},
                          {QStringLiteral("Requires User Interaction"), false},
                          {kMarker + " ", false},
                          {kMarker, true}};
    for (const Case &c : cases) {
        InMemorySecretStore store;
        SecretStore::setShared(&store);
        GenericPasswordItem item;
        item.service = kService;
        item.account = QStringLiteral("token");
        item.comment = c.comment;
        ASSERT_TRUE(store.add(item).succeeded());
        EXPECT_EQ(Keychain::requiresUserInteraction(kService), c.marked)
            << c.comment.value_or("(none)").toStdString();
    }
}

TEST_F(KeychainTest, ConfirmingClearsAMarkerThatAnOlderVersionLeftAndNoWriteSetsItAgain) {
    seed(QStringLiteral("token"), "secret", kMarker);
    EXPECT_TRUE(Keychain::requiresUserInteraction(kService));

    EXPECT_EQ(printedBy([] { Keychain::resetRequiresUserInteraction(kService); }), "");
    EXPECT_FALSE(Keychain::requiresUserInteraction(kService));
    EXPECT_EQ(m_store.items().front().comment, QString());
    // Clearing the marker changes the comment alone; the account and password have to come through
    // that update untouched.
    EXPECT_EQ(Keychain::getLoginData(kService), (Keychain::LoginData{"token", "secret"}));

    // A later write must not bring the marker back, although it updates the same item.
    Keychain::setPassword(kService, "token2", "secret2");
    EXPECT_FALSE(Keychain::requiresUserInteraction(kService));
}

TEST_F(KeychainTest, ConfirmingWithoutAnItemDoesNothing) {
    EXPECT_EQ(printedBy([] { Keychain::resetRequiresUserInteraction(kService); }), "");
    // No update is even tried, and no item is created just to hold a cleared marker.
    EXPECT_EQ(m_store.calls(Operation::update), 0);
    EXPECT_TRUE(m_store.items().empty());
    EXPECT_FALSE(Keychain::requiresUserInteraction(kService));
}

TEST_F(KeychainTest, FailedConfirmationIsPrinted) {
    seed(QStringLiteral("token"), "secret", kMarker);
    m_store.setFailure(Operation::update, SecretOutcome::failure(SecretStatus::locked));
    EXPECT_EQ(printedBy([] { Keychain::resetRequiresUserInteraction(kService); }),
              "Keychain error: The keyring is locked.\n");
    // Passing std::nullopt takes the injected failure away again. The failed update changed
    // nothing, so the item is still marked and can be confirmed later.
    m_store.setFailure(Operation::update, std::nullopt);
    EXPECT_TRUE(Keychain::requiresUserInteraction(kService));
}

TEST_F(KeychainTest, DeleteRemovesEveryItemOfTheServiceOnly) {
    seed(QStringLiteral("a"), "1", kMarker);
    seed(QStringLiteral("b"), "2", kMarker);
    // This item belongs to another service and has to survive, while a and b both go, whatever
    // their accounts.
    seed(QStringLiteral("c"), "3", kMarker, "Other", QStringLiteral("com.example.other"));

    EXPECT_EQ(printedBy([] { Keychain::deleteItem(kService); }), "");
    EXPECT_FALSE(Keychain::getLoginData(kService));
    EXPECT_TRUE(Keychain::getLoginData(QStringLiteral("com.example.other")));

    // A failed removal is silent, unlike the failed update in the confirmation test above.
    m_store.setFailure(Operation::remove, SecretOutcome::failure(SecretStatus::locked));
    EXPECT_EQ(printedBy([] { Keychain::deleteItem(QStringLiteral("com.example.other")); }), "");
}

TEST_F(KeychainTest, PlaceholderCredentialCanBeWrittenAndReadBackByReference) {
    // What profile installation does when there is no token item yet.
    Keychain::setPassword(kService, "quux", "quux");
    auto reference = Keychain::getPasswordReference(kService, "quux");
    ASSERT_TRUE(reference);
    // The store resolves the reference without being given a service or an account, so the
    // reference alone is enough to reach the password.
    SecretPasswordLookup resolved = m_store.password(*reference);
    EXPECT_EQ(resolved.password, QByteArray("quux"));
    EXPECT_EQ(Keychain::getTokenData(kService), (Keychain::TokenData{"quux", *reference}));
}

TEST_F(KeychainTest, TheTokenItemSurvivesItsNextWriteUnderOneReference) {
    Keychain::setPassword(kService, "first-token", "first-secret");
    auto before = Keychain::getTokenData(kService);
    ASSERT_TRUE(before);
    Keychain::setPassword(kService, "second-token", "second-secret");
    auto after = Keychain::getTokenData(kService);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->username, QStringLiteral("second-token"));
    // The account and password change but the reference stays. Whoever kept it from the first
    // write now gets second-secret through it, with nothing to update on their side.
    EXPECT_EQ(after->passwordReference, before->passwordReference);
    EXPECT_EQ(m_store.password(after->passwordReference).password, QByteArray("second-secret"));
    EXPECT_FALSE(Keychain::getPassword(kService, "first-token"));
    EXPECT_EQ(Keychain::getPassword(kService, "second-token"), QStringLiteral("second-secret"));
}

}  // namespace

TEST_F(KeychainTest, AnswersWhetherTheKeyringIsLocked) {
    // Locked is the one status here that answers true. A store that is unavailable or still
    // loading gives false, so false does not mean that the keyring can be used.
    const std::pair<SecretStatus, bool> cases[] = {{SecretStatus::success, false},
                                                   {SecretStatus::locked, true},
                                                   {SecretStatus::notAvailable, false},
                                                   {SecretStatus::loading, false}};
    for (const auto &[status, locked] : cases) {
        // A default-made SecretOutcome stands for success; failure() builds the others.
        m_store.setKeyringStatus(status == SecretStatus::success ? SecretOutcome{}
                                                                 : SecretOutcome::failure(status));
        EXPECT_EQ(Keychain::isKeyringLocked(), locked) << static_cast<int>(status);
    }
}

TEST(KeychainWithoutStore, NothingInstalledGivesNothingAndReportsTheLoadAsFailed) {
    // This is a plain TEST, so the fixture's SetUp does not run and no store is put in place after
    // this call.
    SecretStore::setShared(nullptr);
    ::testing::internal::CaptureStdout();
    Keychain::setPassword(kService, "token", "secret");
    EXPECT_FALSE(Keychain::getLoginData(kService));
    EXPECT_FALSE(Keychain::isKeyringLocked());
    // The one line comes from the write; the read and the lock question add nothing to it.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Keychain error: No Secret Service is available: no secret store is installed\n");
    // Stays empty until the callback runs, which keeps not yet answered apart from answered with
    // false.
    std::optional<bool> loaded;
    Keychain::whenLoaded([&](bool done) { loaded = done; });
    EXPECT_FALSE(loaded);  // always through the main queue
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }));
    EXPECT_FALSE(*loaded);
}
