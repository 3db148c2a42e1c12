#pragma once

#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/support/AppEnvironment.h"
#include "app/tracking/TrackingDefaults.h"
#include "app/tracking/TrackingVocabulary.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class HttpAnalyticsClient;
class HttpClient;
class MarrowvaneApi;
class Scheduler;
class UserDefaults;
struct UILocation;

// The usage analytics as the launch, the session, the screens and the connect road use them:
// it runs the analytics client of the chosen environment and builds and sends the events.
// The consent gate stays with the Settings store.
class UsageAnalytics : public AppAnalytics {
public:
    // Where the client keeps its queues, and whom it talks through; tests point them at their
    // own. Null or empty: the process's own.
    struct Services {
        HttpClient *http = nullptr;
        Scheduler *scheduler = nullptr;
        QString storageFolder;
        QString installerFilePath;
        std::function<QDateTime()> clock;
    };

    explicit UsageAnalytics(UserDefaults &defaults);
    UsageAnalytics(UserDefaults &defaults, Services services);
    ~UsageAnalytics() override;
    UsageAnalytics(const UsageAnalytics &) = delete;
    UsageAnalytics &operator=(const UsageAnalytics &) = delete;

    // Starts the client for the environment: its token, its instance name, the proxy; a user
    // who declined tracking stays opted out.
    void start(AppEnvironment environment) override;
    // Identifies the user again under the current distinct identifier.
    void identify() override;
    // Moves the installer's attribution file into the defaults and the client, and deletes it.
    void consumeInstallerData() override;
    void removeObsoleteHotspotCounters() override;
    // The features the connection runs with, as plan feature identifiers.
    void setEnabledFeatures(const std::vector<qint64> &featureIds) override;
    // Where the property groups read the status and the user; null: nowhere.
    void setApi(const MarrowvaneApi *api) override;
    // Sends what waits; `completion` runs once either way.
    void flush(std::function<void()> completion = {}) override;

    // The events the application's delegate sends. The first-start event goes through the
    // Settings store's consent gate, so it is only made here.
    std::shared_ptr<MixpanelTrackingEvent> clientFirstStartEvent(
        MixpanelTrackingEvent::Completion completion) override;
    void sendApplicationLaunched() override;
    void sendAppUpdated() override;
    void sendObjectClicked(ObjectClickedSource source) override;
    void sendAutomaticConnectionAttempt() override;
    // The sign-in screens' events: an account was created; the answer on the consent screen
    // (nothing goes out for a decline); the login screen loaded.
    void sendSignup() override;
    virtual void sendInitialTrackingConsent(bool consent);
    void resetSignupFailedAttempts() override;

    // The events of the screens.
    void sendConnectionAttempt(ConnectionType type, ConnectionSource source) override;
    void sendServerFull(ConnectionType type, ConnectionSource source) override;
    // Activated when the switch was turned on, deactivated when off.
    void sendFeatureToggled(TrackingFeature feature, bool on) override;

    // What a location to connect to counts as: the best location is automatic, a server a
    // specific server, a streaming service's location a specific service, else a country.
    static ConnectionType connectionType(const UILocation &location);

    // False on a first start; true when the program has no version; else whether the version
    // last seen under "appVersion" differs from this one.
    bool appWasUpdated() const override;

    // The connection manager's events.
    void send(const ConnectionTrackingEvent &event) override;

    // The running client; null before start().
    HttpAnalyticsClient *client() const { return m_client.get(); }

    // The defaults key that keeps a declined consent for every environment's client.
    static QString optedOutKey() { return rawValue(UserDefaultKeys::trackingOptedOut); }

protected:
    UserDefaults &m_defaults;

private:
    Services m_services;
    std::unique_ptr<HttpAnalyticsClient> m_client;
};
