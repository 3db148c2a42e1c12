/*
 * Keeps the program's preferences in a UserDefaults store, as plain values or as whole records
 * encoded to property-list data, and gives them back as typed values. Readers go to the store on
 * each call, and a value of the wrong kind reads as absent or as a default. Favourites also have a
 * working copy, m_internalFavorites, which the add, remove and clear methods edit and favorites()
 * reloads. A change in the store comes back through one observer per key as preferenceChanged, and
 * for favourites also as favoritesChanged. Analytics events wait in memory until the consent step
 * is finished.
 */
#include "app/core/settings/Settings.h"

#include "api/client/Keychain.h"
#include "api/client/MarrowvaneApi.h"
#include "api/model/CanonicalText.h"
#include "app/core/location/Favorites.h"
#include "app/core/settings/Hotspots.h"
#include "app/core/settings/KeyedReader.h"
#include "app/core/support/AppNotification.h"
#include "app/core/support/MVConstants.h"
#include "platform/analytics/AnalyticsClient.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Uuid.h"

#include <algorithm>

namespace {

static const Log settingsLog("Settings");

// Not owned: whoever passes an object to setShared keeps it alive while it is set, and passing
// null brings back the standard store's settings.
Settings *sharedOverride = nullptr;

QString key(UserDefaultKeys k) {
    return rawValue(k);
}

// Property-list data of a record's keyed form, or the reason it cannot be made.
template <class Record>
std::optional<QByteArray> encode(const Record &record, QString *error) {
    // `error` must point to a string, since a failure writes to it unchecked.
    const PropertyListEncoded encoded = PropertyList::encode(record.keyedForm());
    if (!encoded.ok()) {
        *error = encoded.error;
        return std::nullopt;
    }
    return encoded.data;
}

// The record stored as property-list data, or the reason it cannot be read.
template <class Record>
auto decode(const QByteArray &data, QString *error) -> decltype(Record::decode(QVariant())) {
    // Reading can fail at two levels, the property list itself or the record inside it; both leave
    // their reason in `error`.
    const PropertyListDecoded decoded = PropertyList::decode(data);
    if (!decoded.ok()) {
        *error = decoded.error;
        return {};
    }
    return Record::decode(decoded.value, error);
}

// What the favourites sort by, worked out once per entry.
struct SortKey {
    QString countryName;
    bool isCountry;
    QString displayName;
};

// Entry a goes before entry b: by country name, then country entries first, then by display
// name. Country entries of one name keep their stored order.
bool sortsBefore(const SortKey &a, const SortKey &b) {
    const int byCountry = CanonicalText::compare(a.countryName, b.countryName);
    if (byCountry != 0) return byCountry < 0;
    // With Austria, Germany, and Berlin and Munich in Germany, the order is Austria, Germany,
    // Berlin, Munich.
    if (a.isCountry != b.isCountry) return a.isCountry;
    // Two countries of one name come out as equal whichever is asked first, as a sort's comparison
    // must; the stable sort then keeps their order.
    if (a.isCountry) return false;
    return CanonicalText::compare(a.displayName, b.displayName) < 0;
}

// An integer stored under the key; anything else is logged with the reader's place and reads
// as absent.
std::optional<qint64> integerIn(const UserDefaults &defaults, UserDefaultKeys k,
                                SourceLocation where = SourceLocation::current()) {
    const QVariant stored = defaults.objectForKey(key(k));
    // Absence is normal and not logged, unlike a value of the wrong kind.
    if (!stored.isValid()) return std::nullopt;
    if (!KeyedReader::isInteger(stored)) {
        settingsLog.error(QStringLiteral("%1 holds no integer").arg(key(k)), where);
        return std::nullopt;
    }
    return stored.toLongLong();
}

}  // namespace

Settings::Settings(UserDefaults &defaults) : m_defaults(defaults) {
    // Loaded before the observers are added, so the working copy is ready when the first change
    // arrives.
    m_internalFavorites = loadFavorites().value_or(std::vector<UILocation>{});
    for (const UserDefaultKeys k : allUserDefaultKeys()) {
        // The ids are kept because the destructor needs them to remove the observers again.
        m_defaultsObservers.push_back(m_defaults.addObserver(
            key(k), [this, k](const QString &, const QVariant &) { emit preferenceChanged(k); }));
    }
    // Only a real change: a screen rebuilds its location menu on the signal, and a rewrite of
    // the same list must not disturb a menu the user is in.
    connect(this, &Settings::preferenceChanged, &m_locations, [this](UserDefaultKeys k) {
        if (k == UserDefaultKeys::favorites) emit m_locations.favoritesChanged();
    });
}

