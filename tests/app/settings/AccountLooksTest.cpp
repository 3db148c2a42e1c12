// What the Account tab and its change sheets show, as plain functions of the service's user
// and of what was typed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QTimeZone>

#include "api/model/JsonDecoder.h"
#include "app/ui/settings/AccountLooks.h"

using nlohmann::json;

namespace {

// Feeds one JSON user, edited per case, through the real decoder and compares what accountLook
// makes of it with literal texts. userWith reads the fixture anew through accountUser on each
// call, so no case sees the edits of another. Locale and time zone go in as arguments, which keeps
// the expected dates independent of the machine. The tests of the sheets skip the fixture and call
// the check and message functions with plain strings.
json accountUser() {
    QFile file(QStringLiteral(ACCOUNT_FIXTURES "/account-user.json"));
    // ADD_FAILURE because an ASSERT cannot return from a function with a result. It does not stop
    // here: the unopened file reads as empty, and json::parse then throws on the empty text.
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing account-user.json";
    return json::parse(file.readAll().toStdString());
}

// The fixture with its changes applied: a value put at a JSON pointer, or removed for null
// given as `removed`.
struct Change {
    const char *pointer;
    // A nullptr here with `removed` left false writes a JSON null, which is a different input from
    // a missing key.
    json value;
    bool removed = false;
};

// Applies the changes in order. A document that does not decode is recorded as a failure and gives
// nullopt, so callers assert the result before using it.
std::optional<User> userWith(const std::vector<Change> &changes) {
    json document = accountUser();
    for (const Change &change : changes) {
        const json::json_pointer at(change.pointer);
        if (change.removed) {
            // For "/subscription/enddate" the parent is "/subscription" and the erased key
            // "enddate"; for "/user_email" the parent is the document itself.
            document[at.parent_pointer()].erase(at.back());
        } else {
            // operator[] creates a missing key of an object, so a change can add a field as well
            // as replace one.
            document[at] = change.value;
        }
    }
    auto decoded = JsonDecoder().decode<User>(document);
    if (!decoded) {
        ADD_FAILURE() << decoded.error->description().toStdString();
        return std::nullopt;
    }
    return *decoded.value;
}

// The mask has a fixed length of eight and so tells nothing about the length of the real password.
const QString kBullets = QString::fromUtf8("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

}  // namespace

TEST(AccountLooksTest, AccountTabShowsTheServicesUser) {
    struct Case {
        const char *what;
        std::vector<Change> changes;
        const char *email;
        const char *planName;
        // Follows the cancel date alone: it stays true for a cancelled plan whose end date is
        // null.
        bool expiresCaption;
        const char *dateText;
        // Count and limit, "3 / 98"; a limit of 99 is left out, giving "3". With an unknown count
        // the limit is written even then: "unknown / 99".
        const char *devices;
    };
    const Case cases[] = {
        {"renewing plan",
         {},
         "alex@example.com",
         "Premium",
         false,
         "January 15, 2027 at 8:00\u202fAM",
         "3 / 5"},
        {"cancelled plan",
         {{"/subscription/canceldate", "2026-03-01 10:00:00"}},
         "alex@example.com",
         "Premium",
         true,
         "January 15, 2027 at 8:00\u202fAM",
         "3 / 5"},
        {"cancelled, no end date",
         {{"/subscription/canceldate", "2026-03-01 10:00:00"}, {"/subscription/enddate", nullptr}},
         "alex@example.com",
         "Premium",
         true,
         "",
         "3 / 5"},
        {"renewing, no end date",
         {{"/subscription/enddate", nullptr, true}},
         "alex@example.com",
         "Premium",
         false,
         "",
         "3 / 5"},
        {"no e-mail",
         {{"/user_email", nullptr, true}},
         "",
         "Premium",
         false,
         "January 15, 2027 at 8:00\u202fAM",
         "3 / 5"},
        {"limit 98",
         {{"/subscription/product/plan/max_devices", 98}},
         "alex@example.com",
         "Premium",
         false,
         "January 15, 2027 at 8:00\u202fAM",
         "3 / 98"},
        {"limit 99 counts as unlimited",
         {{"/subscription/product/plan/max_devices", 99}},
         "alex@example.com",
         "Premium",
         false,
         "January 15, 2027 at 8:00\u202fAM",
         "3"},
        {"no device count",
         {{"/activateddevices", nullptr, true}},
         "alex@example.com",
         "Premium",
         false,
         "January 15, 2027 at 8:00\u202fAM",
         "unknown / 5"},
        {"no device count, unlimited",
         {{"/activateddevices", nullptr, true}, {"/subscription/product/plan/max_devices", 99}},
         "alex@example.com",
         "Premium",
         false,
         "January 15, 2027 at 8:00\u202fAM",
         "unknown / 99"},
        {"device count no number",
         {{"/activateddevices", "three"}},
         "alex@example.com",
         "Premium",
         false,
         "January 15, 2027 at 8:00\u202fAM",
         "unknown / 5"},
    };
    for (const Case &c : cases) {
        const auto user = userWith(c.changes);
        // Stops here on a failed decode, since accountLook also accepts an empty user and would
        // only produce a row of misleading mismatches.
        ASSERT_TRUE(user) << c.what;
        const AccountLook look = accountLook(user, "en_US", QTimeZone::utc());
        EXPECT_TRUE(look.showsUserData) << c.what;
        EXPECT_EQ(look.username, "alex") << c.what;
        EXPECT_EQ(look.password, kBullets) << c.what;
        EXPECT_EQ(look.email, QString::fromUtf8(c.email)) << c.what;
        EXPECT_EQ(look.planName, QString::fromUtf8(c.planName)) << c.what;
        EXPECT_EQ(look.showsExpiresCaption, c.expiresCaption) << c.what;
        EXPECT_EQ(look.dateText, QString::fromUtf8(c.dateText)) << c.what;
        EXPECT_EQ(look.activeDevices, QString::fromUtf8(c.devices)) << c.what;
    }
    // A product the service sent without a display name.
    auto nameless = userWith({});
    ASSERT_TRUE(nameless);
    // Emptied on the decoded user, not in the JSON, so this tests accountLook without involving
    // the decoder.
    nameless->subscription.product.displayName.reset();
    EXPECT_EQ(accountLook(nameless, "en_US", QTimeZone::utc()).planName, QString());
    // No user at all gives the default look, compared as a whole.
    EXPECT_EQ(accountLook(std::nullopt, "en_US", QTimeZone::utc()), AccountLook());
}

// The fixture's end, 08:00 UTC, is 17:00 in Tokyo and 09:00 in Berlin in winter. Thai dates
// customarily use the Buddhist calendar, where 2027 is 2570, so finding 2027 shows that the
// Gregorian year is kept.
TEST(AccountLooksTest, EndDateReadsInTheUsersZoneAndLocaleButTheGregorianCalendar) {
    const auto user = userWith({});
    ASSERT_TRUE(user);
    const QTimeZone tokyo("Asia/Tokyo");
    // Only year and time are looked for, which leaves the Thai wording around them open.
    const QString thai = accountLook(user, "th_TH", tokyo).dateText;
    EXPECT_TRUE(thai.contains("2027")) << thai.toStdString();
    EXPECT_TRUE(thai.contains("17:00")) << thai.toStdString();
    const QString german = accountLook(user, "de_DE", QTimeZone("Europe/Berlin")).dateText;
    EXPECT_EQ(german, QString::fromUtf8("15. Januar 2027 um 09:00"));
}

TEST(AccountLooksTest, SheetsCheckTheirFieldsInOrder) {
    const QString currentBlank = "Current password cannot be blank.";
    const QString newBlank = "New password cannot be blank.";
    const QString differ = "New passwords have to be the same";
    struct Case {
        const char *current;
        const char *changed;
        const char *retyped;
        // nullopt means that the fields pass and the change may be sent.
        std::optional<QString> error;
    };
    // The first failing check decides: current blank, then either new field blank, then the two
    // new ones unequal. White space alone counts as blank, but nothing is trimmed for the
    // comparison: "new-pass " differs from "new-pass" and passes when typed twice.
    const Case cases[] = {
        {"", "", "", currentBlank},
        {"   ", "new-pass", "new-pass", currentBlank},
        {"\n\t ", "new-pass", "new-pass", currentBlank},
        {"old", "", "new-pass", newBlank},
        {"old", "new-pass", "", newBlank},
        {"old", "  ", "  ", newBlank},
        {"old", "new-pass ", "new-pass", differ},
        {"old", "New-pass", "new-pass", differ},
        {"old", "new-pass ", "new-pass ", std::nullopt},
        {" old ", "new-pass", "new-pass", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(passwordChangeError(c.current, c.changed, c.retyped), c.error)
            << "[" << c.current << "] [" << c.changed << "] [" << c.retyped << "]";
    }

    // The flag says whether the text counts as blank. " alex " does not: spaces around a name are
    // no error.
    const std::pair<const char *, bool> names[] = {
        {"", true}, {" \n \t", true}, {" alex ", false}, {"alex", false}};
    for (const auto &[name, blank] : names) {
        EXPECT_EQ(usernameChangeError(name),
                  blank ? std::optional<QString>("New username cannot be blank.") : std::nullopt)
            << "[" << name << "]";
        // No format check of the address: the service judges it.
        EXPECT_EQ(emailChangeError(name),
                  blank ? std::optional<QString>("New email cannot be blank.") : std::nullopt)
            << "[" << name << "]";
    }
}

TEST(AccountLooksTest, EachSheetNamesItsFailure) {
    EXPECT_EQ(changeFailedMessage(UserField::password),
              "Could not change the password. Please try again later.");
    EXPECT_EQ(changeFailedMessage(UserField::username),
              "Could not change username. Please try again later.");
    EXPECT_EQ(changeFailedMessage(UserField::email),
              "Could not change email. Please try again later.");
}
