#pragma once

#include "app/core/interfaces/MixpanelTrackingEvent.h"
#include "app/core/location/LocationCategory.h"
#include "app/core/location/LocationStore.h"
#include "app/core/location/UILocation.h"
#include "app/core/settings/Hotspot.h"
#include "app/core/settings/SavedApplication.h"
#include "app/core/settings/WifiJoinAction.h"
#include "app/core/support/AppEnvironment.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "vpncore/TunnelPreferences.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include "platform/runtime/SourceLocation.h"

class MarrowvaneApi;
class UserDefaults;

// The application's one typed store over the user defaults: the persisted settings with
// their stored forms and registered defaults, the favourites, the analytics events waiting
// for the user's consent, and the move of legacy login data into the keychain.
//
// A stored value that cannot be read (wrong type, undecodable data, an unknown enum value)
// is logged on the error channel and reads as absent; no accessor reports an error to its
// caller. Main thread only.
class Settings final : public QObject {
    Q_OBJECT

public:
    // The sort order a location list shows; held in memory only.
    struct SortDescriptor {
        QString key;
        bool ascending = true;
        bool operator==(const SortDescriptor &) const = default;
    };

    explicit Settings(UserDefaults &defaults);
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;
    ~Settings();

    // The store of the process over the standard user defaults, made on first use.
    static Settings &shared();
    // Replaces the shared store; null restores the process's own. The caller keeps ownership.
    static void setShared(Settings *settings);

    // --- analytics consent ------------------------------------------------------------------

    // Sends the event at once when the consent step has finished, else holds it until the
    // user decides.
    void trackEventOrDelay(std::shared_ptr<MixpanelTrackingEvent> event);
    // Consent: the analytics client opts in and the held events go out in the order they
    // came. Refusal: the client flushes, then opts out, and the held events are dropped
    // unsent. The completion runs once afterwards.
    void applyTrackingConsent(bool consent, std::function<void()> completion);
    const std::vector<std::shared_ptr<MixpanelTrackingEvent>> &delayedEvents() const {
        return m_delayedEvents;
    }

    // --- registration and resets ------------------------------------------------------------

    void registerDefaultValues();
    // At logout: the active features, the environment and the favourites go.
    void resetSettings();
    // Removes every stored value of the application; registered values stay.
    void resetAll();

    // Made and stored on first use; replaced when what is stored is no UUID.
    QUuid clientIdentifier();

    // --- locations --------------------------------------------------------------------------

    std::optional<UILocation> selectedLocation() const;
    // Stores the location and emits selectedLocationChanged with it; none changes nothing.
    void setSelectedLocation(const std::optional<UILocation> &location);
    std::optional<UILocation> connectedLocation() const;
    // None removes the stored location.
    void setConnectedLocation(const std::optional<UILocation> &location);
    // A location with every field absent when none can be read.
    UILocation userLocation() const;
    void setUserLocation(const UILocation &location);
    std::optional<UILocation> startUpDefaultNetwork() const;

    // --- Wi-Fi rules ------------------------------------------------------------------------

    std::vector<Hotspot> wifiKnownHotspots() const;
    void setWifiKnownHotspots(const std::vector<Hotspot> &hotspots);
    // Out-of-range values read as the registered defaults: ignore and ask.
    WifiJoinAction wifiJoinSecureAction() const;
    WifiJoinAction wifiJoinOpenAction() const;

    // --- connection features ----------------------------------------------------------------

    std::set<qint64> activeFeatures() const;
    // Stored as an ascending array of integers.
    void setActiveFeatures(const std::set<qint64> &features);
    // The given feature identifiers that are active.
    std::set<qint64> enabledFeatures(const std::vector<qint64> &featureIds) const;

    // --- environment and fallback ------------------------------------------------------------

    // Any stored value but the integers 0 to 3 reads as `defaultEnvironment`: a number kept as
    // text, a flag or a real is no environment.
    AppEnvironment environment() const;
    // The same rule over other defaults, for the services that are handed their own.
    static AppEnvironment environment(const UserDefaults &defaults);
    // Whether the API goes to its fallback address.
    bool useFallbackApi() const;
    // Stores the environment and switches the API facade to it.
    void setEnvironment(AppEnvironment environment);
    // Stores the choice and has the API facade use, or stop using, its fallback address.
    void setUseFallbackApi(bool useFallbackApi);
    // The API facade the two setters above keep in step; the launch sets it once it has made
    // the facade. Null before, and the setters then only store.
    void setApi(MarrowvaneApi *api) { m_api = api; }
    static constexpr AppEnvironment defaultEnvironment = AppEnvironment::live;