Settings::~Settings() {
    // The store is only referenced and can outlive this object; an observer left behind would call
    // into a destroyed one.
    for (const std::uint64_t id : m_defaultsObservers) m_defaults.removeObserver(id);
}

Settings &Settings::shared() {
    // Checked on each call, so an override set late still takes effect, and the standard store is
    // not opened while one is set.
    if (sharedOverride) return *sharedOverride;
    // Never destroyed: the store lives as long as the process.
    static Settings *settings = new Settings(UserDefaults::standard());
    return *settings;
}

void Settings::setShared(Settings *settings) {
    sharedOverride = settings;
}

// --- analytics consent ----------------------------------------------------------------------

void Settings::trackEventOrDelay(std::shared_ptr<MixpanelTrackingEvent> event) {
    if (!event) return;
    // Read anew for each event. applyTrackingConsent sends or drops the queue but does not set
    // this flag itself.
    if (trackingConsentStepFinished()) {
        event->send();
        return;
    }
    // The queue lives in memory only, so events still waiting when the process ends are lost.
    m_delayedEvents.push_back(std::move(event));
}

void Settings::applyTrackingConsent(bool consent, std::function<void()> completion) {
    settingsLog.trace();
    // There may be no analytics client; the choice is stored all the same and the queue is still
    // dealt with.
    AnalyticsClient *client = AnalyticsClient::shared();
    // A declined consent, kept for the analytics client of every environment.
    m_defaults.set(!consent, key(UserDefaultKeys::trackingOptedOut));
    if (consent) {
        if (client) client->optInTracking();
        // Taken out first, so that nothing an event does while sending disturbs the loop.
        const auto events = std::move(m_delayedEvents);
        // Makes the queue empty whatever state the move left it in, so an event tracked during the
        // loop below joins a fresh queue.
        m_delayedEvents.clear();
        for (const auto &event : events) event->send();
        if (completion) completion();
        return;
    }
    // Declined: nothing more leaves the machine, not even what waits to be sent. The first
    // start is over too, so its event is never sent later and its login item not added again.
    if (client) client->optOutTracking();
    // Dropped without being sent; on this path the queue is discarded for good.
    m_delayedEvents.clear();
    m_defaults.set(false, key(UserDefaultKeys::clientFirstStart));
    if (completion) completion();
}

// --- registration and resets ------------------------------------------------------------------

void Settings::registerDefaultValues() {
    m_defaults.registerDefaults(registeredDefaults());
}

void Settings::resetSettings() {
    settingsLog.trace();
    // Only the features, the environment and the favourites are reset; other keys, such as the
    // Wi-Fi rules and the client identifier, stay.
    m_defaults.removeObject(key(UserDefaultKeys::activeFeatures));
    m_defaults.removeObject(key(UserDefaultKeys::environment));
    clearFavorites();
}

void Settings::resetAll() {
    settingsLog.trace();
    m_defaults.removePersistentDomain();
    m_defaults.synchronize();
}

QUuid Settings::clientIdentifier() {
    const QVariant stored = m_defaults.objectForKey(key(UserDefaultKeys::clientIdentifier));
    // A missing value, another type and a text that is no UUID are treated alike: a new identifier
    // replaces them.
    if (stored.typeId() == QMetaType::QString) {
        if (const std::optional<QUuid> uuid = uuidFromText(stored.toString())) return *uuid;
    }
    const QUuid uuid = QUuid::createUuid();
    // Stored before it is returned, so that later calls give the same identifier.
    m_defaults.set(uuidText(uuid), key(UserDefaultKeys::clientIdentifier));
    return uuid;
}

// --- locations ------------------------------------------------------------------------------

std::optional<QByteArray> Settings::readData(UserDefaultKeys k, SourceLocation where) const {
    const QVariant stored = m_defaults.objectForKey(key(k));
    // An absent key is silent, while a value of another type is logged at the place passed in
    // `where`.
    if (!stored.isValid()) return std::nullopt;
    if (stored.typeId() != QMetaType::QByteArray) {
        settingsLog.error(QStringLiteral("%1 holds no data").arg(key(k)), where);
        return std::nullopt;
    }
    return stored.toByteArray();
}

