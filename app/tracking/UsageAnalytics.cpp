/*
 * Runs the analytics client of one environment and turns the program's calls into events that are
 * built and sent on the spot. The constructor puts the user defaults and an optional clock into
 * the process-wide TrackingSources, setApi adds readers for the status and the user, and start
 * creates the client and publishes it as the shared one. The destructor withdraws these
 * registrations. Identities reach the client only after start, so start has to come before
 * identify and consumeInstallerData.
 */
#include "app/tracking/UsageAnalytics.h"

#include "api/client/MarrowvaneApi.h"
#include "app/core/location/UILocation.h"
#include "app/core/support/MVConstants.h"
#include "app/tracking/PkgInstallerDataFile.h"
#include "app/tracking/TrackingDefaults.h"
#include "app/tracking/TrackingEvents.h"
#include "app/tracking/TrackingGroups.h"
#include "platform/analytics/HttpAnalyticsClient.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

#include <QDir>

static const Log usageAnalyticsLog("UsageAnalytics");

namespace {

// Development and staging share one token. The return after the switch catches a value outside the
// enumeration, which counts as live.
QString token(AppEnvironment environment) {
    switch (environment) {
        case AppEnvironment::dev:
        case AppEnvironment::staging:
            return MVConstants::analyticsTokenDev();
        case AppEnvironment::beta:
            return MVConstants::analyticsTokenBeta();
        case AppEnvironment::live:
            return MVConstants::analyticsTokenLive();
    }
    return MVConstants::analyticsTokenLive();
}

QString defaultStorageFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is treated like an unset one, as it would make the folder depend
    // on the working directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + "/.local/state";
    return state + QStringLiteral("/Quorlin/analytics");
}

// Wraps the string so that even an empty one is a present value; only std::nullopt stands for no
// value.
std::optional<QString> text(const QString &value) {
    return value;
}

}  // namespace

UsageAnalytics::UsageAnalytics(UserDefaults &defaults) : UsageAnalytics(defaults, Services()) {}

UsageAnalytics::UsageAnalytics(UserDefaults &defaults, Services services)
    : m_defaults(defaults), m_services(std::move(services)) {
    TrackingSources &sources = TrackingSources::shared();
    // TrackingSources keeps a bare pointer, so the defaults must outlive this object, whose
    // destructor takes the pointer back.
    sources.defaults = &m_defaults;
    // Without a clock of its own the object leaves the source's current one in place.
    if (m_services.clock) sources.now = m_services.clock;
}

UsageAnalytics::~UsageAnalytics() {
    TrackingSources &sources = TrackingSources::shared();
    // The defaults' address tells whose registration this is: if an object with other defaults has
    // registered since, its sources stay untouched.
    if (sources.defaults == &m_defaults) {
        sources.defaults = nullptr;
        sources.currentStatus = nullptr;
        sources.currentUser = nullptr;
        sources.now = nullptr;
    }
    // The shared pointer owns nothing, so it is cleared before m_client is destroyed, and only if
    // it still points to this client.
    if (m_client && AnalyticsClient::shared() == m_client.get())
        AnalyticsClient::setShared(nullptr);
}

void UsageAnalytics::start(AppEnvironment environment) {
    HttpAnalyticsClient::Configuration configuration;
    configuration.token = token(environment);
    configuration.instanceName = environmentTitle(environment);
    configuration.serverUrl = QUrl(MVConstants::analyticsServerUrl());
    configuration.storageFolder =
        m_services.storageFolder.isEmpty() ? defaultStorageFolder() : m_services.storageFolder;
    configuration.flushInterval = 60;
    configuration.optOutTrackingByDefault = false;
    // A second start replaces the client. The old one is withdrawn first, because the assignment
    // below destroys it and would leave the shared pointer dangling.
    if (m_client && AnalyticsClient::shared() == m_client.get())
        AnalyticsClient::setShared(nullptr);
    m_client =
        std::make_unique<HttpAnalyticsClient>(configuration, m_services.http, m_services.scheduler);
    if (m_services.clock) {
        // The client counts in milliseconds since the epoch, so the clock's date is converted at
        // each call. The lambda holds its own copy of the clock.
        m_client->setClock([clock = m_services.clock] { return clock().toMSecsSinceEpoch(); });
    }
    // The decision holds for every environment's client, not only the one that asked.
    if (m_defaults.boolForKey(optedOutKey())) m_client->optOutTracking();
    // Published last, so that whoever fetches the shared client finds its clock set and a stored
    // opt-out already applied.
    AnalyticsClient::setShared(m_client.get());
    usageAnalyticsLog.debug("analytics started for " + configuration.instanceName);
}

void UsageAnalytics::identify() {
    if (m_client) m_client->identify(m_client->distinctId());
}

// Call this after start: without a client the distinct identifier is not passed on, yet the file
// is deleted all the same.
void UsageAnalytics::consumeInstallerData() {
    PkgInstallerDataFile file(m_services.installerFilePath);
    if (!file.fileExists()) return;
    file.load();
    const auto &data = file.data();
    // The click and distinct identifiers count only as a pair; with one missing, nothing is taken
    // over, not even the installer version.
    if (data && data->clickId && data->distinctId) {
        if (m_client) m_client->identify(*data->distinctId);
        m_defaults.set(*data->clickId, rawValue(UserDefaultKeys::cid));
        m_defaults.set(data->installerVersion, rawValue(UserDefaultKeys::installerVersion));
    }
    // Deleted whatever it held, so an incomplete file is not read again at the next launch.
    file.deleteFile();
}

