// The Wi-Fi rules' decisions, and the rules engine over real settings.
#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotRules.h"
#include "app/core/settings/Settings.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using HotspotRules::NotificationAnswer;

// NetworkManager's access-point flags.
constexpr quint32 kPrivacy = 0x1;
// The PSK, SAE and enterprise masks go in as wpa or rsn in the cases below, while the privacy and
// WPS bits go in as flags.
constexpr quint32 kPskCcmp = 0x100 | 0x8;  // WPA2 personal
constexpr quint32 kSae = 0x400;            // WPA3 personal
constexpr quint32 kEap = 0x200;            // enterprise
constexpr quint32 kWpsOnly = 0x2;          // a capability flag that says nothing of privacy

// One sign of protection in any of the three words is enough for encrypted: WEP shows just the
// privacy bit, and the WPA3 row without that bit still counts because rsn is 0x400. The WPS row
// has flags 0x2, which is not zero, and must still give none, so the flags word has to be tested
// for the privacy bit and not compared with zero.
TEST(HotspotRules, SecurityFromAccessPointFlags) {
    struct Case {
        const char *name;
        quint32 flags, wpa, rsn;
        HotspotSecurity expected;
    } cases[] = {
        {"open", 0, 0, 0, HotspotSecurity::none},
        {"open with WPS", kWpsOnly, 0, 0, HotspotSecurity::none},
        {"WEP", kPrivacy, 0, 0, HotspotSecurity::encrypted},
        {"WPA1", kPrivacy, kPskCcmp, 0, HotspotSecurity::encrypted},
        {"WPA2", kPrivacy, 0, kPskCcmp, HotspotSecurity::encrypted},
        {"WPA3", kPrivacy, 0, kSae, HotspotSecurity::encrypted},
        {"WPA3 without the privacy bit", 0, 0, kSae, HotspotSecurity::encrypted},
        {"enterprise", kPrivacy, kEap, kEap, HotspotSecurity::encrypted},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HotspotRules::securityFromAccessPointFlags(c.flags, c.wpa, c.rsn), c.expected)
            << c.name;
    }
}

