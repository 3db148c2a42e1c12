#pragma once

#include <QString>
#include <optional>

// The keys of the application's settings in the user defaults.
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
};

// The defaults key of a case.
QString rawValue(UserDefaultKeys key);
// The case of a defaults key, or none for any other text.
std::optional<UserDefaultKeys> userDefaultKeysFromRawValue(const QString &raw);
