/*
 * Defines the concrete events, each as a constructor that picks a name, the property groups and
 * the custom properties. Many of them also write to TrackingDefaults or to stored counters, and
 * they do so while the base class's arguments are evaluated. Creating such an event therefore
 * changes the state even if it is never sent. The values are read back only when send() refreshes
 * the groups, so an event should be sent before another one that writes the same fields is
 * created.
 */
#include "app/tracking/TrackingEvents.h"

#include "app/tracking/TrackingDefaults.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"

#include <limits>

namespace {

using P = CustomTrackingProperty;
using Groups = TrackingEvent::Groups;

TrackingGroups &groups() {
    return TrackingGroups::shared();
}

// The groups of the launch events.
Groups launchGroups() {
    return {groups().trafficSource, groups().conversion, groups().subscription, groups().usage};
}

// The launch groups plus the connection group, which reports on the current or last connection.
Groups connectionGroups() {
    return {groups().trafficSource, groups().conversion, groups().subscription, groups().usage,
            groups().connection};
}

Groups clickGroups() {
    return {groups().usage, groups().subscription, groups().conversion};
}

// Times recorded by the events come from the clock in TrackingSources, so they can be compared
// with one another.
QDateTime now() {
    return TrackingSources::shared().currentTime();
}

// These counters live in the user defaults and go on across launches, unlike the fields of
// TrackingDefaults.
void increment(const QString &key) {
    UserDefaults &defaults = TrackingSources::shared().userDefaults();
    const qint64 value = defaults.integerForKey(key);
    // The counters never get near the end of the range; stay there rather than wrap.
    if (value < std::numeric_limits<qint64>::max()) defaults.set(value + 1, key);
}

void recordAttempt(ConnectionType type, ConnectionSource source) {
    TrackingDefaults &state = TrackingDefaults::shared();
    state.connectionAttemptStartedTime = now();
    // A new attempt forgets the last drop, so its time can't be taken for one of the connection
    // now starting. The established and terminated times are left as they were.
    state.connectionDroppedTime.reset();
    state.connectionType = type;
    state.connectionSource = source;
}

// Lets a constructor run code before its base class is built: the record step runs inside the
// argument list and the groups are passed through unchanged. The lambdas may capture constructor
// parameters by reference because they are called here and not kept.
template <class Record>
Groups recorded(Record record, Groups result) {
    record();
    return result;
}

}  // namespace

// Carries the launch groups except usage.
ClientFirstStartEvent::ClientFirstStartEvent(Completion completion)
    : TrackingEvent(QStringLiteral("Client first start"),
                    {groups().trafficSource, groups().conversion, groups().subscription}, {},
                    std::move(completion)) {}

ApplicationLaunchedEvent::ApplicationLaunchedEvent()
    : TrackingEvent(QStringLiteral("Application launched"), launchGroups()) {}

AppUpdatedEvent::AppUpdatedEvent()
    : TrackingEvent(QStringLiteral("App updated"),
                    recorded(
                        [] {
                            // Storing the build marks this version as seen, so appWasUpdated() has
                            // to be asked before this event is created. With "41" stored and build
                            // "42" it answers true; after this line's block has stored "42" it
                            // answers false.
                            const auto &build = TrackingSources::shared().buildNumber;
                            TrackingSources::shared().userDefaults().set(
                                build ? *build : QStringLiteral("unknown"),
                                rawValue(UserDefaultKeys::appVersion));
                        },
                        launchGroups())) {}

bool AppUpdatedEvent::appWasUpdated() {
    const TrackingSources &sources = TrackingSources::shared();
    const UserDefaults &defaults = sources.userDefaults();
    const QString stored =
        defaults.stringForKey(rawValue(UserDefaultKeys::appVersion)).value_or(QString());
    // A first start is no update, although the stored version may then be empty and would differ
    // from the build below.
    if (defaults.boolForKey(rawValue(UserDefaultKeys::clientFirstStart))) return false;
    // Without a build number there is nothing to compare, and the answer is true.
    if (!sources.buildNumber) return true;
    return stored != *sources.buildNumber;
}

// Records nothing itself: the failed attempts, acceptances and times it reports must be in the
// state before it is sent.
SignupEvent::SignupEvent()
    : TrackingEvent(QStringLiteral("Signup"), launchGroups(),
                    {P::signupFailedAttempts, P::termsOfServiceAccepted, P::termsOfServiceTimestamp,
                     P::cookiePolicyAccepted, P::cookiePolicyTimestamp, P::privacyPolicyAccepted,
                     P::privacyPolicyTimestamp}) {}

// Records the type, source and start time just as a connection attempt does, but does not raise
// connectionAttemptsTotal.
ServerFullEvent::ServerFullEvent(ConnectionType connectionType, ConnectionSource connectionSource)
    : TrackingEvent(
          QStringLiteral("Server full"),
          recorded([&] { recordAttempt(connectionType, connectionSource); }, connectionGroups()),
          {P::vpnProtocolUsed, P::vpnProtocolSelected}) {}

ConnectionAttemptEvent::ConnectionAttemptEvent(ConnectionType connectionType,
                                               ConnectionSource connectionSource)
    : TrackingEvent(QStringLiteral("Connection attempt"),
                    recorded(
                        [&] {
                            recordAttempt(connectionType, connectionSource);
                            // The total is raised at creation, before the groups are refreshed for
                            // sending, so this attempt is already included in it.
                            increment(rawValue(UserDefaultKeys::connectionAttemptsTotal));
                        },
                        connectionGroups()),
                    {P::vpnProtocolUsed, P::vpnProtocolSelected}) {}

