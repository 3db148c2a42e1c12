#pragma once

#include "app/core/connection/AnalyticsEventSink.h"
#include "app/core/connection/MixpanelTrackingEvent.h"
#include "app/core/support/AppEnvironment.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class UserDefaults;

// The usage analytics as the launch, the session and the connect road use them. The client
// itself comes later: for now events are logged and their completions run, nothing leaves the
// machine. The consent gate stays with the Settings store.
class UsageAnalytics : public AnalyticsEventSink {
public:
    enum class ObjectClickedSource { settings, myAccount };

    explicit UsageAnalytics(UserDefaults &defaults);
    ~UsageAnalytics() override;

    // Starts the client for the environment.
    virtual void start(AppEnvironment environment);
    // Identifies the user again under the current distinct identifier.
    virtual void identify();
    // Moves the installer's attribution file into the defaults and deletes it.
    virtual void consumeInstallerData();
    virtual void addDeviceToken(const QByteArray &deviceToken);
    virtual void removeObsoleteHotspotCounters();
    // The features the connection runs with, as plan feature identifiers.
    virtual void setEnabledFeatures(const std::vector<qint64> &featureIds);

    // The events the application's delegate sends. The first-start event goes through the
    // Settings store's consent gate, so it is only made here.
    virtual std::shared_ptr<MixpanelTrackingEvent> clientFirstStartEvent(
        MixpanelTrackingEvent::Completion completion);
    virtual void sendApplicationLaunched();
    virtual void sendAppUpdated();
    virtual void sendObjectClicked(ObjectClickedSource source);
    virtual void sendAutomaticConnectionAttempt();
    // The sign-in screens' events: an account was created; the user opted out of analytics on
    // the consent screen (sent before the client opts out); the login screen loaded.
    virtual void sendSignup();
    virtual void sendInitialTrackingConsent(bool consent);
    virtual void resetSignupFailedAttempts();

    // False on a first start; true when the program has no version; else whether the version
    // last seen under "appVersion" differs from this one.
    bool appWasUpdated() const;

    // The connection manager's events.
    void send(const ConnectionTrackingEvent &event) override;

protected:
    UserDefaults &m_defaults;
};