// A rule belongs to the pair of name and security, compared with case, and the first match in the
// list wins. Without a match the default for that security fills in: Home looked up as an open
// network passes over its encrypted rule and gets ask, while lower-case home, encrypted, gets
// disconnect.
TEST(HotspotRules, HotspotForFindsTheRuleOfNameAndSecurityElseTheDefault) {
    const std::vector<Hotspot> known{
        {"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore},
        {"Cafe", HotspotSecurity::none, WifiJoinAction::connect},
        {"Cafe", HotspotSecurity::none, WifiJoinAction::disconnect},  // later duplicate
    };
    // For the open Cafe the first entry, its duplicate and the open default hold three different
    // actions (connect, disconnect, ask), so the result shows which of them it came from.
    const auto secure = WifiJoinAction::disconnect;
    const auto open = WifiJoinAction::ask;
    struct Case {
        const char *name;
        QString ssid;
        HotspotSecurity security;
        std::optional<WifiJoinAction> expected;
    } cases[] = {
        {"stored rule", "Home", HotspotSecurity::encrypted, WifiJoinAction::ignore},
        {"first of two stored", "Cafe", HotspotSecurity::none, WifiJoinAction::connect},
        {"same name, other security", "Home", HotspotSecurity::none, open},
        {"same name encrypted", "Cafe", HotspotSecurity::encrypted, secure},
        {"name differs in case", "home", HotspotSecurity::encrypted, secure},
        {"unknown open", "Airport", HotspotSecurity::none, open},
        {"no name", "", HotspotSecurity::none, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto found = HotspotRules::hotspotFor(c.ssid, c.security, known, secure, open);
        // Stops the test on a mismatch, since the lines below dereference both optionals; a row
        // where both are empty passes here and is skipped.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
        if (!found) continue;
        EXPECT_EQ(found->ssid, c.ssid) << c.name;
        EXPECT_EQ(found->security, c.security) << c.name;
        EXPECT_EQ(found->action, *c.expected) << c.name;
    }
}

// Add and update are opposites on the same key: add returns false and leaves the list alone when
// name and security are already there, update returns false when they are not. Neither falls back
// to the other, so the size goes from 1 to 2 through the one successful add and stays there.
TEST(HotspotRules, AddKeepsAStoredRuleAndUpdateChangesOnlyAStoredOne) {
    std::vector<Hotspot> known{{"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore}};
    EXPECT_FALSE(HotspotRules::addHotspot(
        known, {"Home", HotspotSecurity::encrypted, WifiJoinAction::connect}));
    EXPECT_EQ(known.front().action, WifiJoinAction::ignore);
    EXPECT_TRUE(
        HotspotRules::addHotspot(known, {"Home", HotspotSecurity::none, WifiJoinAction::ask}));
    ASSERT_EQ(known.size(), 2u);

    EXPECT_FALSE(HotspotRules::updateHotspot(
        known, {"Elsewhere", HotspotSecurity::none, WifiJoinAction::connect}));
    EXPECT_TRUE(HotspotRules::updateHotspot(
        known, {"Home", HotspotSecurity::none, WifiJoinAction::disconnect}));
    EXPECT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].action, WifiJoinAction::ignore);
    EXPECT_EQ(known[1].action, WifiJoinAction::disconnect);
}

// An expected answer reads as action, save, dismiss. The click on the bubble and connectOnce both
// connect without saving and differ just in dismiss, while the three lasting choices save. The
// shared prefix, alone or with an unknown ending, yields no answer rather than a fallback action.
TEST(HotspotRules, NotificationAnswers) {
    struct Case {
        const char *key;
        std::optional<NotificationAnswer> expected;
    } cases[] = {
        {"default", NotificationAnswer{WifiJoinAction::connect, false, true}},
        {"marrowvane.hotspot.action.alwaysConnect",
         NotificationAnswer{WifiJoinAction::connect, true, false}},
        {"marrowvane.hotspot.action.connectOnce",
         NotificationAnswer{WifiJoinAction::connect, false, false}},
        {"marrowvane.hotspot.action.ignore",
         NotificationAnswer{WifiJoinAction::ignore, true, false}},
        {"marrowvane.hotspot.action.alwaysDisconnect",
         NotificationAnswer{WifiJoinAction::disconnect, true, false}},
        {"marrowvane.hotspot.action", std::nullopt},
        {"marrowvane.hotspot.action.somethingElse", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto answer = HotspotRules::answerFor(QString::fromLatin1(c.key));
        ASSERT_EQ(answer.has_value(), c.expected.has_value()) << c.key;
        if (!answer) continue;
        EXPECT_EQ(answer->action, c.expected->action) << c.key;
        EXPECT_EQ(answer->save, c.expected->save) << c.key;
        EXPECT_EQ(answer->dismiss, c.expected->dismiss) << c.key;
    }
}

// The rules engine over settings in a private home, with the peers it acts through recorded.
class HotspotActions : public ::testing::Test {
protected:
    // The peer callbacks read the fixture's fields when the controller calls them, not when they
    // are set, so a test can change onNetwork or vpnConnected between two actions. The signal
    // handlers have no receiver object and run directly inside the emit, which lets a test look at
    // the records right after performAction without an event loop.
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(home.configDir() + "/Quorlin/settings.plist");
        settings = std::make_unique<Settings>(*defaults);
        HotspotActionController::Peers peers;
        peers.settings = settings.get();
        peers.isConnected = [this](const Hotspot &hotspot) {
            return onNetwork && HotspotRules::sameNetwork(hotspot, *onNetwork);
        };
        peers.vpnConnected = [this] { return vpnConnected; };
        controller.setPeers(std::move(peers));
        QObject::connect(&controller, &HotspotActionController::connectRequested,
                         [this](const UILocation &location) { connects.push_back(location); });
        QObject::connect(&controller, &HotspotActionController::disconnectRequested,
                         [this] { ++disconnects; });
        QObject::connect(&controller, &HotspotActionController::askRequested,
                         [this](const Hotspot &hotspot) { asked.push_back(hotspot); });
    }
    void join(const Hotspot &hotspot) { onNetwork = hotspot; }

    TestHome home;
    // Destruction runs in reverse order of declaration: the controller goes before the settings it
    // was given by raw pointer, and the settings go before the defaults they were built on.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    HotspotActionController controller;
    std::optional<Hotspot> onNetwork;
    bool vpnConnected = false;
    int disconnects = 0;
    std::vector<UILocation> connects;
    std::vector<Hotspot> asked;
};

// Connect requests a tunnel while the VPN is down and does nothing when it is up; disconnect is
// requested in both states. connectOnce, used as a rule, does nothing.
TEST_F(HotspotActions, EachRuleActsOnlyAsItSays) {
    struct Case {
        WifiJoinAction action;
        bool vpnConnected;
        int connects, disconnects, asks;
    } cases[] = {
        {WifiJoinAction::connect, false, 1, 0, 0},     {WifiJoinAction::connect, true, 0, 0, 0},
        {WifiJoinAction::disconnect, false, 0, 1, 0},  {WifiJoinAction::disconnect, true, 0, 1, 0},
        {WifiJoinAction::ask, false, 0, 0, 1},         {WifiJoinAction::ignore, false, 0, 0, 0},
        {WifiJoinAction::connectOnce, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.action));
        connects.clear();
        asked.clear();
        disconnects = 0;
        vpnConnected = c.vpnConnected;
        // The raw value in the name gives each action its own network, so a rule remembered from
        // an earlier row can only be for this network if it has the same action, as with the two
        // connect rows.
        const Hotspot cafe{"Cafe " + QString::number(rawValue(c.action)), HotspotSecurity::none,
                           c.action};
        join(cafe);
        controller.performAction(cafe);
        EXPECT_EQ(static_cast<int>(connects.size()), c.connects);
        EXPECT_EQ(disconnects, c.disconnects);
        EXPECT_EQ(static_cast<int>(asked.size()), c.asks);
    }
    ASSERT_FALSE(settings->wifiKnownHotspots().empty());
}

TEST_F(HotspotActions, ConnectsToTheBestLocation) {
    const Hotspot cafe{"Cafe", HotspotSecurity::none, WifiJoinAction::connect};
    join(cafe);
    controller.performAction(cafe);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].kind, LocationType::smart);
    EXPECT_EQ(connects[0].category, LocationCategory::general);
    EXPECT_EQ(connects[0].name, QStringLiteral("Best location"));
    EXPECT_EQ(connects[0].iconName, QStringLiteral("ic_smartlocation"));
    EXPECT_FALSE(connects[0].countryCode.has_value());
}

