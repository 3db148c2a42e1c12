#pragma once

#include "app/core/interfaces/MixpanelTrackingEvent.h"
#include "app/tracking/TrackingGroups.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class AnalyticsClient;
class HttpClient;

// Posts the properties of each event, under their snake_case names, to the attribution
// endpoint. Nothing is posted while the user has opted out of tracking; the reply is ignored.
class FeedbackTracker final {
public:
    // "https://" + attribution host + "/v2/feedback"; none when that is no https address.
    static std::optional<QUrl> feedbackUrl();

    // The properties of the last send.
    const nlohmann::json &properties() const { return m_properties; }
    void send(const nlohmann::json &properties);

    // Null: the process's own HTTP client.
    void setHttpClient(HttpClient *client) { m_client = client; }

    static FeedbackTracker &shared();

private:
    nlohmann::json m_properties = nlohmann::json::object();
    HttpClient *m_client = nullptr;
};

// One analytics event: a name and the property groups it carries besides the environment
// group. Sending refreshes the groups from the program's state, hands the properties to the
// analytics client (people updates first, then the event) and to the attribution endpoint,
// then runs the completion once.
class TrackingEvent : public MixpanelTrackingEvent {
public:
    using Groups = std::vector<std::shared_ptr<TrackingPropertyGroup>>;

    const QString eventName;
    const Groups defaultGroups;
    const Groups additionalGroups;
    CustomPropertyGroup customGroup;

    void send() override;

protected:
    TrackingEvent(QString eventName, Groups additionalGroups,
                  std::vector<CustomTrackingProperty> customProperties = {},
                  Completion completion = {});

private:
    void refreshGroups();
    void trackEvent();
    void sendToFeedbackTracker();
};
