/*
 * Delivers one event to two receivers, the analytics client and the attribution endpoint. send()
 * first refreshes the property groups, and both deliveries then read the same values, under
 * display names for the client and snake_case names for the endpoint. The groups are shared
 * between events, so what goes out is the state at sending, not at construction. The deliveries
 * are independent: without an analytics client the tracking is skipped, but the endpoint's part
 * and the completion still run.
 */
#include "app/tracking/TrackingEvent.h"

#include "platform/analytics/AnalyticsClient.h"
#include "platform/analytics/AnalyticsJson.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/http/HttpClient.h"
#include "platform/log/Log.h"

#include <QVariantMap>

static const Log trackingEventLog("TrackingEvent");

namespace {

bool optedOut() {
    const AnalyticsClient *client = AnalyticsClient::shared();
    return client && client->hasOptedOutTracking();
}

template <class Property>
void addDisplayed(QVariantMap &into, const TrackingProperties<Property> &properties) {
    // Inserting replaces an equal key, so when two groups carry the same name the one added later
    // wins.
    for (const auto &[property, value] : properties) into.insert(displayName(property), value);
}

template <class Property>
void addSnakeCase(nlohmann::json &into, const TrackingProperties<Property> &properties) {
    for (const auto &[property, value] : properties) {
        // A property without a snake_case name is left out of what the endpoint gets.
        if (const auto name = snakeCaseName(property)) {
            into[name->toStdString()] = analyticsJson(value);
        }
    }
}

// People properties: the two initial-attribution values are set once, everything else set.
void addPeople(QVariantMap &set, QVariantMap &setOnce,
               const TrackingProperties<TrackingProperty> &properties) {
    for (const auto &[property, value] : properties) {
        // A set-once value keeps what arrived first, so later events can't overwrite where the
        // user originally came from.
        const bool once = property == TrackingProperty::initialChannel ||
                          property == TrackingProperty::initialConversionPoint;
        (once ? setOnce : set).insert(displayName(property), value);
    }
}

}  // namespace

std::optional<QUrl> FeedbackTracker::feedbackUrl() {
    const QUrl url(DeploymentSettings::shared().attributionBaseUrl +
                   QStringLiteral("/v2/feedback"));
    // An empty base address leaves only the path, which is a valid relative address; the scheme
    // and host tests turn it down.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

void FeedbackTracker::send(const nlohmann::json &properties) {
    // Kept before the checks below, so properties() shows the last event's values even when
    // nothing was posted.
    m_properties = properties;
    const auto url = feedbackUrl();
    if (!url) return;
    // A user who declined tracking has nothing leave the machine, here either.
    if (optedOut()) return;
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = *url;
    request.encoding = ParameterEncoding::json;
    request.parameters = properties;
    HttpClient &client = m_client ? *m_client : HttpClient::shared();
    client.send(request, [](const HttpResponse &) {});
}

FeedbackTracker &FeedbackTracker::shared() {
    static FeedbackTracker tracker;
    return tracker;
}

// The parameters share their names with the members; inside the initializers the plain names mean
// the parameters, which are moved from and must not be used afterwards.
TrackingEvent::TrackingEvent(QString eventName, Groups additionalGroups,
                             std::vector<CustomTrackingProperty> customProperties,
                             Completion completion)
    : MixpanelTrackingEvent(std::move(completion)),
      eventName(std::move(eventName)),
      defaultGroups{TrackingGroups::shared().environment},
      additionalGroups(std::move(additionalGroups)),
      customGroup(std::move(customProperties)) {}

// The refresh has to come first, since both deliveries only read the groups. The completion
// follows the hand-over and does not wait for the endpoint's reply.
void TrackingEvent::send() {
    refreshGroups();
    trackEvent();
    sendToFeedbackTracker();
    complete();
}

void TrackingEvent::refreshGroups() {
    for (const auto &group : defaultGroups) group->update();
    // The people group belongs to every event but is in neither list, so it is refreshed, and
    // later read, on its own.
    TrackingGroups::shared().people->update();
    for (const auto &group : additionalGroups) group->update();
    customGroup.update();
}

void TrackingEvent::trackEvent() {
    AnalyticsClient *client = AnalyticsClient::shared();
    if (!client) {
        trackingEventLog.warning("no analytics client: \"" + eventName + "\" is not tracked");
        return;
    }
    QVariantMap event;
    QVariantMap set;
    QVariantMap setOnce;
    // The environment group travels with the event, people properties included.
    for (const auto &group : defaultGroups) {
        addDisplayed(event, group->eventProperties);
        addDisplayed(event, group->peopleProperties);
    }
    addPeople(set, setOnce, TrackingGroups::shared().people->peopleProperties);
    for (const auto &group : additionalGroups) {
        addDisplayed(event, group->eventProperties);
        // An additional group is split: its event properties travel with the event, its people
        // properties go to the user's profile.
        addPeople(set, setOnce, group->peopleProperties);
    }
    addDisplayed(event, customGroup.eventProperties);
    // Custom people properties are all plain sets; the set-once split is not applied to them.
    addDisplayed(set, customGroup.peopleProperties);
    client->peopleSet(set);
    client->peopleSetOnce(setOnce);
    client->track(eventName, event);
}

void TrackingEvent::sendToFeedbackTracker() {
    // Starts as an object because a default json value is null: an event without named properties
    // then posts {}. Event and people properties end up side by side in it, and the custom group,
    // added last, wins over an equal name.
    nlohmann::json properties = nlohmann::json::object();
    for (const auto &group : defaultGroups) {
        addSnakeCase(properties, group->eventProperties);
        addSnakeCase(properties, group->peopleProperties);
    }
    addSnakeCase(properties, TrackingGroups::shared().people->peopleProperties);
    for (const auto &group : additionalGroups) {
        addSnakeCase(properties, group->eventProperties);
        addSnakeCase(properties, group->peopleProperties);
    }
    addSnakeCase(properties, customGroup.eventProperties);
    addSnakeCase(properties, customGroup.peopleProperties);
    FeedbackTracker::shared().send(properties);
}
