/*
 * Turns the recorded program state into the values that travel with analytics events. The shared
 * groups read TrackingSources, TrackingDefaults and the stored counters when they are first built,
 * and change afterwards only when someone calls update() on them. A custom group belongs to one
 * event and rebuilds its own list of properties on each update(). In both, a value passes through
 * a small converter that keeps absence intact, and put() then stores it or erases the key, so a
 * missing value shows as a missing key rather than as an empty one.
 */
#include "app/tracking/TrackingGroups.h"

#include "api/model/Status.h"
#include "api/model/User.h"
#include "app/tracking/TrackingDefaults.h"
#include "platform/bundle/AppLocale.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"

#include <QSysInfo>
#include <cmath>

namespace {

// Stands in for the API version, country and city, so these keys are present even without a
// status. The connection group uses its own lower-case "unknown"; the two texts differ as values.
const QString unknown = QStringLiteral("UNKNOWN");

// Absence passes through so that put() can erase the key. A string that is present but empty
// counts as a value and is stored.
std::optional<TrackingValue> text(const std::optional<QString> &value) {
    if (!value) return std::nullopt;
    return TrackingValue(*value);
}

template <class Vocabulary>
std::optional<TrackingValue> raw(const std::optional<Vocabulary> &value) {
    if (!value) return std::nullopt;
    return TrackingValue(rawValue(*value));
}

std::optional<TrackingValue> flag(const std::optional<bool> &value) {
    if (!value) return std::nullopt;
    return TrackingValue(*value);
}

std::optional<TrackingValue> date(const std::optional<QDateTime> &value) {
    if (!value) return std::nullopt;
    return TrackingValue(trackingDateString(*value));
}

// Taking qint64 widens smaller counts first, so the numbers stored through here share one QVariant
// type.
TrackingValue integer(qint64 value) {
    return TrackingValue(value);
}

// Erasing on absence matters for the shared groups, which are not cleared between updates: without
// it, a value from an earlier update would linger.
template <class Property>
void put(TrackingProperties<Property> &properties, Property property,
         const std::optional<TrackingValue> &value) {
    if (value) {
        properties[property] = *value;
    } else {
        properties.erase(property);
    }
}

// Holding a pointer rather than the groups themselves lets reset() destroy them and the next
// shared() build new ones within the same process.
std::unique_ptr<TrackingGroups> &sharedGroups() {
    static std::unique_ptr<TrackingGroups> groups;
    return groups;
}

}  // namespace

UserDefaults &TrackingSources::userDefaults() const {
    return defaults ? *defaults : UserDefaults::standard();
}

QDateTime TrackingSources::currentTime() const {
    return now ? now() : QDateTime::currentDateTimeUtc();
}

// Empty bundle strings become unset, so their properties are left out instead of being sent blank.
// The status, user and clock sources stay empty here; until they are assigned on shared(), the
// environment group reports "UNKNOWN" and the subscription group sees no user.
TrackingSources TrackingSources::program() {
    TrackingSources sources;
    const QString build = Bundle::build();
    const QString version = Bundle::version();
    if (!build.isEmpty()) sources.buildNumber = build;
    if (!version.isEmpty()) sources.shortVersion = version;
    sources.regionCode = AppLocale::regionCode();
    sources.osVersion = QSysInfo::prettyProductName();
    return sources;
}

// Filled by program() on first use, then open to change through the reference. The groups read it
// at each update, so a source assigned here shows only after the next update().
TrackingSources &TrackingSources::shared() {
    static TrackingSources sources = program();
    return sources;
}

void TrackingPropertyGroup::setBoth(TrackingProperty property,
                                    const std::optional<TrackingValue> &value) {
    put(eventProperties, property, value);
    put(peopleProperties, property, value);
}