// Changes no state and no counter, so the drop and established times stay as earlier events
// recorded them.
ConnectionAutomaticallyReestablishedEvent::ConnectionAutomaticallyReestablishedEvent()
    : TrackingEvent(QStringLiteral("Connection automatically reestablished"), connectionGroups(),
                    {P::secondsToConnectionAutomaticallyReestablished, P::vpnProtocolUsed,
                     P::vpnProtocolSelected}) {}

ConnectionEstablishedEvent::ConnectionEstablishedEvent()
    : TrackingEvent(
          QStringLiteral("Connection established"),
          recorded(
              [] {
                  // Set beside the attempt's start time, which stays, so both ends of the interval
                  // are there when the event is sent.
                  TrackingDefaults::shared().connectionEstablishedTime = now();
                  increment(rawValue(UserDefaultKeys::totalSuccesfullConnections));
              },
              connectionGroups()),
          {P::secondsToEstablishConnection, P::error, P::vpnProtocolUsed, P::vpnProtocolSelected}) {
}

ConnectionTerminatedEvent::ConnectionTerminatedEvent()
    : TrackingEvent(
          QStringLiteral("Connection terminated"),
          recorded(
              [] {
                  TrackingDefaults &state = TrackingDefaults::shared();
                  state.connectionTerminatedTime = now();
                  // The protection chosen for this connection ends with it; left in place, it
                  // would show up in events of the next one. A drop, by contrast, keeps it.
                  state.selectedWifiProtection.reset();
              },
              connectionGroups()),
          {P::secondsToConnectionTerminated, P::vpnProtocolUsed, P::vpnProtocolSelected}) {}

ConnectionDroppedEvent::ConnectionDroppedEvent(std::optional<QString> error,
                                               std::optional<QString> errorDescription)
    : TrackingEvent(QStringLiteral("Connection dropped"),
                    recorded(
                        [&] {
                            TrackingDefaults &state = TrackingDefaults::shared();
                            state.connectionDroppedTime = now();
                            // Assigned even when absent, so a drop without an error clears the
                            // text of an earlier failure.
                            state.connectionError = error;
                            state.connectionErrorDescription = errorDescription;
                            // Drops and failed attempts share this counter, so a connection that
                            // was established and then dropped counts in both the successful and
                            // the unsuccessful total.
                            increment(rawValue(UserDefaultKeys::totalUnsuccesfullConnections));
                        },
                        connectionGroups()),
                    {P::secondsToConnectionDropped, P::failReason}) {}

ConnectionFailedEvent::ConnectionFailedEvent(std::optional<QString> error,
                                             std::optional<QString> errorDescription,
                                             std::optional<QString> advancedErrorData)
    : TrackingEvent(QStringLiteral("Connection failed"),
                    recorded(
                        [&] {
                            TrackingDefaults &state = TrackingDefaults::shared();
                            // The three error fields are replaced together, and an absent argument
                            // empties its field, so details of different failures don't mix.
                            state.connectionError = error;
                            state.connectionErrorDescription = errorDescription;
                            state.connectionAdvancedErrorData = advancedErrorData;
                            // A failed attempt ends the choice of protection just as a termination
                            // does.
                            state.selectedWifiProtection.reset();
                            increment(rawValue(UserDefaultKeys::totalUnsuccesfullConnections));
                        },
                        connectionGroups()),
                    {P::secondsToFailConnection, P::error, P::errorData, P::advancedErrorData,
                     P::failReason}) {}

// The source goes through the shared state: P::clickSource only names the property, and its value
// is looked up at sending.
ObjectClickedEvent::ObjectClickedEvent(ObjectClickedSource source)
    : TrackingEvent(
          QStringLiteral("Object clicked"),
          recorded([&] { TrackingDefaults::shared().clickSource = source; }, clickGroups()),
          {P::clickSource}) {}

// Activation and deactivation write the same field, so the event's name alone tells which of the
// two happened.
FeatureActivatedEvent::FeatureActivatedEvent(TrackingFeature feature)
    : TrackingEvent(
          QStringLiteral("Feature activated"),
          recorded([&] { TrackingDefaults::shared().featureToggled = feature; }, clickGroups()),
          {P::feature}) {}

// Overwrites the feature of an activation event that was created but not yet sent.
FeatureDeactivatedEvent::FeatureDeactivatedEvent(TrackingFeature feature)
    : TrackingEvent(
          QStringLiteral("Feature deactivated"),
          recorded([&] { TrackingDefaults::shared().featureToggled = feature; }, clickGroups()),
          {P::feature}) {}

// Sets only the consent held in memory. The stored opt-out that
// TrackingDefaults::trackingDeclined() reads is not changed here.
InitialTrackingConsentEvent::InitialTrackingConsentEvent(bool consent)
    : TrackingEvent(QStringLiteral("Initial tracking consent"),
                    recorded([&] { TrackingDefaults::shared().trackingConsent = consent; },
                             {groups().usage, groups().trafficSource, groups().subscription}),
                    {P::trackingConsent}) {}
