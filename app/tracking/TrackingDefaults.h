#pragma once

#include "app/tracking/ClickData.h"
#include "app/tracking/TrackingVocabulary.h"
#include "platform/defaults/UserDefaultKeys.h"

#include <QDateTime>
#include <QString>
#include <optional>

class UserDefaults;

// The process's analytics state: what the events record and the property groups read. It
// starts empty at every launch and is never stored. Main thread only.
struct TrackingDefaults {
    std::optional<UiMode> previousUiMode;
    std::optional<FeedbackItem> feedbackData;
    qint64 signupFailedAttempts = 0;
    std::optional<SignupFailReason> signupFailReason;
    std::optional<bool> tosAccepted;
    std::optional<QDateTime> tosAcceptedTime;
    std::optional<bool> cookiePolicyAccepted;
    std::optional<QDateTime> cookiePolicyAcceptedTime;
    std::optional<bool> privacyPolicyAccepted;
    std::optional<QDateTime> privacyPolicyAcceptedTime;
    std::optional<QDateTime> connectionAttemptStartedTime;
    std::optional<QDateTime> connectionDroppedTime;
    std::optional<QDateTime> connectionEstablishedTime;
    std::optional<QDateTime> connectionTerminatedTime;
    std::optional<ObjectClickedSource> clickSource;
    std::optional<TrackingFeature> featureToggled;
    std::optional<SelectedProtection> selectedWifiProtection;
    std::optional<ConnectionType> connectionType;
    std::optional<ConnectionSource> connectionSource;
    std::optional<QString> connectionError;
    std::optional<QString> connectionErrorDescription;
    std::optional<QString> connectionAdvancedErrorData;
    std::optional<QString> serverFullCountry;
    std::optional<QString> serverFullService;
    std::optional<QString> serverFullIP;
    bool trackingConsent = true;

    static TrackingDefaults &shared();
    // Back to the state of a new process.
    static void reset();

    // The features active at the last connect, kept under "featuresEnabled": {none} while
    // nothing readable is stored.
    static ConnectionFeatureSet enabledFeatures(const UserDefaults &defaults);
    static void setEnabledFeatures(UserDefaults &defaults, const ConnectionFeatureSet &features);
    static void removeObsoleteHotspotCounters(UserDefaults &defaults);

    // Whether the user declined tracking: from then on nothing about usage or the install
    // leaves the machine, in any request the program makes.
    static bool trackingDeclined(const UserDefaults &defaults);
    // The install's click identifier ("cid") as a request may carry it: none when nothing or
    // an empty text is stored, or when tracking was declined.
    static std::optional<QString> shareableClickId(const UserDefaults &defaults);
};