std::optional<UILocation> Settings::readLocation(UserDefaultKeys k, SourceLocation where) const {
    const std::optional<QByteArray> data = readData(k, where);
    // Nothing to log here: readData has already reported a value of the wrong kind.
    if (!data) return std::nullopt;
    QString error;
    std::optional<UILocation> location = UILocation::fromData(*data, &error);
    if (!location) settingsLog.error(error, where);
    return location;
}

std::optional<UILocation> Settings::selectedLocation() const {
    return readLocation(UserDefaultKeys::lastLocation);
}

void Settings::setSelectedLocation(const std::optional<UILocation> &location) {
    // No location means no change: the last selection stays stored, unlike in
    // setConnectedLocation, where it removes the entry.
    if (!location) return;
    const std::optional<QByteArray> data = location->data();
    // A location that cannot be encoded leaves the old selection in place, and no signal is sent.
    if (!data) return;
    m_defaults.set(*data, key(UserDefaultKeys::lastLocation));
    // Sent after storing, so a listener that reads selectedLocation() gets the new one. It is sent
    // even when the same location is selected again.
    emit m_locations.selectedLocationChanged(*location);
}

std::optional<UILocation> Settings::connectedLocation() const {
    return readLocation(UserDefaultKeys::connectedLocation);
}

void Settings::setConnectedLocation(const std::optional<UILocation> &location) {
    // No location and one that cannot be encoded both end in removal, so an earlier connection's
    // location does not stay behind as the current one.
    const std::optional<QByteArray> data = location ? location->data() : std::nullopt;
    if (!data) {
        m_defaults.removeObject(key(UserDefaultKeys::connectedLocation));
    } else {
        m_defaults.set(*data, key(UserDefaultKeys::connectedLocation));
    }
}

UILocation Settings::userLocation() const {
    // An absent or unreadable location gives a default-constructed one, so callers cannot tell the
    // two cases apart.
    return readLocation(UserDefaultKeys::userLocation).value_or(UILocation{});
}

void Settings::setUserLocation(const UILocation &location) {
    // If encoding fails, the location stored before is kept.
    if (const std::optional<QByteArray> data = location.data()) {
        m_defaults.set(*data, key(UserDefaultKeys::userLocation));
    }
}

std::optional<UILocation> Settings::startUpDefaultNetwork() const {
    return readLocation(UserDefaultKeys::startUpDefaultNetwork);
}

// --- Wi-Fi rules ----------------------------------------------------------------------------

std::vector<Hotspot> Settings::wifiKnownHotspots() const {
    const std::optional<QByteArray> data = readData(UserDefaultKeys::wifiKnownHotspots);
    if (!data) return {};
    QString error;
    const std::optional<Hotspots> hotspots = decode<Hotspots>(*data, &error);
    // The rules are read as a whole: if one of five lacks its "action", the result is an empty
    // list and not the other four. The stored data is left as it is.
    if (!hotspots) {
        settingsLog.error(error);
        return {};
    }
    return hotspots->items;
}

void Settings::setWifiKnownHotspots(const std::vector<Hotspot> &hotspots) {
    QString error;
    const std::optional<QByteArray> data = encode(Hotspots{hotspots}, &error);
    // The write happens only once the whole list is encoded, so a failure keeps the previous
    // rules.
    if (!data) {
        settingsLog.error(error);
        return;
    }
    m_defaults.set(*data, key(UserDefaultKeys::wifiKnownHotspots));
}

std::optional<qint64> Settings::readInteger(UserDefaultKeys k, SourceLocation where) const {
    return integerIn(m_defaults, k, where);
}

WifiJoinAction Settings::wifiJoinSecureAction() const {
    const std::optional<qint64> raw = readInteger(UserDefaultKeys::wifiJoinSecureAction);
    // An absent value is passed on as -1; a raw value that the conversion refuses gives `ignore`.
    return wifiJoinActionFromRawValue(raw.value_or(-1)).value_or(WifiJoinAction::ignore);
}

