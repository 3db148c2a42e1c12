/*
 * Checks the pure decisions behind the delegate without starting an application: poll interval,
 * session, unreadable answers, the start-up gate, server lists, user texts and enum names. Most
 * tests walk a table of inputs and expected results and print the failing row's input, so a new
 * rule usually means a new row. No state passes between the tests. What the delegate does with
 * these decisions in a running program is tested with the bench, so a changed rule can show up
 * there too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/controller/AppDelegate.h"
#include "app/controller/AppDelegateRules.h"
#include "app/core/connection/ConnectPipeline.h"
#include "app/core/connection/ConnectionManager.h"
#include "app/core/location/LocationCategory.h"

using namespace AppDelegateRules;

// An interval counts from 60 seconds upwards, and 60 itself still passes. A lower value is not
// raised to 60 but replaced by the default, so 59.9 gives 1200. NaN fails every ordered comparison
// and infinity passes a plain lower bound, so both need their own row.
TEST(AppDelegateRules, UnusableStatusPollIntervalsFallBackToTheDefault) {
    struct Case {
        double reported;
        double expected;
    };
    const Case cases[] = {
        {1200, 1200},
        {60, 60},
        {3600, 3600},
        {59.9, 1200},
        {0, 1200},
        {-5, 1200},
        {std::numeric_limits<double>::quiet_NaN(), 1200},
        {std::numeric_limits<double>::infinity(), 1200},
    };
    for (const auto &c : cases) EXPECT_EQ(statusPollInterval(c.reported), c.expected) << c.reported;
}

// The stored item's usability and the session are separate answers: a good token with nobody
// signed in is usable but gives no session. "quux" is the placeholder token and counts like an
// empty one, whatever secret comes with it.
TEST(AppDelegateRules, OnlyASignedInUserWithARealTokenHasASession) {
    using Item = std::optional<Keychain::LoginData>;
    struct Case {
        bool signedIn;
        Item item;
        bool usable;
        bool session;
    };
    const Case cases[] = {
        {true, Keychain::LoginData{"token", "secret"}, true, true},
        {false, Keychain::LoginData{"token", "secret"}, true, false},
        {true, std::nullopt, false, false},
        {true, Keychain::LoginData{"quux", "secret"}, false, false},
        {true, Keychain::LoginData{"", "secret"}, false, false},
        {false, std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        // The token sits in the item's username field, so this labels the row with its token, or
        // with "none" where nothing is stored.
        const QString name = c.item ? c.item->username : QString("none");
        EXPECT_EQ(isUsableToken(c.item), c.usable) << name.toStdString();
        EXPECT_EQ(hasSession(c.signedIn, c.item), c.session)
            << name.toStdString() << " signed in " << c.signedIn;
    }
}

// A refused token and an unreachable service are errors that were understood, so they don't count
// as unreadable. The difference matters at launch, where an unreadable answer keeps the account
// and a refused token signs the user out.
TEST(AppDelegateRules, AnAnswerIsUnreadableWhenItDoesNotDecodeOrBringsNothing) {
    struct Case {
        const char *name;
        bool hasValue;
        std::optional<ApiError> error;
        bool unreadable;
    };
    const Case cases[] = {
        {"value", true, std::nullopt, false},
        {"neither value nor error", false, std::nullopt, true},
        {"decoding error", false,
         ApiError(DecodingError(DecodingError::Kind::dataCorrupted, {}, "not JSON")), true},
        {"service unreachable", false, ApiError(ResponseError::notReachable), false},
        {"token refused", false, ApiError(ResponseError::unauthorized), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isUnreadableAnswer(c.hasValue, c.error), c.unreadable) << c.name;
    }
}

// One pending activity is enough to hold the gate shut, and the empty set opens it. The last row
// shows that activities add up: ending one of two must not let the popover out early.
TEST(AppDelegateRules, PopoverWaitsForEveryStartUpActivity) {
    using A = AppActivity;
    struct Case {
        std::set<AppActivity> activities;
        bool open;
    };
    const Case cases[] = {
        {{}, true},
        {{A::launching}, false},
        {{A::onboarding}, false},
        {{A::initializingVpnManager}, false},
        {{A::launching, A::initializingVpnManager}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(startUpGateOpen(c.activities), c.open)
            << appActivitiesDescription(c.activities).toStdString();
    }
}

// There are fewer server lists than categories: smart and privateIp have none of their own and ask
// for the general one.
TEST(AppDelegateRules, EachCategoryAsksItsServerList) {
    using C = LocationCategory;
    using P = ServerProfile;
    const std::pair<C, P> cases[] = {{C::smart, P::general},
                                     {C::general, P::general},
                                     {C::downloading, P::downloading},
                                     {C::streaming, P::streaming},
                                     {C::privateIp, P::general}};
    for (const auto &[category, profile] : cases) {
        EXPECT_EQ(ConnectPipeline::serverProfile(category), profile) << int(category);
    }
}

TEST(AppDelegateRules, UserVisibleTextsAreTheProgramsOwn) {
    EXPECT_EQ(serverListErrorMessage(), "VPN connection failed: could not get server list.");
    EXPECT_EQ(noServersErrorMessage(), "VPN connection failed: no servers found.");
    EXPECT_EQ(connectErrorMessage(), "VPN connection failed: error while trying to connect.");
    // Only the opening sentence and the word "charon" are held here, so the rest of this message
    // can be reworded without touching the test.
    EXPECT_TRUE(AppDelegate::charonUnreachableMessage().startsWith(connectErrorMessage()));
    EXPECT_TRUE(AppDelegate::charonUnreachableMessage().contains("charon"));
}

// One text can hold the placeholder several times, so replacing just the first would leave
// "{appName}" on screen. A text without it comes back unchanged.
TEST(AppDelegateRules, AppNamePlaceholdersAreAllReplaced) {
    EXPECT_EQ(AppDelegate::replaceAppNamePlaceholders("Quit {appName} and {appName}"),
              "Quit Quorlin and Quorlin");
    EXPECT_EQ(AppDelegate::replaceAppNamePlaceholders("Help"), "Help");
}

// The logs and the activity description name the cases as the code spells them; the names come
// from the meta-object, so an enum that lost its registration would log empty names.
TEST(EnumNames, CasesAreNamedAsSpelled) {
    // The activities are held in a set, so the description lists them by enumerator value and not
    // in the order they were added.
    EXPECT_EQ(appActivitiesDescription({AppActivity::launching, AppActivity::onboarding,
                                        AppActivity::initializingVpnManager}),
              "[launching, onboarding, initializingVpnManager]");
    // Unlike the activities, a new ConnectionError case is not noticed here by itself; it needs
    // its own row.
    const std::pair<ConnectionError, const char *> errors[] = {
        {ConnectionError::generic, "generic"},
        {ConnectionError::tunnelStartFailed, "tunnelStartFailed"},
        {ConnectionError::configurationError, "configurationError"},
        {ConnectionError::vpnManagerUnavailable, "vpnManagerUnavailable"},
        {ConnectionError::keychainAccessFailed, "keychainAccessFailed"},
        {ConnectionError::reconnectFailed, "reconnectFailed"},
        {ConnectionError::endOfServerListReached, "endOfServerListReached"},
    };
    for (const auto &[error, text] : errors) EXPECT_EQ(connectionErrorName(error), text);
    const std::pair<LocationCategory, const char *> categories[] = {
        {LocationCategory::smart, "smart"},
        {LocationCategory::general, "general"},
        {LocationCategory::downloading, "downloading"},
        {LocationCategory::streaming, "streaming"},
        {LocationCategory::privateIp, "privateIp"},
    };
    for (const auto &[category, text] : categories) EXPECT_EQ(name(category), text);
}