void UsageAnalytics::removeObsoleteHotspotCounters() {
    TrackingDefaults::removeObsoleteHotspotCounters(m_defaults);
}

void UsageAnalytics::setEnabledFeatures(const std::vector<qint64> &featureIds) {
    TrackingDefaults::setEnabledFeatures(m_defaults, featuresFromFeatureIds(featureIds));
}

// The readers hold the bare pointer and ask the api anew at each call, so they follow a sign-in or
// sign-out by themselves. Pass null before the api is destroyed.
void UsageAnalytics::setApi(const MarrowvaneApi *api) {
    TrackingSources &sources = TrackingSources::shared();
    if (!api) {
        sources.currentStatus = nullptr;
        sources.currentUser = nullptr;
        return;
    }
    sources.currentStatus = [api]() -> const Status * {
        return api->currentStatus() ? &*api->currentStatus() : nullptr;
    };
    sources.currentUser = [api]() -> const User * {
        return api->currentUser() ? &*api->currentUser() : nullptr;
    };
}

void UsageAnalytics::flush(std::function<void()> completion) {
    if (m_client) {
        m_client->flush(std::move(completion));
    } else if (completion) {
        // Queued rather than called here, so that the caller is not re-entered from within flush
        // when there is no client.
        MainQueue::async(std::move(completion));
    }
}

std::shared_ptr<MixpanelTrackingEvent> UsageAnalytics::clientFirstStartEvent(
    MixpanelTrackingEvent::Completion completion) {
    return std::make_shared<ClientFirstStartEvent>(std::move(completion));
}

void UsageAnalytics::sendApplicationLaunched() {
    ApplicationLaunchedEvent().send();
}

void UsageAnalytics::sendAppUpdated() {
    AppUpdatedEvent().send();
}

void UsageAnalytics::sendObjectClicked(ObjectClickedSource source) {
    ObjectClickedEvent(source).send();
}

void UsageAnalytics::sendAutomaticConnectionAttempt() {
    sendConnectionAttempt(ConnectionType::automatic, ConnectionSource::autostart);
}

void UsageAnalytics::sendConnectionAttempt(ConnectionType type, ConnectionSource source) {
    ConnectionAttemptEvent(type, source).send();
}

void UsageAnalytics::sendServerFull(ConnectionType type, ConnectionSource source) {
    ServerFullEvent(type, source).send();
}

void UsageAnalytics::sendSignup() {
    SignupEvent().send();
}

void UsageAnalytics::sendFeatureToggled(TrackingFeature feature, bool on) {
    if (on) {
        FeatureActivatedEvent(feature).send();
    } else {
        FeatureDeactivatedEvent(feature).send();
    }
}

// The category decides before the kind, save for the smart kind. A streaming location counts as a
// specific service even if its kind is server, and a location without a category is automatic
// whatever its kind.
ConnectionType UsageAnalytics::connectionType(const UILocation &location) {
    // By kind and category, never by the shown name, which changes with the language.
    if (location.kind == LocationType::smart || !location.category) {
        return ConnectionType::automatic;
    }
    switch (*location.category) {
        case LocationCategory::smart:
            return ConnectionType::automatic;
        case LocationCategory::general:
            // An address is enough to make a general location a specific server: a general entry
            // that is no server but has an ip gives specificServer, the same entry without one
            // specificCountry.
            return location.kind == LocationType::server || location.ip
                       ? ConnectionType::specificServer
                       : ConnectionType::specificCountry;
        case LocationCategory::downloading:
            return ConnectionType::specificCountry;
        case LocationCategory::streaming:
            return ConnectionType::specificService;
        case LocationCategory::privateIp:
            return ConnectionType::dedicatedIP;
    }
    // Reached only by a value outside the enumeration.
    return ConnectionType::automatic;
}

void UsageAnalytics::sendInitialTrackingConsent(bool consent) {
    // A decline ends what leaves the machine, its own answer included.
    if (consent) InitialTrackingConsentEvent(consent).send();
}

void UsageAnalytics::resetSignupFailedAttempts() {
    TrackingDefaults::shared().signupFailedAttempts = 0;
}

bool UsageAnalytics::appWasUpdated() const {
    return AppUpdatedEvent::appWasUpdated();
}

void UsageAnalytics::send(const ConnectionTrackingEvent &event) {
    using Kind = ConnectionTrackingEvent::Kind;
    switch (event.kind) {
        case Kind::connectionEstablished:
            return ConnectionEstablishedEvent().send();
        case Kind::connectionAutomaticallyReestablished:
            return ConnectionAutomaticallyReestablishedEvent().send();
        case Kind::connectionDropped:
            // Both texts are passed as present values, so an empty error still reaches the event
            // as an empty string.
            return ConnectionDroppedEvent(text(event.error), text(event.errorDescription)).send();
        case Kind::connectionFailed:
            // The third argument is left absent, as a ConnectionTrackingEvent supplies only the
            // error and its description here.
            return ConnectionFailedEvent(text(event.error), text(event.errorDescription),
                                         std::nullopt)
                .send();
        case Kind::connectionTerminated:
            return ConnectionTerminatedEvent().send();
    }
}