TEST_F(HotspotActions, FirstApplicationRemembersTheRuleInForceThen) {
    const Hotspot cafe{"Cafe", HotspotSecurity::none, WifiJoinAction::ask};
    join(cafe);
    // Applying the rule also stores it, with ask. The second call brings connect for a network
    // that is already known, so one entry remains and it still says ask.
    controller.performAction(cafe);
    // A later rule for the same network, as a changed default would give, stays unstored.
    controller.performAction({"Cafe", HotspotSecurity::none, WifiJoinAction::connect});
    const std::vector<Hotspot> known = settings->wifiKnownHotspots();
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0], cafe);
}

// Both calls name a Cafe while the device is on Office, so isConnected says false. A disconnect
// rule is requested even with the VPN down, so its silence here comes from the network check. The
// same name with two securities counts as two networks, hence two entries.
TEST_F(HotspotActions, ALeftNetworkIsRememberedButNotActedOn) {
    join({"Office", HotspotSecurity::encrypted, WifiJoinAction::ignore});
    const Hotspot cafe{"Cafe", HotspotSecurity::none, WifiJoinAction::connect};
    controller.performAction(cafe);
    controller.performAction({"Cafe", HotspotSecurity::encrypted, WifiJoinAction::disconnect});
    EXPECT_TRUE(connects.empty());
    EXPECT_EQ(disconnects, 0);
    EXPECT_EQ(settings->wifiKnownHotspots().size(), 2u);
}

TEST_F(HotspotActions, UpdateOfAnUnknownNetworkStoresNothingUntilApplied) {
    const Hotspot cafe{"Cafe", HotspotSecurity::none, WifiJoinAction::disconnect};
    // An update does not add, so the settings stay empty; it is performAction that stores a
    // network the first time.
    controller.updateHotspot(cafe);
    EXPECT_TRUE(settings->wifiKnownHotspots().empty());
    join(cafe);
    controller.performAction(cafe);
    EXPECT_EQ(settings->wifiKnownHotspots(), std::vector<Hotspot>{cafe});
}

// The controller has been given no settings and no callbacks. There is nothing to assert beyond
// both calls returning: using a missing peer without a check would crash here.
TEST(HotspotActionsAlone, WithoutPeersNothingHappens) {
    HotspotActionController controller;
    controller.addHotspot({"Cafe", HotspotSecurity::none, WifiJoinAction::connect});
    controller.performAction({"Cafe", HotspotSecurity::none, WifiJoinAction::connect});
}

}  // namespace