void EnvironmentPropertyGroup::update() {
    const TrackingSources &sources = TrackingSources::shared();
    // Both the function and the pointer it returns may be null, and either one means no status.
    const Status *status = sources.currentStatus ? sources.currentStatus() : nullptr;
    // Points into the status instead of copying the location, so it must not outlive this update.
    // Null covers both a missing status and a status without a location.
    const Location *location = status && status->location ? &*status->location : nullptr;
    setBoth(TrackingProperty::apiVersion,
            TrackingValue(status && status->apiVersion ? *status->apiVersion : unknown));
    setBoth(TrackingProperty::appBuildNumber, text(sources.buildNumber));
    setBoth(TrackingProperty::appName, TrackingValue(QStringLiteral("Quorlin")));
    setBoth(TrackingProperty::appVersion, text(sources.shortVersion));
    setBoth(TrackingProperty::country, TrackingValue(location ? location->country : unknown));
    // City has its own fallback because a location may lack one: a location with a country but no
    // city yields that country and "UNKNOWN".
    setBoth(TrackingProperty::city,
            TrackingValue(location && location->city ? *location->city : unknown));
    // The operating system this build runs on, as the property's name says.
    setBoth(TrackingProperty::os, TrackingValue(QStringLiteral("Linux")));
    setBoth(TrackingProperty::osCountry, text(sources.regionCode));
    setBoth(TrackingProperty::osVersion, TrackingValue(sources.osVersion));
}

// Adds and overwrites but does not remove: without feedback, or where a field is absent or empty,
// the value from an earlier update stays. That is why it tests the fields itself instead of
// handing the optionals to setBoth(), which would erase the key.
void ConversionPropertyGroup::update() {
    const auto &feedback = TrackingDefaults::shared().feedbackData;
    if (!feedback) return;
    const ClickData &data = feedback->clickData;
    // Pairs each property with the address of its field, so the loop can apply one test to all
    // four without copying strings. The pointers are good only while the feedback data stays in
    // place.
    const std::pair<TrackingProperty, const std::optional<QString> *> rows[] = {
        {TrackingProperty::initialChannel, &data.initial_channel},
        {TrackingProperty::initialConversionPoint, &data.initial_conversionpoint},
        {TrackingProperty::channel, &data.channel},
        {TrackingProperty::conversionPoint, &data.conversionpoint},
    };
    for (const auto &[property, value] : rows) {
        if (*value && !(*value)->isEmpty()) setBoth(property, TrackingValue(**value));
    }
}

void SubscriptionPropertyGroup::update() {
    const TrackingSources &sources = TrackingSources::shared();
    const User *user = sources.currentUser ? sources.currentUser() : nullptr;
    const TrackingProperty planProperties[] = {TrackingProperty::planId, TrackingProperty::planType,
                                               TrackingProperty::productId,
                                               TrackingProperty::monthsSold};
    // Without a user the plan keys leave the people properties only; the event properties stay as
    // the last update left them.
    if (!user) {
        for (TrackingProperty property : planProperties) peopleProperties.erase(property);
        return;
    }
    const Product &product = user->subscription.product;
    setBoth(TrackingProperty::planId, integer(product.plan.id));
    setBoth(TrackingProperty::planType,
            TrackingValue(product.plan.isFree ? QStringLiteral("free") : QStringLiteral("paid")));
    setBoth(TrackingProperty::productId, integer(product.id));
    // A product without a month count erases the key. The explicit optional gives both branches of
    // the conditional the same type.
    setBoth(TrackingProperty::monthsSold,
            product.months ? std::optional<TrackingValue>(integer(*product.months)) : std::nullopt);
}

