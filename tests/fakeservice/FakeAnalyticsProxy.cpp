/*
 * Answers an analytics client's posts and keeps what it accepts, so that a test can look at it
 * later. A request is matched by path, then by method, and its batch is checked as a whole before
 * its records are stored. Lists, counters and known insert identifiers build up over requests
 * until they are cleared together.
 */
#include "FakeAnalyticsProxy.h"

namespace {

FakeReply refused(const char *why) {
    return FakeReply::json(400, {{"status", 0}, {"error", why}});
}

}  // namespace

std::optional<FakeReply> FakeAnalyticsProxy::handle(const FakeRequest &request) {
    if (!request.path.startsWith(pathPrefix())) return std::nullopt;
    const QString endpoint = request.path.mid(pathPrefix().size());
    if (endpoint != QLatin1String("track") && endpoint != QLatin1String("engage")) {
        return FakeReply::json(404, {{"error", "NOT FOUND"}});
    }
    if (request.method != "POST") return FakeReply::empty(405);
    const nlohmann::json batch = request.json();
    if (!batch.is_array() || batch.empty()) return refused("the body is no array of records");
    if (endpoint == QLatin1String("track")) {
        // The whole batch is checked before the first event is kept, so a batch refused here for
        // its last event leaves the lists and counters as they were.
        for (const auto &event : batch) {
            if (!event.is_object() || !event.contains("event") || !event["event"].is_string() ||
                !event.contains("properties") || !event["properties"].is_object()) {
                return refused("an event has no name or no properties");
            }
            const auto &properties = event["properties"];
            if (!properties.contains("token") || !properties.contains("distinct_id") ||
                !properties.contains("$insert_id")) {
                return refused("an event has no token, distinct id or insert id");
            }
        }
        ++trackBatches;
        for (const auto &event : batch) {
            const QString insertId =
                QString::fromStdString(event["properties"]["$insert_id"].get<std::string>());
            // Identifiers are remembered across batches as well as within one: a first batch with
            // identifiers a, b, a keeps two events and adds one to the duplicates.
            if (m_insertIds.contains(insertId)) {
                ++duplicates;
                continue;
            }
            m_insertIds.insert(insertId);
            events.append(
                {QString::fromStdString(event["event"].get<std::string>()), event["properties"]});
        }
    } else {
        for (const auto &update : batch) {
            if (!update.is_object() || !update.contains("$token") ||
                !update.contains("$distinct_id")) {
                return refused("a people update has no token or distinct id");
            }
        }
        ++engageBatches;
        for (const auto &update : batch) peopleUpdates.append(update);
    }
    return FakeReply::json(200, {{"status", 1}, {"error", nullptr}});
}

QList<FakeAnalyticsProxy::Event> FakeAnalyticsProxy::eventsNamed(const QString &name) const {
    QList<Event> result;
    for (const Event &event : events) {
        if (event.name == name) result.append(event);
    }
    return result;
}

void FakeAnalyticsProxy::clear() {
    events.clear();
    peopleUpdates.clear();
    trackBatches = 0;
    engageBatches = 0;
    duplicates = 0;
    // With the identifiers forgotten too, an event sent again after this counts as new.
    m_insertIds.clear();
}