    // --- the tunnel ---------------------------------------------------------------------------

    // Everything the tunnel layer honours, gathered in one value: the connection manager
    // hands it to the tunnel facade, which builds the profile (and so charon's connection)
    // from it alone. Today only the deployment's server domain; a preference the tunnel must
    // honour becomes a field here, read from its key.
    TunnelPreferences tunnelPreferences() const;

    // --- switches --------------------------------------------------------------------------

    // Whether the launch connects to the start-up location.
    bool connectOnStartUp() const;
    // Whether the updater looks for updates by itself, and whether it takes beta ones.
    bool checkForUpdates() const;
    bool getBetaUpdates() const;
    // Whether the user has answered the analytics consent step.
    bool trackingConsentStepFinished() const;

    // --- other records ----------------------------------------------------------------------

    std::optional<SavedApplication> savedStartupApplication() const;
    // None removes the stored application.
    void setSavedStartupApplication(const std::optional<SavedApplication> &application);
    // Whether the saved application starts with each connection.
    bool autoAppLaunch() const;
    std::optional<QPointF> windowOrigin() const;
    std::optional<QSizeF> windowSize() const;

    // --- legacy login data ------------------------------------------------------------------

    struct LegacyToken {
        QString token;
        QString secret;
        bool operator==(const LegacyToken &) const = default;
    };
    // The legacy "token@secret" text: the token and the secret are its first two pieces
    // between at signs. The client that wrote it read them back the same way, so whatever
    // follows a second at sign never belonged to the secret.
    std::optional<LegacyToken> legacyAuthToken() const;
    // Moves the legacy token into the keychain's token item and the legacy GUID into the
    // client identifier. The legacy keys go only once the item reads back as written.
    void migrateLegacyCredentials();

    // The change signals of the selected and connected locations and of the favourites.
    LocationStore &locations() { return m_locations; }

    // --- favourites -------------------------------------------------------------------------

    // Appends the location unless an equal one is stored, then saves. A location without a
    // category is refused: it could never be found again.
    void addFavorite(const UILocation &location);
    // Adds each location in order as addFavorite() does, and saves once: the same list as
    // adding them one at a time, without storing the whole list again for each.
    void addFavorites(const std::vector<UILocation> &locations);
    // Removes the first stored location equal to it and saves; nothing when none is.
    void removeFavorite(const UILocation &location);
    // Adds (true) or removes (false) the location among the favourites, then posts
    // "LocationModified" with it, whether or not the favourites changed. The location value
    // knows nothing of the store, so the lists and menus come here.
    void toggleFavorite(const UILocation &location, bool favorite);
    void clearFavorites();
    void saveFavorites();
    std::optional<std::vector<UILocation>> loadFavorites() const;
    // Reloads the favourites and answers them sorted by country name, country entries before
    // others of the same name, then by display name.
    std::vector<UILocation> favorites();
    // The sorted favourites of one category as list rows.
    std::vector<std::shared_ptr<LocationItem>> favorites(LocationCategory category);
    // The favourites in stored order, as last loaded or changed.
    const std::vector<UILocation> &internalFavorites() const { return m_internalFavorites; }

    // --- in memory only ---------------------------------------------------------------------

    std::map<LocationCategory, SortDescriptor> tableSort;
    // The login and sign-up form while other screens replace it.
    std::optional<QString> username;
    std::optional<QString> password1;
    std::optional<QString> password2;
    bool tosAccepted = false;

signals:
    // The one change signal of the preferences: after each change of what a key of the table
    // reads as, whoever made it (a setter here, a screen writing the defaults, a removal, a
    // registration), and only then. Emitted on the main thread.
    void preferenceChanged(UserDefaultKeys key);

private:
    // A value that cannot be read is logged with the caller's place: the accessor's name.
    std::optional<UILocation> readLocation(UserDefaultKeys key,
                                           SourceLocation where = SourceLocation::current()) const;
    std::optional<qint64> readInteger(UserDefaultKeys key,
                                      SourceLocation where = SourceLocation::current()) const;
    std::optional<QByteArray> readData(UserDefaultKeys key,
                                       SourceLocation where = SourceLocation::current()) const;

    UserDefaults &m_defaults;
    MarrowvaneApi *m_api = nullptr;
    std::vector<std::shared_ptr<MixpanelTrackingEvent>> m_delayedEvents;
    std::vector<UILocation> m_internalFavorites;
    LocationStore m_locations;
    std::vector<std::uint64_t> m_defaultsObservers;
};