WifiJoinAction Settings::wifiJoinOpenAction() const {
    const std::optional<qint64> raw = readInteger(UserDefaultKeys::wifiJoinOpenAction);
    // Works like the secure action, but falls back to `ask`, so an open network without a usable
    // setting leads to a question.
    return wifiJoinActionFromRawValue(raw.value_or(-1)).value_or(WifiJoinAction::ask);
}

// --- connection features ----------------------------------------------------------------------

std::set<qint64> Settings::activeFeatures() const {
    const QVariant stored = m_defaults.objectForKey(key(UserDefaultKeys::activeFeatures));
    if (!stored.isValid()) return {};
    if (stored.typeId() != QMetaType::QVariantList) {
        settingsLog.error(QStringLiteral("activeFeatures holds no array"));
        return {};
    }
    std::set<qint64> features;
    for (const QVariant &element : stored.toList()) {
        // One bad element empties the result, even after good ones: a list of 3, "x" and 5 gives
        // no features, not 3 and 5.
        if (!KeyedReader::isInteger(element)) {
            settingsLog.error(QStringLiteral("activeFeatures holds an element that is no integer"));
            return {};
        }
        features.insert(element.toLongLong());
    }
    return features;
}

void Settings::setActiveFeatures(const std::set<qint64> &features) {
    QVariantList list;
    // The set yields its ids in ascending order and without duplicates, so equal sets are stored
    // as equal lists.
    for (const qint64 feature : features) list << feature;
    m_defaults.set(list, key(UserDefaultKeys::activeFeatures));
}

std::set<qint64> Settings::enabledFeatures(const std::vector<qint64> &featureIds) const {
    const std::set<qint64> active = activeFeatures();
    std::set<qint64> enabled;
    // Gives the ids both asked for and active: with 1, 3 and 5 active, asking for 3, 4 and 3 gives
    // just 3. Active features that were not asked about are left out.
    for (const qint64 id : featureIds) {
        if (active.contains(id)) enabled.insert(id);
    }
    return enabled;
}

// --- environment and fallback -------------------------------------------------------------------

AppEnvironment Settings::environment() const {
    return environment(m_defaults);
}

AppEnvironment Settings::environment(const UserDefaults &defaults) {
    // Static and working on the given store, so the environment can be read without a Settings
    // object; hence integerIn and not the member readInteger.
    const std::optional<qint64> raw = integerIn(defaults, UserDefaultKeys::environment);
    return appEnvironmentFromRawValue(raw.value_or(-1)).value_or(defaultEnvironment);
}

void Settings::setEnvironment(AppEnvironment environment) {
    // Stored as a 64-bit integer, one of the types that integerIn accepts when it is read back.
    m_defaults.set(qint64(rawValue(environment)), key(UserDefaultKeys::environment));
    // The API client is optional. Without one only the stored value changes.
    if (m_api) m_api->setEnvironment(apiEnvironment(environment));
}

bool Settings::useFallbackApi() const {
    return m_defaults.boolForKey(key(UserDefaultKeys::useFallbackApi));
}

void Settings::setUseFallbackApi(bool useFallbackApi) {
    // Stored first, then passed to the API client if there is one, as with the environment.
    m_defaults.set(useFallbackApi, key(UserDefaultKeys::useFallbackApi));
    if (m_api) m_api->setUseFallbackIp(useFallbackApi);
}

// --- the tunnel -------------------------------------------------------------------------------

TunnelPreferences Settings::tunnelPreferences() const {
    TunnelPreferences preferences;
    // The domain comes from the deployment settings, not from the user's store; the other fields
    // keep the defaults of TunnelPreferences.
    preferences.serverDomain = DeploymentSettings::shared().vpnServerDomain;
    return preferences;
}

// --- switches -------------------------------------------------------------------------------

bool Settings::connectOnStartUp() const {
    return m_defaults.boolForKey(key(UserDefaultKeys::connectOnStartUp));
}

bool Settings::checkForUpdates() const {
    return m_defaults.boolForKey(key(UserDefaultKeys::checkForUpdates));
}

bool Settings::getBetaUpdates() const {
    return m_defaults.boolForKey(key(UserDefaultKeys::getBetaUpdates));
}

bool Settings::trackingConsentStepFinished() const {
    return m_defaults.boolForKey(key(UserDefaultKeys::trackingConsentStepFinished));
}

// --- other records ----------------------------------------------------------------------------

