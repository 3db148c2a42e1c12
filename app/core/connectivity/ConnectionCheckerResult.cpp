/*
 * Converts outcomes to their raw texts and back. Both directions scan one table from the top, so
 * they cannot drift apart; a new outcome needs a row there and an array size raised with it.
 */
#include "app/core/connectivity/ConnectionCheckerResult.h"

#include <array>
#include <utility>

namespace {

const std::array<std::pair<ConnectionCheckerResult, const char *>, 10> &rawValues() {
    static const std::array<std::pair<ConnectionCheckerResult, const char *>, 10> values{{
        {ConnectionCheckerResult::success, "success"},
        {ConnectionCheckerResult::noReachability, "No reachability"},
        {ConnectionCheckerResult::noInternetOnWifiOrEthernet, "No internet on wifi or ethernet"},
        {ConnectionCheckerResult::noInternetCaptivePortal, "no internet or captive portal"},
        {ConnectionCheckerResult::apiNotReachable, "api not reachable"},
        {ConnectionCheckerResult::apiUnexpectedResult, "unexpected result"},
        {ConnectionCheckerResult::dnsFailed, "dns failed"},
        {ConnectionCheckerResult::successWithFallback, "success with fallback"},
        {ConnectionCheckerResult::captiveCheckError, "error while checking captive portal"},
        {ConnectionCheckerResult::portCheckError, "error while testing ikev2 ports"},
    }};
    return values;
}

}  // namespace

QString rawValue(ConnectionCheckerResult result) {
    for (const auto &[value, text] : rawValues()) {
        if (value == result) return QString::fromLatin1(text);
    }
    // Reached only by a value without a row, such as an arbitrary integer cast to the enum; it
    // yields a null QString.
    return {};
}

std::optional<ConnectionCheckerResult> connectionCheckerResultFromRawValue(const QString &raw) {
    for (const auto &[value, text] : rawValues()) {
        // The comparison is exact and case-sensitive: "success" finds its row, while "Success"
        // matches nothing and ends in nullopt.
        if (raw == QLatin1String(text)) return value;
    }
    return std::nullopt;
}
