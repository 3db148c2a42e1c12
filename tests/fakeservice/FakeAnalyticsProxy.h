#pragma once

#include "FakeReply.h"
#include "FakeRequest.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The analytics proxy of the fake service: it takes the ingestion interface's batches, JSON
// arrays posted to "<prefix>track" (events) and "<prefix>engage" (people updates), checks
// their shape and keeps what it accepted. Like the real service it counts an event whose
// insert identifier it has seen before only once.
class FakeAnalyticsProxy final {
public:
    static QString pathPrefix() { return QStringLiteral("/analytics/"); }

    struct Event {
        QString name;
        nlohmann::json properties;
    };

    // The answer to a request of the proxy's paths; none for any other path.
    std::optional<FakeReply> handle(const FakeRequest &request);

    QList<Event> events;
    QList<nlohmann::json> peopleUpdates;
    // Requests that carried a well-formed batch, per endpoint.
    int trackBatches = 0;
    int engageBatches = 0;
    // Events sent again under an insert identifier already taken.
    int duplicates = 0;

    QList<Event> eventsNamed(const QString &name) const;
    void clear();

private:
    QSet<QString> m_insertIds;
};