std::optional<SavedApplication> Settings::savedStartupApplication() const {
    const QVariant stored = m_defaults.objectForKey(key(UserDefaultKeys::savedStartupApplication));
    // Unlike readData, this is silent about a value of the wrong kind.
    if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
    QString error;
    // The reason for a failure is dropped: an unreadable record counts as no application chosen.
    return decode<SavedApplication>(stored.toByteArray(), &error);
}

void Settings::setSavedStartupApplication(const std::optional<SavedApplication> &application) {
    QString error;
    const std::optional<QByteArray> data =
        application ? encode(*application, &error) : std::nullopt;
    // No application and one that cannot be encoded both remove the entry, so the earlier choice
    // does not survive.
    if (data) {
        m_defaults.set(*data, key(UserDefaultKeys::savedStartupApplication));
    } else {
        m_defaults.removeObject(key(UserDefaultKeys::savedStartupApplication));
    }
    m_defaults.synchronize();
}

bool Settings::autoAppLaunch() const {
    return m_defaults.boolForKey(key(UserDefaultKeys::autoAppLaunch));
}

std::optional<QPointF> Settings::windowOrigin() const {
    const QVariant stored = m_defaults.objectForKey(key(UserDefaultKeys::windowOrigin));
    // A value that is not data counts as no remembered position; windowSize treats its own key the
    // same way.
    if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
    return PropertyList::unarchivePoint(stored.toByteArray());
}

std::optional<QSizeF> Settings::windowSize() const {
    const QVariant stored = m_defaults.objectForKey(key(UserDefaultKeys::windowSize));
    if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
    return PropertyList::unarchiveSize(stored.toByteArray());
}

// --- legacy login data ------------------------------------------------------------------------

std::optional<Settings::LegacyToken> Settings::legacyAuthToken() const {
    const QVariant stored = m_defaults.objectForKey(key(UserDefaultKeys::mv5AuthToken));
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    // "abc@def" gives the token "abc" and the secret "def"; "abc" alone has one part and gives
    // none.
    const QStringList parts = stored.toString().split(QLatin1Char('@'));
    if (parts.size() < 2) return std::nullopt;
    return LegacyToken{parts.at(0), parts.at(1)};
}

// Moves the old login into the keychain in an order that can be repeated: write, read back, take
// over the identifier, and only then remove the old keys. Stopping at an earlier step leaves the
// old keys for another run.
void Settings::migrateLegacyCredentials() {
    settingsLog.trace();
    const std::optional<LegacyToken> legacy = legacyAuthToken();
    if (!legacy) return;
    const QString service = MVConstants::keychainTokenService();
    Keychain::setPassword(service, legacy->token, legacy->secret);
    // Removing the legacy keys before the item is safely in the keychain would sign the user
    // out for good; they stay for the next launch to try again.
    const std::optional<Keychain::LoginData> written = Keychain::getLoginData(service);
    // The item read back decides about success, and both its name and its password must match what
    // was written.
    if (!written || written->username != legacy->token || written->password != legacy->secret) {
        settingsLog.error(QStringLiteral("Could not move the legacy login into the keychain"));
        return;
    }
    const QVariant guid = m_defaults.objectForKey(key(UserDefaultKeys::mv5Guid));
    // The old identifier replaces one already stored, so the installation keeps the identity it
    // had. If it is no valid UUID, the stored one stays, or clientIdentifier() creates one when
    // asked.
    if (guid.typeId() == QMetaType::QString) {
        if (const std::optional<QUuid> uuid = uuidFromText(guid.toString())) {
            m_defaults.set(uuidText(*uuid), key(UserDefaultKeys::clientIdentifier));
        }
    }
    // Without the old token the next run returns at its first check, which ends the migration.
    m_defaults.removeObject(key(UserDefaultKeys::mv5AuthToken));
    m_defaults.removeObject(key(UserDefaultKeys::mv5Guid));
}

// --- favourites -------------------------------------------------------------------------------

void Settings::addFavorite(const UILocation &location) {
    settingsLog.trace();
    addFavorites({location});
}

