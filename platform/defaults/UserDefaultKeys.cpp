/*
 * Answers questions about settings keys, such as the stored name, the value type and the
 * registered value, from one constant table. Lookups by key index the table with the enum's value,
 * the lookup by name scans it, and the two collecting functions walk it in row order. The table is
 * built on first use and stays unchanged afterwards. Rows and enum cases have to stay in the same
 * order.
 */
#include "platform/defaults/UserDefaultKeys.h"

#include <vector>

namespace {

using K = UserDefaultKeys;
using T = UserDefaultType;

// entry() finds a row by position and never compares key, so a row out of place would answer with
// another key's name and type without any error. The key field serves the reverse lookup and the
// list of all keys.
struct Entry {
    UserDefaultKeys key;
    const char *raw;
    UserDefaultType type;
    QVariant registered;  // invalid: none registered
};

// Being a function-local static, the table is filled on the first call, even one made while other
// static objects are still being initialized.
const std::vector<Entry> &entries() {
    // The registered values are the stored raw forms: wifiJoinOpenAction 0 is "ask",
    // wifiJoinSecureAction 1 is "ignore", environment 2 is "live".
    static const std::vector<Entry> table = {
        {K::lastLocation, "lastLocation", T::data, {}},
        {K::runAtStartUp, "runAtStartUp", T::flag, {}},
        {K::favorites, "favorites", T::data, {}},
        {K::clientIdentifier, "clientIdentifier", T::text, {}},
        {K::checkForUpdates, "checkForUpdates", T::flag, true},
        {K::getBetaUpdates, "getBetaUpdates", T::flag, false},
        {K::getAlphaUpdates, "getAlphaUpdates", T::flag, false},
        {K::activeFeatures, "activeFeatures", T::array, {}},
        {K::environment, "environment", T::integer, qint64(2)},
        {K::connectOnStartUp, "connectOnStartUp", T::flag, {}},
        {K::wifiJoinSecureAction, "wifiJoinSecureAction", T::integer, qint64(1)},
        {K::wifiJoinOpenAction, "wifiJoinOpenAction", T::integer, qint64(0)},
        {K::wifiKnownHotspots, "wifiKnownHotspots", T::data, {}},
        {K::appStartMode, "appStartMode", T::integer, {}},
        {K::startUpDefaultNetwork, "startUpDefaultNetwork", T::data, {}},
        {K::autoAppLaunch, "autoAppLaunch", T::flag, {}},
        {K::savedStartupApplication, "savedStartupApplication", T::data, {}},
        {K::windowOrigin, "DetachedWindowOrigin", T::data, {}},
        {K::windowSize, "DetachedWindowSize", T::data, {}},
        {K::userLocation, "userLocation", T::data, {}},
        {K::connectedLocation, "connectedLocation", T::data, {}},
        {K::useFallbackApi, "useFallbackApi", T::flag, {}},
        {K::mv5AuthToken, "Marrowvane_Auth_Token", T::text, {}},
        {K::mv5Guid, "Marrowvane_GUID", T::text, {}},
        {K::mv5RemoteSettings, "Marrowvane_RemoteSettings", T::data, {}},
        {K::clientFirstStart, "clientFirstStart", T::flag, true},
        {K::trackingConsentStepFinished, "trackingConsentStepFinished", T::flag, {}},
        {K::trackingOptedOut, "trackingOptedOut", T::flag, {}},
        {K::appVersion, "appVersion", T::text, {}},
        {K::appLaunches, "appLaunches", T::integer, {}},
        {K::featuresEnabled, "featuresEnabled", T::array, {}},
        {K::totalSuccesfullConnections, "totalSuccesfullConnections", T::integer, {}},
        {K::totalUnsuccesfullConnections, "totalUnsuccesfullConnections", T::integer, {}},
        {K::connectionAttemptsTotal, "connectionAttemptsTotal", T::integer, {}},
        {K::cid, "cid", T::text, {}},
        {K::installerVersion, "installerVersion", T::text, {}},
        {K::totalSecureHotspotsProtected, "totalSecureHotspotsProtected", T::integer, {}},
        {K::totalUnsecureHotspotsProtected, "totalUnsecureHotspotsProtected", T::integer, {}},
        {K::bannerSettings, "BannerSettings", T::dictionary, {}},
    };
    return table;
}

// For example, environment is case 8 counting from 0 and reads the ninth row. A case whose value
// lies past the last row makes at() throw std::out_of_range.
const Entry &entry(UserDefaultKeys key) {
    // Declaration order: the enum's value is the row.
    return entries().at(static_cast<std::size_t>(key));
}

}  // namespace

QString rawValue(UserDefaultKeys key) {
    return QString::fromLatin1(entry(key).raw);
}

// Matching is exact and case-sensitive on the stored name, not the case's name:
// "DetachedWindowOrigin" gives windowOrigin, while "windowOrigin" gives nothing.
std::optional<UserDefaultKeys> userDefaultKeysFromRawValue(const QString &raw) {
    for (const Entry &e : entries()) {
        if (raw == QLatin1String(e.raw)) return e.key;
    }
    return std::nullopt;
}

UserDefaultType userDefaultType(UserDefaultKeys key) {
    return entry(key).type;
}

QVariant registeredDefault(UserDefaultKeys key) {
    return entry(key).registered;
}

QVariantMap registeredDefaults() {
    QVariantMap domain;
    for (const Entry &e : entries()) {
        // Validity decides, not the value, so false and 0 are registered too. An invalid variant
        // has to stay out, because registerDefaults() would refuse it and log an error.
        if (e.registered.isValid()) domain.insert(QString::fromLatin1(e.raw), e.registered);
    }
    return domain;
}

const std::vector<UserDefaultKeys> &allUserDefaultKeys() {
    static const std::vector<UserDefaultKeys> keys = [] {
        std::vector<UserDefaultKeys> all;
        for (const Entry &e : entries()) all.push_back(e.key);
        return all;
    }();
    return keys;
}
