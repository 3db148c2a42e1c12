#pragma once

#include "app/core/interfaces/TrackingSources.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <set>
#include <vector>

// The value vocabularies of the analytics. Their raw values reach the analytics service, the
// attribution endpoint or the user defaults exactly as they stand.

enum class SignupFailReason {
    unknown,
    passwordMismatch,
    usernameExists,
    passwordRequirementsNotMet,
    privacyPolicyNotAccepted,
    termsNotAccepted,
    emailRequirementsNotMet,
};

enum class UiMode { unknown, compact, detailed };

// The user's choice for an unprotected Wi-Fi network.
enum class SelectedProtection { none, always, once, never, ignore };

// The service's connection features; `none` stands for no active feature.
enum class ConnectionFeatures {
    none,
    antiMalware,
    antiTracking,
    adBlocker,
    httpsEverywhere,
    compressor
};

// The screen that led to an upgrade.
enum class ConversionPoint { subscriptionExpiredScreen, subscriptionNeededScreen, mainScreen };

QString rawValue(ConnectionSource value);
QString rawValue(ConnectionType value);
QString rawValue(ObjectClickedSource value);
QString rawValue(SignupFailReason value);
QString rawValue(UiMode value);
QString rawValue(SelectedProtection value);
QString rawValue(TrackingFeature value);
QString rawValue(ConnectionFeatures value);
QString rawValue(ConversionPoint value);

// The case whose raw value is exactly `text` (letter case included), if any.
template <class Vocabulary>
std::optional<Vocabulary> fromRawValue(const QString &text);

using ConnectionFeatureSet = std::set<ConnectionFeatures>;

// The features of the service's feature identifiers; {none} when none is known.
ConnectionFeatureSet featuresFromFeatureIds(const std::vector<qint64> &featureIds);
// The raw values joined with ", ".
QString trackingText(const ConnectionFeatureSet &features);
// An instant as the analytics properties write it: yyyy-MM-dd'T'HH:mm:ss in UTC, Gregorian,
// ASCII digits, whatever the user's locale; fractions of a second are dropped.
QString trackingDateString(const QDateTime &date);