void Settings::addFavorites(const std::vector<UILocation> &locations) {
    settingsLog.trace();
    std::vector<UILocation> categorized;
    categorized.reserve(locations.size());
    for (const UILocation &location : locations) {
        // An entry without a category would match none of the requests to favorites(category) and
        // so would not show up in its rows.
        if (location.category) {
            categorized.push_back(location);
        } else {
            settingsLog.error(QStringLiteral("A favourite without a category is not added"));
        }
    }
    // With nothing left to add the store is not written, so no change is announced.
    if (categorized.empty()) return;
    // The working copy is moved out and has to be put back before saveFavorites(), which encodes
    // m_internalFavorites.
    Favorites favorites{std::move(m_internalFavorites)};
    favorites.appendMissing(categorized);
    m_internalFavorites = std::move(favorites.items);
    saveFavorites();
}

void Settings::removeFavorite(const UILocation &location) {
    settingsLog.debug(QStringLiteral("Removing favourite ") + location.displayName());
    const auto found = std::find_if(m_internalFavorites.begin(), m_internalFavorites.end(),
                                    [&](const UILocation &entry) { return entry == location; });
    // A location that is not a favourite causes no write. Otherwise the first equal entry is
    // erased and the rest keep their order.
    if (found == m_internalFavorites.end()) return;
    m_internalFavorites.erase(found);
    saveFavorites();
}

void Settings::toggleFavorite(const UILocation &location, bool favorite) {
    if (favorite) {
        addFavorite(location);
    } else {
        removeFavorite(location);
    }
    // Posted after the list is updated, so an observer that reads the favourites sees the result.
    // It is posted even when the list did not change, for example when the location was already a
    // favourite.
    NotificationCenter::defaultCenter().post(rawValue(AppNotification::locationModified),
                                             QVariant::fromValue(location));
}

void Settings::clearFavorites() {
    settingsLog.debug(QStringLiteral("Clearing favourites"));
    m_internalFavorites.clear();
    // The key is removed instead of storing an empty list; loadFavorites() then gives none, which
    // its callers turn into an empty list.
    m_defaults.removeObject(key(UserDefaultKeys::favorites));
}

void Settings::saveFavorites() {
    settingsLog.trace();
    QString error;
    const std::optional<QByteArray> data = encode(Favorites{m_internalFavorites}, &error);
    // On failure the stored list remains the old one, and the next favorites() call brings the
    // working copy back to it.
    if (!data) {
        settingsLog.error(error);
        return;
    }
    m_defaults.set(*data, key(UserDefaultKeys::favorites));
}

std::optional<std::vector<UILocation>> Settings::loadFavorites() const {
    const std::optional<QByteArray> data = readData(UserDefaultKeys::favorites);
    // None stands for both an absent and an unreadable list; the unreadable one has been logged by
    // the step that failed.
    if (!data) return std::nullopt;
    QString error;
    std::optional<Favorites> favorites = decode<Favorites>(*data, &error);
    if (!favorites) {
        settingsLog.error(error);
        return std::nullopt;
    }
    return std::move(favorites->items);
}

std::vector<UILocation> Settings::favorites() {
    // Reloaded on each call, so the result follows the store even if the list was changed there
    // without this object's methods. This is why a plain read is not const.
    m_internalFavorites = loadFavorites().value_or(std::vector<UILocation>{});
    // The pointers refer into m_internalFavorites, which must not change until the entries are
    // copied out below. Sorting then moves keys and pointers, not whole locations.
    std::vector<std::pair<SortKey, const UILocation *>> keyed;
    keyed.reserve(m_internalFavorites.size());
    for (const UILocation &location : m_internalFavorites) {
        keyed.push_back({{location.localizedCountryName(), location.kind == LocationType::country,
                          location.displayName()},
                         &location});
    }
    // Stability matters for country entries of the same name, which compare as equal and keep
    // their stored order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return sortsBefore(a.first, b.first); });
    std::vector<UILocation> sorted;
    sorted.reserve(keyed.size());
    for (const auto &entry : keyed) sorted.push_back(*entry.second);
    return sorted;
}

std::vector<std::shared_ptr<LocationItem>> Settings::favorites(LocationCategory category) {
    settingsLog.trace();
    std::vector<std::shared_ptr<LocationItem>> rows;
    // Filtering the sorted list keeps its order, so the rows need no sorting of their own.
    for (const UILocation &location : favorites()) {
        if (location.category != category) continue;
        // A location that yields no item is left out, so there can be fewer rows than favourites
        // of the category.
        if (std::shared_ptr<LocationItem> row = location.locationItem()) rows.push_back(row);
    }
    return rows;
}
