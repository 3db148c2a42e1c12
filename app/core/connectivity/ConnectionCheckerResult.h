#pragma once

#include <QString>
#include <optional>

// The outcome of one probe, and of a whole run (the outcome of its last probe). The check
// screen tells them apart by their raw texts.
enum class ConnectionCheckerResult {
    success,
    noReachability,
    noInternetOnWifiOrEthernet,
    noInternetCaptivePortal,
    apiNotReachable,
    apiUnexpectedResult,
    dnsFailed,
    successWithFallback,
    captiveCheckError,
    portCheckError,
};

QString rawValue(ConnectionCheckerResult result);
// Exactly the ten raw texts.
std::optional<ConnectionCheckerResult> connectionCheckerResultFromRawValue(const QString &raw);