void ConnectionPropertyGroup::update() {
    const UserDefaults &defaults = TrackingSources::shared().userDefaults();
    const TrackingDefaults &state = TrackingDefaults::shared();
    const QString unset = QStringLiteral("unknown");
    // The counters come from the user defaults rather than from TrackingDefaults, so this reflects
    // what is stored there at the moment of the update.
    setBoth(TrackingProperty::connectionAttempts,
            integer(defaults.integerForKey(rawValue(UserDefaultKeys::connectionAttemptsTotal))));
    // Source and type describe a single connection, so they go into the event properties alone,
    // and an unset one is sent as "unknown" instead of being dropped.
    eventProperties[TrackingProperty::connectionSource] =
        state.connectionSource ? rawValue(*state.connectionSource) : unset;
    eventProperties[TrackingProperty::connectionType] =
        state.connectionType ? rawValue(*state.connectionType) : unset;
    setBoth(TrackingProperty::succesfullConnections,
            integer(defaults.integerForKey(rawValue(UserDefaultKeys::totalSuccesfullConnections))));
    setBoth(
        TrackingProperty::unsuccesfullConnections,
        integer(defaults.integerForKey(rawValue(UserDefaultKeys::totalUnsuccesfullConnections))));
    setBoth(TrackingProperty::featuresEnabled,
            TrackingValue(trackingText(TrackingDefaults::enabledFeatures(defaults))));
}

void PeoplePropertyGroup::update() {
    peopleProperties[TrackingProperty::lastSeen] =
        trackingDateString(TrackingSources::shared().currentTime());
}

// Each group is computed here once, so sources should be assigned before the first call of
// shared(), or the affected groups updated again afterwards. No group reads another, so the order
// of the updates is free.
TrackingGroups::TrackingGroups()
    : environment(std::make_shared<EnvironmentPropertyGroup>()),
      trafficSource(std::make_shared<TrafficSourcePropertyGroup>()),
      conversion(std::make_shared<ConversionPropertyGroup>()),
      subscription(std::make_shared<SubscriptionPropertyGroup>()),
      connection(std::make_shared<ConnectionPropertyGroup>()),
      usage(std::make_shared<UsagePropertyGroup>()),
      people(std::make_shared<PeoplePropertyGroup>()) {
    environment->update();
    trafficSource->update();
    conversion->update();
    subscription->update();
    connection->update();
    usage->update();
    people->update();
}

TrackingGroups &TrackingGroups::shared() {
    auto &groups = sharedGroups();
    if (!groups) groups = std::make_unique<TrackingGroups>();
    return *groups;
}

// A reference obtained earlier from shared() dangles after this call, while a shared_ptr copied
// from one of its groups keeps that old group alive.
void TrackingGroups::reset() {
    sharedGroups().reset();
}

// A difference of 1499 ms gives 1, 1500 ms gives 2 and -2500 ms gives -3. The result is negative
// when `to` lies before `from`, so -1 can also be a real difference.
qint64 trackingDuration(const std::optional<QDateTime> &from, const std::optional<QDateTime> &to) {
    if (!from || !to) return -1;
    const double seconds = double(from->msecsTo(*to)) / 1000.0;
    return qint64(std::round(seconds));
}

// Only stores the list; both dictionaries stay empty until update() runs.
CustomPropertyGroup::CustomPropertyGroup(std::vector<CustomTrackingProperty> trackedProperties)
    : trackedProperties(std::move(trackedProperties)) {}

// Clearing first means that a value put in through set() for an untracked property is lost at the
// next update.
void CustomPropertyGroup::update() {
    eventProperties.clear();
    peopleProperties.clear();
    for (CustomTrackingProperty property : trackedProperties) updateValue(property);
}

// With alsoPeople false the people dictionary is left untouched, not erased.
void CustomPropertyGroup::set(CustomTrackingProperty property,
                              const std::optional<TrackingValue> &value, bool alsoPeople) {
    if (alsoPeople) put(peopleProperties, property, value);
    put(eventProperties, property, value);
}

