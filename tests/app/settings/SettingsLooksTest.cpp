/*
 * Checks the functions that decide what the settings window shows without building a window: which
 * tabs there are, how a connection check result looks, and how environments map to titles and
 * hosts. Most tests run a table of cases through one function and compare the answer exactly, so a
 * new tab, result or environment needs a new row here. The functions take their inputs as
 * arguments, except for the DNS host, which comes from the shared DeploymentSettings. The test for
 * it replaces that shared object and swaps in a default one at the end.
 */
#include <gtest/gtest.h>

#include "app/core/support/MVConstants.h"
#include "app/ui/controls/MarrowvaneColor.h"
#include "app/ui/settings/SettingsLooks.h"
#include "platform/bundle/DeploymentSettings.h"

TEST(SettingsTabSet, AccountWhileSignedInAndDebugOnlyAfterTheSwitch) {
    using T = SettingsTab;
    struct Case {
        bool signedIn;
        bool isDebug;
        std::vector<SettingsTab> tabs;
    };
    // The lists are compared element by element, so order counts as well as membership: with both
    // flags set, Account must sit directly behind General and Debug must be last.
    const Case cases[] = {
        {false, false, {T::general, T::connection}},
        {true, false, {T::general, T::account, T::connection}},
        {false, true, {T::general, T::connection, T::debug}},
        {true, true, {T::general, T::account, T::connection, T::debug}},
    };
    for (const Case &c : cases) {
        // Both flags are printed back to back on a failure, so "truefalse" points to the row that
        // is signed in without debug.
        EXPECT_EQ(settingsTabSet(c.signedIn, c.isDebug), c.tabs) << c.signedIn << c.isDebug;
    }
}

TEST(ConnectionTabLook, EachResultHasItsVerdictColourTextAndOffer) {
    using R = ConnectionCheckerResult;
    using S = ConnectionCheckerStep;
    const QColor green = MarrowvaneColor::green();
    const QColor red = QColor(Qt::red);
    // Step and result are both needed, because one result can occur under two steps:
    // apiNotReachable is listed for the api step and again for the fallback step.
    struct Case {
        S step;
        R result;
        const char *verdict;
        QColor colour;
        const char *text;  // the start of the overall message; null: none
        bool offersFallback;
    };
    const Case cases[] = {
        {S::reachability, R::success, "PASSED", green, nullptr, false},
        {S::reachability, R::noReachability, "FAILED", red,
         "Neither Wi-Fi nor ethernet seem to be connected", false},
        {S::internet, R::noInternetOnWifiOrEthernet, "FAILED", red,
         "Your device is connected to a network, but", false},
        {S::internet, R::noInternetCaptivePortal, "FAILED", red,
         "It seems you are connected to a Wi-Fi network which requires authentication", false},
        {S::internet, R::captiveCheckError, "FAILED", red, "Captive portal check failed.", false},
        {S::api, R::apiNotReachable, "FAILED", red, "Quorlin API servers are not reachable.",
         false},
        {S::api, R::apiUnexpectedResult, "FAILED", red,
         "Quorlin API servers returned an unexpected result.", false},
        {S::dns, R::dnsFailed, "FAILED", red,
         "The DNS lookup for the API servers failed or returned an unexpected result. Your ISP "
         "or network administrator is blocking api.example.test!",
         false},
        {S::fallback, R::successWithFallback, "PASSED", green,
         "Quorlin service seems to be blocked by your ISP", true},
        {S::fallback, R::apiNotReachable, "FAILED", red, "Quorlin API servers are not reachable.",
         false},
        {S::port, R::success, "PASSED", green, nullptr, false},
        {S::port, R::portCheckError, "FAILED", red,
         "The VPN ports seem to be blocked by your ISP or network administrator.", false},
    };
    for (const Case &c : cases) {
        // The host is passed in rather than looked up, which lets the dnsFailed row find
        // "api.example.test" inside its message.
        const CheckStepLook look = checkStepLook(c.step, c.result, "api.example.test");
        const std::string name = rawValue(c.result).toStdString();
        EXPECT_EQ(look.verdict, c.verdict) << name;
        EXPECT_EQ(look.colour, c.colour) << name;
        EXPECT_EQ(look.showFallbackButton, c.offersFallback) << name;
        // Only the beginning is compared, so the rest of a message may change without breaking
        // this table; three messages are compared in full in the next test.
        if (c.text) {
            EXPECT_TRUE(look.resultText.startsWith(c.text))
                << name << ": " << look.resultText.toStdString();
        } else {
            EXPECT_TRUE(look.resultText.isEmpty()) << name;
        }
    }
    EXPECT_EQ(connectionCheckerResultToString(R::success, "x"), QString());
    // The rows take their green from the same function as the code may, so a changed shade could
    // pass them unnoticed. This line pins the actual components.
    EXPECT_EQ(green, QColor::fromRgbF(0.53f, 0.71f, 0.22f));
}

