/*
 * Decides what the settings tabs show, using functions that keep no state of their own: which tabs
 * there are, how a connection check's result looks, and how environments and their titles match.
 * For a finished step, checkStepLook brings the parts together, taking verdict and colour from
 * connectionCheckerResultPassed and the explanation from connectionCheckerResultToString.
 */
#include "app/ui/settings/SettingsLooks.h"

#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/ui/controls/MarrowvaneColor.h"

// The order of the calls is the order of the tabs. Signed in without debug gives general, account,
// connection; signed out with debug gives general, connection, debug.
std::vector<SettingsTab> settingsTabSet(bool signedIn, bool isDebug) {
    std::vector<SettingsTab> tabs{SettingsTab::general};
    if (signedIn) tabs.push_back(SettingsTab::account);
    tabs.push_back(SettingsTab::connection);
    if (isDebug) tabs.push_back(SettingsTab::debug);
    return tabs;
}

// Passing results are named one by one, so a result added later counts as failed until it is
// listed here.
bool connectionCheckerResultPassed(ConnectionCheckerResult result) {
    return result == ConnectionCheckerResult::success ||
           result == ConnectionCheckerResult::successWithFallback;
}

QString connectionCheckerResultToString(ConnectionCheckerResult result, const QString &apiHost) {
    // The name is put in after the translation is fetched, so the lookup uses the text with its
    // placeholder and translators can move "%@" within the sentence.
    const auto withName = [](const char *key, const char *text) {
        return localizedString(key, text).replace(QStringLiteral("%@"), MVConstants::appName());
    };
    switch (result) {
        case ConnectionCheckerResult::success:
            return {};
        case ConnectionCheckerResult::noReachability:
            return localizedString("checker_result_no_reachability",
                                   "Neither Wi-Fi nor ethernet seem to be connected to a network.");
        case ConnectionCheckerResult::noInternetOnWifiOrEthernet:
            return localizedString("checker_result_no_internet",
                                   "Your device is connected to a network, but it seems to be "
                                   "not connected with the internet.");
        case ConnectionCheckerResult::noInternetCaptivePortal:
            return localizedString(
                "checker_result_captive_portal",
                "It seems you are connected to a Wi-Fi network which requires authentication. "
                "Open your web browser to proceed with the authentication.");
        case ConnectionCheckerResult::apiNotReachable:
            return withName("checker_result_api_not_reachable",
                            "%@ API servers are not reachable. They might be blocked by your ISP "
                            "or network administrator.");
        case ConnectionCheckerResult::apiUnexpectedResult:
            return withName("checker_result_api_unexpected",
                            "%@ API servers returned an unexpected result. They might be blocked "
                            "by your ISP or network administrator.");
        // Here "%@" stands for the API host and not for the app's name, so withName would fill in
        // the wrong text.
        case ConnectionCheckerResult::dnsFailed:
            return localizedString("checker_result_dns_unexpected",
                                   "The DNS lookup for the API servers failed or returned an "
                                   "unexpected result. Your ISP or network administrator is "
                                   "blocking %@!")
                .replace(QStringLiteral("%@"), apiHost);
        case ConnectionCheckerResult::successWithFallback:
            return withName("checker_result_success_fallback",
                            "%@ service seems to be blocked by your ISP or network "
                            "administrator. However our fallback method was successful.");
        case ConnectionCheckerResult::captiveCheckError:
            return localizedString("checker_result_captive_check_error",
                                   "Captive portal check failed. Open your web browser and check "
                                   "if you are behind a captive portal.");
        case ConnectionCheckerResult::portCheckError:
            return localizedString(
                "checker_result_port_check_error",
                "The VPN ports seem to be blocked by your ISP or network administrator.");
    }
    // The switch has no default, which lets the compiler warn about an enumerator without a case.
    // A value outside the enumerators ends up here and gets an empty text.
    return {};
}

// A plain success gives PASSED in green with no text. At the fallback step, successWithFallback
// gives PASSED in green with an explanation and the button. A dnsFailed gives FAILED in red with a
// text naming apiHost.
CheckStepLook checkStepLook(ConnectionCheckerStep step, ConnectionCheckerResult result,
                            const QString &apiHost) {
    CheckStepLook look;
    const bool passed = connectionCheckerResultPassed(result);
    look.verdict = passed ? localizedString("checker_result_success", "PASSED")
                          : localizedString("checker_result_fail", "FAILED");
    look.colour = passed ? MarrowvaneColor::green() : QColor(Qt::red);
    // Tests for success and not for passed, because successWithFallback also passes but has
    // something to explain.
    if (result != ConnectionCheckerResult::success) {
        look.resultText = connectionCheckerResultToString(result, apiHost);
    }
    // Both conditions are needed: the same result reported for another step shows no button.
    look.showFallbackButton = step == ConnectionCheckerStep::fallback &&
                              result == ConnectionCheckerResult::successWithFallback;
    return look;
}

// Exactly one of the two flags is true: fallback mode gives {false, true}. The values are matched
// to CheckIdleLook's fields by position, so changing the order of those fields would swap their
// meaning.
CheckIdleLook checkIdleLook(bool fallbackMode) {
    return {!fallbackMode, fallbackMode};
}

// The app's environment is converted first, because the table of hosts is asked with the API's own
// kind of environment.
QString dnsFailureHost(AppEnvironment environment) {
    return MVConstants::apiUrls().hostname(apiEnvironment(environment));
}

// These titles aren't translated, since environmentForTitle compares them letter by letter. A new
// title needs a matching comparison there, or choosing it would mean live.
QStringList environmentMenuTitles() {
    return {QStringLiteral("STAGING"), QStringLiteral("DEV"), QStringLiteral("BETA"),
            QStringLiteral("LIVE")};
}

// LIVE has no comparison of its own: it falls through to live, as do an empty title, an unknown
// one and a different case such as "dev".
AppEnvironment environmentForTitle(const QString &title) {
    if (title == QLatin1String("DEV")) return AppEnvironment::dev;
    if (title == QLatin1String("BETA")) return AppEnvironment::beta;
    if (title == QLatin1String("STAGING")) return AppEnvironment::staging;
    return AppEnvironment::live;
}