// Every enumerator returns from its own case and there is no default, so a compiler can warn when
// a new property is not handled here.
void CustomPropertyGroup::updateValue(CustomTrackingProperty property) {
    using P = CustomTrackingProperty;
    const TrackingDefaults &state = TrackingDefaults::shared();
    const TrackingSources &sources = TrackingSources::shared();
    const QDateTime now = sources.currentTime();
    // Durations are stored even when a time is missing, as -1, unlike the texts and dates below,
    // whose keys disappear.
    const auto seconds = [](const std::optional<QDateTime> &from,
                            const std::optional<QDateTime> &to) {
        return std::optional<TrackingValue>(integer(trackingDuration(from, to)));
    };
    switch (property) {
        case P::loginArea:
            return set(property, TrackingValue(QStringLiteral("client")), false);
        case P::previousUiView:
            return set(property, raw(state.previousUiMode), false);
        case P::signupFailedAttempts:
            return set(property, integer(state.signupFailedAttempts), true);
        case P::signupFailedReason:
            return set(property, raw(state.signupFailReason), false);
        case P::wifiProtectionUserSelection:
            return set(property, raw(state.selectedWifiProtection), false);
        case P::secondsToEstablishConnection:
            return set(property,
                       seconds(state.connectionAttemptStartedTime, state.connectionEstablishedTime),
                       false);
        case P::secondsToFailConnection:
        case P::secondsToConnectionAborted:
            // Failing and aborting are measured up to the present moment, so the update must run
            // when the event happens. An attempt started 12.6 seconds ago gives 13.
            return set(property, seconds(state.connectionAttemptStartedTime, now), false);
        case P::secondsToConnectionTerminated:
            return set(property,
                       seconds(state.connectionEstablishedTime, state.connectionTerminatedTime),
                       false);
        case P::secondsToConnectionDropped:
            return set(property,
                       seconds(state.connectionEstablishedTime, state.connectionDroppedTime),
                       false);
        case P::secondsToConnectionAutomaticallyReestablished:
            return set(property, seconds(state.connectionDroppedTime, now), false);
        case P::termsOfServiceAccepted:
            // An unanswered question leaves the key out, which keeps it distinct from a refusal,
            // stored as false.
            return set(property, flag(state.tosAccepted), false);
        case P::termsOfServiceTimestamp:
            return set(property, date(state.tosAcceptedTime), false);
        case P::cookiePolicyAccepted:
            return set(property, flag(state.cookiePolicyAccepted), true);
        case P::cookiePolicyTimestamp:
            return set(property, date(state.cookiePolicyAcceptedTime), false);
        case P::privacyPolicyAccepted:
            return set(property, flag(state.privacyPolicyAccepted), true);
        case P::privacyPolicyTimestamp:
            return set(property, date(state.privacyPolicyAcceptedTime), false);
        case P::serverFullCountry:
            return set(property, text(state.serverFullCountry), false);
        case P::serverFullService:
            return set(property, text(state.serverFullService), false);
        case P::serverFullIP:
            return set(property, text(state.serverFullIP), false);
        case P::vpnProtocolSelected:
        case P::vpnProtocolUsed:
            return set(property, TrackingValue(QStringLiteral("IKEv2")), false);
        case P::failReason:
            return set(property, text(state.connectionErrorDescription), false);
        case P::error:
            return set(property, text(state.connectionError), false);
        case P::dnsServer:
        case P::ratingStars:
            return set(property, TrackingValue(QString()), false);
        case P::advancedErrorData:
            return set(property,
                       integer(sources.userDefaults().integerForKey(
                           rawValue(UserDefaultKeys::appLaunches))),
                       true);
        case P::errorData:
            return set(property, text(state.connectionAdvancedErrorData), false);
        case P::clickSource:
            return set(property, raw(state.clickSource), false);
        case P::feature:
            return set(property, raw(state.featureToggled), false);
        case P::trackingConsent:
            // Consent is sent as the text "yes" or "no", whereas the policy acceptances are sent
            // as flags.
            return set(
                property,
                TrackingValue(state.trackingConsent ? QStringLiteral("yes") : QStringLiteral("no")),
                false);
    }
}
