#pragma once

#include "app/core/interfaces/AnalyticsEventSink.h"
#include "app/core/interfaces/MixpanelTrackingEvent.h"
#include "app/core/interfaces/TrackingSources.h"
#include "app/core/support/AppEnvironment.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

class MarrowvaneApi;

// The usage analytics as the launch, the session, the quit and the screens use them; the
// program puts in the tracking service, and the controller's default sends nothing.
class AppAnalytics : public AnalyticsEventSink {
public:
    using ObjectClickedSource = ::ObjectClickedSource;
    using ConnectionSource = ::ConnectionSource;
    using ConnectionType = ::ConnectionType;

    ~AppAnalytics() override = default;

    // Starts the client for the environment; a user who declined tracking stays opted out.
    virtual void start(AppEnvironment environment) = 0;
    // Identifies the user again under the current distinct identifier.
    virtual void identify() = 0;
    // Takes over what the installer left for the analytics.
    virtual void consumeInstallerData() = 0;
    virtual void removeObsoleteHotspotCounters() = 0;
    // The features the connection runs with, as plan feature identifiers.
    virtual void setEnabledFeatures(const std::vector<qint64> &featureIds) = 0;
    // Where the property groups read the status and the user; null: nowhere.
    virtual void setApi(const MarrowvaneApi *api) = 0;
    // Sends what waits; `completion` runs once either way.
    virtual void flush(std::function<void()> completion = {}) = 0;
    // Whether this run is the first of a new version of the program.
    virtual bool appWasUpdated() const = 0;

    // The first-start event goes through the Settings store's consent gate, so it is only
    // made here.
    virtual std::shared_ptr<MixpanelTrackingEvent> clientFirstStartEvent(
        MixpanelTrackingEvent::Completion completion) = 0;
    virtual void sendApplicationLaunched() = 0;
    virtual void sendAppUpdated() = 0;
    virtual void sendObjectClicked(ObjectClickedSource source) = 0;
    virtual void sendAutomaticConnectionAttempt() = 0;
    virtual void sendSignup() = 0;
    virtual void resetSignupFailedAttempts() = 0;
    virtual void sendConnectionAttempt(ConnectionType type, ConnectionSource source) = 0;
    virtual void sendServerFull(ConnectionType type, ConnectionSource source) = 0;
    // Activated when the switch was turned on, deactivated when off.
    virtual void sendFeatureToggled(TrackingFeature feature, bool on) = 0;
};
