#pragma once

#include <QString>
#include <optional>

// The standard analytics properties. Each has a display name, under which the analytics
// client receives it, and most a snake_case name, under which the attribution endpoint does.
// Both are matched by the services as they stand.
enum class TrackingProperty {
    apiVersion,
    appBuildNumber,
    appName,
    appVersion,
    country,
    os,
    osCountry,
    osVersion,
    city,
    architecture,
    affiliateId,
    campaign,
    mediaSource,
    initialChannel,
    initialConversionPoint,
    channel,
    conversionPoint,
    planId,
    planType,
    price,
    productId,
    monthsSold,
    connectionAttempts,
    connectionSource,
    connectionType,
    succesfullConnections,
    unsuccesfullConnections,
    featuresEnabled,
    streamingPortalName,
    setupFilename,
    lastSeen,
};
inline constexpr int trackingPropertyCount = int(TrackingProperty::lastSeen) + 1;

// The properties one event computes for itself.
enum class CustomTrackingProperty {
    loginArea,
    previousUiView,
    signupFailedAttempts,
    signupFailedReason,
    wifiProtectionUserSelection,
    secondsToEstablishConnection,
    secondsToFailConnection,
    secondsToConnectionTerminated,
    secondsToConnectionDropped,
    secondsToConnectionAborted,
    secondsToConnectionAutomaticallyReestablished,
    termsOfServiceAccepted,
    termsOfServiceTimestamp,
    cookiePolicyAccepted,
    cookiePolicyTimestamp,
    privacyPolicyAccepted,
    privacyPolicyTimestamp,
    serverFullCountry,
    serverFullService,
    serverFullIP,
    vpnProtocolSelected,
    vpnProtocolUsed,
    failReason,
    error,
    dnsServer,
    advancedErrorData,
    errorData,
    ratingStars,
    clickSource,
    feature,
    trackingConsent,
};
inline constexpr int customTrackingPropertyCount = int(CustomTrackingProperty::trackingConsent) + 1;

QString displayName(TrackingProperty property);
std::optional<QString> snakeCaseName(TrackingProperty property);
QString displayName(CustomTrackingProperty property);
std::optional<QString> snakeCaseName(CustomTrackingProperty property);