// The texts reach Linux users: they name no program of another system and are spelled right.
TEST(ConnectionTabLook, TextsSendTheUserToTheirOwnBrowserAndAreSpelledRight) {
    using R = ConnectionCheckerResult;
    const std::pair<R, const char *> cases[] = {
        {R::noInternetCaptivePortal,
         "It seems you are connected to a Wi-Fi network which requires authentication. Open "
         "your web browser to proceed with the authentication."},
        {R::captiveCheckError,
         "Captive portal check failed. Open your web browser and check if you are behind a "
         "captive portal."},
        {R::successWithFallback,
         "Quorlin service seems to be blocked by your ISP or network administrator. However "
         "our fallback method was successful."},
    };
    for (const auto &[result, text] : cases) {
        EXPECT_EQ(connectionCheckerResultToString(result, "x"), text)
            << rawValue(result).toStdString();
    }
    // The results are listed by hand. One added to the enum is not checked for these words until
    // it is added here too.
    for (const R result :
         {R::success, R::noReachability, R::noInternetOnWifiOrEthernet, R::noInternetCaptivePortal,
          R::apiNotReachable, R::apiUnexpectedResult, R::dnsFailed, R::successWithFallback,
          R::captiveCheckError, R::portCheckError}) {
        const QString text = connectionCheckerResultToString(result, "x");
        EXPECT_FALSE(text.contains("Safari")) << text.toStdString();
        EXPECT_FALSE(text.contains("succesful")) << text.toStdString();
    }
}

TEST(ConnectionTabLook, FallbackModeDisablesTheRunAndShowsItsReset) {
    // The first value says whether the run button is enabled, the second whether the reset is
    // shown; fallback mode flips both.
    EXPECT_EQ(checkIdleLook(false), (CheckIdleLook{true, false}));
    EXPECT_EQ(checkIdleLook(true), (CheckIdleLook{false, true}));
}

TEST(ConnectionTabLook, DnsTextNamesTheHostOfTheStoredEnvironment) {
    DeploymentSettings deployment;
    deployment.apiHostDev = "dev.example.test";
    deployment.apiHostLive = "live.example.test";
    deployment.apiHostStaging = "staging.example.test";
    DeploymentSettings::setShared(deployment);
    const std::pair<AppEnvironment, const char *> cases[] = {
        {AppEnvironment::dev, "dev.example.test"},
        {AppEnvironment::live, "live.example.test"},
        {AppEnvironment::staging, "staging.example.test"},
    };
    for (const auto &[environment, host] : cases) {
        EXPECT_EQ(dnsFailureHost(environment), host) << environmentTitle(environment).toStdString();
    }
    // The shared settings outlive the test, so the example hosts are replaced before another test
    // in this process can read them.
    DeploymentSettings::setShared(DeploymentSettings());
}

TEST(DebugTabEnvironment, TitlesMapByNameNotByNumber) {
    // The menu order is not the stored numbering: STAGING is at index 0 here, while staging is
    // stored as 3 and 0 means dev. Using the menu index as the stored value would pick the wrong
    // environment.
    EXPECT_EQ(environmentMenuTitles(), (QStringList{"STAGING", "DEV", "BETA", "LIVE"}));
    const std::pair<AppEnvironment, const char *> titles[] = {
        {AppEnvironment::dev, "DEV"},
        {AppEnvironment::beta, "BETA"},
        {AppEnvironment::live, "LIVE"},
        {AppEnvironment::staging, "STAGING"},
    };
    for (const auto &[environment, title] : titles) {
        EXPECT_EQ(environmentTitle(environment), title);
        // The title goes back through the reverse mapping, so the two directions cannot drift
        // apart.
        EXPECT_EQ(environmentForTitle(title), environment) << title;
    }
    // Matching is case-sensitive, and a title that matches nothing falls back to live instead of
    // failing.
    EXPECT_EQ(environmentForTitle("dev"), AppEnvironment::live);
    EXPECT_EQ(environmentForTitle(""), AppEnvironment::live);
    // The API orders its environments differently: the mapping goes by name.
    EXPECT_EQ(apiEnvironment(AppEnvironment::beta), ApiEnvironment::beta);
    EXPECT_EQ(apiEnvironment(AppEnvironment::live), ApiEnvironment::live);
}
