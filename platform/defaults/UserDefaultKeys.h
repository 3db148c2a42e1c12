#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <vector>

// Every key the program keeps in its user defaults, declared once with the type its value is
// stored as and the value registered for it at launch. It lives beside the defaults rather
// than in the application because the API reads one of them (the click identifier), and a
// key spelled twice is a key that drifts: the stored names and forms are what earlier
// versions wrote, so a rename here loses the user's settings.
enum class UserDefaultKeys {
    lastLocation,
    runAtStartUp,  // no reader or writer: launch at login lives in the login items
    favorites,
    clientIdentifier,
    checkForUpdates,
    getBetaUpdates,
    getAlphaUpdates,
    activeFeatures,
    environment,
    connectOnStartUp,
    wifiJoinSecureAction,
    wifiJoinOpenAction,
    wifiKnownHotspots,
    appStartMode,  // no reader or writer
    startUpDefaultNetwork,
    autoAppLaunch,
    savedStartupApplication,
    windowOrigin,
    windowSize,
    userLocation,
    connectedLocation,
    useFallbackApi,
    mv5AuthToken,
    mv5Guid,
    mv5RemoteSettings,  // no reader or writer
    clientFirstStart,
    // The privacy screen's step is done, whatever the user chose.
    trackingConsentStepFinished,
    // The user declined tracking; it holds for every environment.
    trackingOptedOut,
    // The usage values the analytics and the banners read.
    appVersion,
    appLaunches,
    featuresEnabled,
    totalSuccesfullConnections,
    totalUnsuccesfullConnections,
    connectionAttemptsTotal,
    cid,
    installerVersion,
    // Counters of an older version, only ever removed.
    totalSecureHotspotsProtected,
    totalUnsecureHotspotsProtected,
    // The targeting values the banner service last sent.
    bannerSettings,
};

// The property-list type a key's value is stored as.
enum class UserDefaultType { flag, integer, text, data, array, dictionary };

// The defaults key of a case.
QString rawValue(UserDefaultKeys key);
// The case of a defaults key, or none for any other text.
std::optional<UserDefaultKeys> userDefaultKeysFromRawValue(const QString &raw);
UserDefaultType userDefaultType(UserDefaultKeys key);
// The value a key reads as while nothing is stored: invalid for a key with none registered.
QVariant registeredDefault(UserDefaultKeys key);
// The registration domain of the program, as UserDefaults::registerDefaults takes it.
QVariantMap registeredDefaults();
// Every case, in declaration order.
const std::vector<UserDefaultKeys> &allUserDefaultKeys();
