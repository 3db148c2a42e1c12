/*
 * Translates settings keys to their stored text and back by linear search of one table, so both
 * directions share the same pairs.
 */
#include "app/core/settings/UserDefaultKeys.h"

#include <array>
#include <utility>

namespace {

using Entry = std::pair<UserDefaultKeys, const char *>;

// The text names the value in the stored defaults, so changing it orphans what users already have.
// It need not match the case name: windowOrigin is kept under "DetachedWindowOrigin". A new case
// needs a row here and a larger array size.
constexpr std::array<Entry, 26> kKeys = {{
    {UserDefaultKeys::lastLocation, "lastLocation"},
    {UserDefaultKeys::runAtStartUp, "runAtStartUp"},
    {UserDefaultKeys::favorites, "favorites"},
    {UserDefaultKeys::clientIdentifier, "clientIdentifier"},
    {UserDefaultKeys::checkForUpdates, "checkForUpdates"},
    {UserDefaultKeys::getBetaUpdates, "getBetaUpdates"},
    {UserDefaultKeys::getAlphaUpdates, "getAlphaUpdates"},
    {UserDefaultKeys::activeFeatures, "activeFeatures"},
    {UserDefaultKeys::environment, "environment"},
    {UserDefaultKeys::connectOnStartUp, "connectOnStartUp"},
    {UserDefaultKeys::wifiJoinSecureAction, "wifiJoinSecureAction"},
    {UserDefaultKeys::wifiJoinOpenAction, "wifiJoinOpenAction"},
    {UserDefaultKeys::wifiKnownHotspots, "wifiKnownHotspots"},
    {UserDefaultKeys::appStartMode, "appStartMode"},
    {UserDefaultKeys::startUpDefaultNetwork, "startUpDefaultNetwork"},
    {UserDefaultKeys::autoAppLaunch, "autoAppLaunch"},
    {UserDefaultKeys::savedStartupApplication, "savedStartupApplication"},
    {UserDefaultKeys::windowOrigin, "DetachedWindowOrigin"},
    {UserDefaultKeys::windowSize, "DetachedWindowSize"},
    {UserDefaultKeys::userLocation, "userLocation"},
    {UserDefaultKeys::connectedLocation, "connectedLocation"},
    {UserDefaultKeys::useFallbackApi, "useFallbackApi"},
    {UserDefaultKeys::mv5AuthToken, "Marrowvane_Auth_Token"},
    {UserDefaultKeys::mv5Guid, "Marrowvane_GUID"},
    {UserDefaultKeys::mv5RemoteSettings, "Marrowvane_RemoteSettings"},
    {UserDefaultKeys::clientFirstStart, "clientFirstStart"},
}};

}  // namespace

QString rawValue(UserDefaultKeys key) {
    for (const auto &[value, text] : kKeys) {
        if (value == key) return QString::fromLatin1(text);
    }
    // Reached when a case has no row in the table; the caller gets a null string, not an error.
    return {};
}

std::optional<UserDefaultKeys> userDefaultKeysFromRawValue(const QString &raw) {
    for (const auto &[value, text] : kKeys) {
        // The match is exact and case-sensitive: "DetachedWindowSize" gives windowSize, but
        // "windowSize" itself matches no row and gives none.
        if (raw == QLatin1String(text)) return value;
    }
    return std::nullopt;
}
